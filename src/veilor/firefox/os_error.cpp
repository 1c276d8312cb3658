#include "veilor/firefox/os_error.hpp"

#include <cstring>

namespace corvane::veilor::firefox {

std::string os_error_text(int err, const std::string& path) {
  std::string text = "[Errno " + std::to_string(err) + "] " + std::strerror(err);
  if (!path.empty()) text += ": '" + path + "'";
  return text;
}

}  // namespace corvane::veilor::firefox
