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

// A list of strs from UTF-8 texts (invalid bytes become U+FFFD).
py::list text_list(const std::vector<std::string>& utf8);

// str(value).
py::str str_of(py::handle value);

// "".join(str(part) for part in parts): f"{a}{b}" built the interpreter's way.
py::str join(std::initializer_list<py::handle> parts);

}  // namespace corvane::bridge
