#pragma once
// The direct screenshot: the X display of DISPLAY, its monitors, one capture written
// as a PNG file and the measure of how much of it is black.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "x11/connection.hpp"
#include "x11/geometry.hpp"

namespace corvane::lookglass {

struct Shot {
  std::string path;
  std::uint64_t file_size = 0;
  std::size_t nonzero_bytes = 0;  // of the RGB data
  std::size_t total_bytes = 0;
};

class Screen {
 public:
  // Throws x11::Error when no display answers.
  Screen();
  // Entry 0 the union of all monitors, 1 the primary, then the others.
  std::vector<x11::Rect> monitors();
  // Captures `rect`, writes it to a new file of that second in `directory`. Throws
  // x11::Error (X, region, PNG) or std::runtime_error (the file).
  Shot shoot(const x11::Rect& rect, const std::string& directory, const std::string& stamp);

 private:
  std::unique_ptr<x11::Connection> connection_;
};

// The script that takes the picture inside the interactive session and reports
// through the info file beside it. The literals are Python string literals that hold
// the paths; `monitor` is the decimal text of an integer.
std::string session_script(const std::string& png_literal, const std::string& info_literal, const std::string& monitor);

}  // namespace corvane::lookglass
