#pragma once
// Stand-ins until the shared network layer lands.

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <string>
#include <string_view>

namespace corvane::net {

inline bool same_secret(std::string_view sent, std::string_view held) {
  unsigned char a[EVP_MAX_MD_SIZE], b[EVP_MAX_MD_SIZE];
  unsigned int n = 0, m = 0;
  if (EVP_Digest(sent.data(), sent.size(), a, &n, EVP_sha256(), nullptr) != 1) return false;
  if (EVP_Digest(held.data(), held.size(), b, &m, EVP_sha256(), nullptr) != 1) return false;
  return CRYPTO_memcmp(a, b, 32) == 0;
}

inline std::string percent_encode(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace corvane::net
