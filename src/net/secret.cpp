#include "net/secret.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>

namespace corvane::net {
namespace {

bool digest(std::string_view text, unsigned char (&out)[EVP_MAX_MD_SIZE]) {
  unsigned int size = 0;
  return EVP_Digest(text.data(), text.size(), out, &size, EVP_sha256(), nullptr) == 1 && size == 32;
}

}  // namespace

bool same_secret(std::string_view sent, std::string_view held) {
  unsigned char a[EVP_MAX_MD_SIZE], b[EVP_MAX_MD_SIZE];
  if (!digest(sent, a) || !digest(held, b)) return false;
  return CRYPTO_memcmp(a, b, 32) == 0;
}

}  // namespace corvane::net
