#pragma once
// Where an adapter's core writes its lines: the host's logger in the module, a
// recorder in the tests.

#include <string_view>

namespace corvane::chat {

enum class Level { debug, info, warning, error };

class Log {
 public:
  virtual ~Log() = default;
  virtual void write(Level level, std::string_view text) = 0;
  void debug(std::string_view t) { write(Level::debug, t); }
  void info(std::string_view t) { write(Level::info, t); }
  void warning(std::string_view t) { write(Level::warning, t); }
  void error(std::string_view t) { write(Level::error, t); }
};

}  // namespace corvane::chat
