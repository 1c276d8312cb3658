#include "veilor/firefox/methods.hpp"

#include "veilor/firefox/methods_impl.hpp"

namespace corvane::veilor::firefox {

std::vector<std::pair<std::string, py::object>> methods() {
  MethodList out;
  add_start_methods(out);
  add_input_methods(out);
  add_capture_methods(out);
  add_content_methods(out);
  return out;
}

}  // namespace corvane::veilor::firefox
