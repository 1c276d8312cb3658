#pragma once
// A picture of the whole X screen through the first capture program that works:
// ImageMagick import, scrot, xwd + convert, xwd + ffmpeg.

#include <string>
#include <vector>

#include "veilor/firefox/sessionstore.hpp"

namespace corvane::veilor::firefox {

struct CaptureResult {
  bool ok = false;
  std::string message;  // on success
  std::string error;    // on failure
};

struct CaptureLog {
  LogLevel level;
  std::string text;
};

// Writes `path` (never empty). Blocks for the children's run; touches no Python.
// Every program gets the picture as an absolute path, ffmpeg as a "file:" URL, so no
// name is read as a format prefix ("png:x"), a pipe ("|cmd") or a protocol.
CaptureResult capture_screen(const std::string& path, const std::string& display, std::vector<CaptureLog>& log);

// The "screenshots" file name of a capture taken now: "firefox_%Y%m%d_%H%M%S.png".
std::string default_capture_name();

}  // namespace corvane::veilor::firefox
