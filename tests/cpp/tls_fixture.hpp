#pragma once
// A self-signed certificate made for one test: an EC key and an X.509 certificate
// for the names given, written as PEM files into a private folder.

#include <filesystem>
#include <string>
#include <vector>

namespace corvane::testing {

struct SelfSigned {
  std::filesystem::path dir;
  std::filesystem::path cert_file;
  std::filesystem::path key_file;
  std::string cert_pem;
  std::string key_pem;

  // `names`: subject alternative names such as "DNS:localhost", "IP:127.0.0.1".
  explicit SelfSigned(const std::vector<std::string>& names);
  ~SelfSigned();
  SelfSigned(const SelfSigned&) = delete;
  SelfSigned& operator=(const SelfSigned&) = delete;
};

}  // namespace corvane::testing
