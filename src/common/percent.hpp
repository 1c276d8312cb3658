#pragma once
// Percent-encoding of URL parts, for every area that builds or reads addresses (the
// network layer, the package readers of documents, published file links).

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane {

// Every byte but the unreserved ones (letters, digits, "-", ".", "_", "~") as %XX:
// one path segment or one query value that nothing in it can break out of.
std::string percent_encode(std::string_view text);

// %XX sequences back to their bytes; a "%" without two hexadecimal digits stays.
std::string percent_decode(std::string_view text);

// name=value pairs of an HTML form (application/x-www-form-urlencoded), joined by "&":
// each name and value as percent_encode gives it, but with a blank written "+", as
// the interpreter's urllib.parse.urlencode writes them.
std::string form_encode(const std::vector<std::pair<std::string, std::string>>& pairs);

}  // namespace corvane
