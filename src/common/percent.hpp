#pragma once
// Percent-encoding of URL parts, for every area that builds or reads addresses (the
// network layer, the package readers of documents, published file links).

#include <string>
#include <string_view>

namespace corvane {

// Every byte but the unreserved ones (letters, digits, "-", ".", "_", "~") as %XX:
// one path segment or one query value that nothing in it can break out of.
std::string percent_encode(std::string_view text);

// %XX sequences back to their bytes; a "%" without two hexadecimal digits stays.
std::string percent_decode(std::string_view text);

}  // namespace corvane
