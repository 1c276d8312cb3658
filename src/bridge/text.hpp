#pragma once
// Python texts built from C++: decoded UTF-8, texts of the operating system's bytes,
// str() of values and concatenations, made by the interpreter so they are exactly what
// a Python body would have made.

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/python.hpp"

namespace corvane::bridge {

// A str of UTF-8 bytes; invalid bytes become U+FFFD.
py::str text(std::string_view utf8);

// The operating system's bytes (file names, environment, process output) as the
// interpreter decodes them (surrogateescape on POSIX), and back, so nothing fails on
// undecodable bytes and every name round-trips.
py::str os_text(std::string_view bytes);
std::string os_bytes(py::handle text);

// UTF-8 of a str with any lone surrogates kept as they are (surrogatepass), and back:
// texts from outside (stored records, file names, titles) round-trip whole and never
// fail to encode. A value that is no str is a TypeError; bytes that are not UTF-8 even
// so are read with U+FFFD in their place.
std::string utf8_exact(py::handle text);
py::str text_exact(std::string_view utf8);

// A list of strs from UTF-8 texts (invalid bytes become U+FFFD).
py::list text_list(const std::vector<std::string>& utf8);

// str(value).
py::str str_of(py::handle value);

// "".join(str(part) for part in parts): f"{a}{b}" built the interpreter's way.
py::str join(std::initializer_list<py::handle> parts);

}  // namespace corvane::bridge
