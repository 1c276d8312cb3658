#pragma once
// A chat adapter core's log, kept for the test to read back.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "chat/log.hpp"

namespace corvane::chat {

struct Recorder : Log {
  std::vector<std::pair<Level, std::string>> lines;
  void write(Level level, std::string_view text) override { lines.emplace_back(level, std::string(text)); }
  std::vector<std::string> at(Level level) const {
    std::vector<std::string> out;
    for (const auto& [l, t] : lines) {
      if (l == level) out.push_back(t);
    }
    return out;
  }
};

}  // namespace corvane::chat
