#pragma once
// Conversions between Python values and JSON values (member order kept), and the
// interpreter's own text forms of values.

#include <cstddef>
#include <string>
#include <string_view>

#include "bridge/python.hpp"
#include "common/json_text.hpp"

namespace corvane::bridge {

using Json = corvane::json_text::Json;

// dict/list/tuple/str/int/float/bool/None to JSON, with json.dumps's key rules (str,
// int, float, bool and None keys). Anything else raises TypeError as json.dumps does.
Json to_json(py::handle value);

// Where a reader wants the values as the interpreter holds them rather than as
// json.dumps would write them (the defaults are json.dumps's rules).
struct ToJsonOptions {
  // Texts with lone surrogates kept as their bytes (utf8_exact), not refused.
  bool keep_surrogates = false;
  // Every key as str(key), whatever its type.
  bool keys_as_str = false;
  // An integer outside the signed 64-bit range as these digits, not refused (nor
  // read as unsigned up to 2**64).
  Json (*big_integer)(std::string_view digits) = nullptr;
};
Json to_json(py::handle value, const ToJsonOptions& options);

// JSON to dict/list/str/int/float/bool/None.
py::object from_json(const Json& value);

// json.dumps(value, indent=2, ensure_ascii=False) of a Python value.
std::string dumps_indent2(py::handle value);

// str(value) and repr(value), by the interpreter itself.
std::string py_str(py::handle value);
std::string py_repr(py::handle value);

// bool(value), by the interpreter; an error of the value's __bool__ is raised.
bool truthy(py::handle value);

// The text of a Python str as UTF-8; raises (UnicodeEncodeError) on lone surrogates.
std::string utf8_of(py::handle text);

// Code-point length of a Python str, and its first `count` code points.
std::size_t text_length(py::handle text);
py::str text_prefix(py::handle text, std::size_t count);

}  // namespace corvane::bridge
