#pragma once
// Comparing a secret that a peer sent with the one we hold, in time that depends on
// neither (both are hashed first, so not even the length leaks).

#include <string_view>

namespace corvane::net {

bool same_secret(std::string_view sent, std::string_view held);

}  // namespace corvane::net
