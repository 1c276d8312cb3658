#pragma once
// Each file of the Firefox mode adds its methods to the list methods() answers.

#include "veilor/firefox/methods.hpp"

namespace corvane::veilor::firefox {

using MethodList = std::vector<std::pair<std::string, py::object>>;

void add_start_methods(MethodList& out);
void add_input_methods(MethodList& out);
void add_capture_methods(MethodList& out);
void add_content_methods(MethodList& out);

}  // namespace corvane::veilor::firefox
