#pragma once
// The text of an HTML document when the page itself cannot give it: the text pieces
// in document order, each trimmed, empty ones dropped, joined by line feeds. Script,
// style and comments are no text. Lenient: broken markup never fails.

#include <string>
#include <string_view>

namespace corvane::veilor::driver {

std::string html_to_text(std::string_view html);

}  // namespace corvane::veilor::driver
