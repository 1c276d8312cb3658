#pragma once
// How `evaluate` shapes an agent's script so that a value it computes comes back:
// scripts with a return of their own run as they are; others are wrapped in a
// function that returns the variable the last line declares, if any.

#include <optional>
#include <string>
#include <string_view>

#include "common/json_text.hpp"

namespace corvane::veilor::browser {

// "return" + space or line feed at the start of the code or right after a line feed.
bool has_return_marker(std::string_view code);

// True when the code surely has a return at its top level (outside every bracket,
// string and comment) on a line of its own: such code never compiles as a script, so
// it can go to the page as a function body at once. False when it has none, or when
// the scan cannot be sure (a template literal, a regular expression).
bool surely_top_level_return(std::string_view code);

// The name the last line declares with const/let/var, if it is a plain one.
std::optional<std::string> declared_name(std::string_view code);

// The text handed to the page: `script` trimmed, unchanged when it has a return,
// else wrapped.
std::string shape_script(std::string_view script);

// The output text of a script's value, a Runtime.RemoteObject taken by value, written
// straight from the protocol's JSON as the interpreter would write the value: nothing,
// "undefined" and "null" give the empty text; booleans "True"/"False"; maps and lists
// JSON on one line (", " and ": ", characters as they are, keys in the page's order);
// numbers and texts their plain form.
std::string output_text(const json_text::Json& remote);

}  // namespace corvane::veilor::browser
