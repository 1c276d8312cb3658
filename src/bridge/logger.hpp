#pragma once
// The host's logger, reached by dotted name through core.logger.get_logger, or a logger
// of the interpreter's standard logging where a module logs there instead.

#include <string>
#include <string_view>

#include "bridge/python.hpp"

namespace corvane::bridge {

class Logger {
 public:
  Logger() = default;
  // Asks the host for the logger; raises ImportError when core.logger is missing.
  static Logger get(const std::string& name);
  // logging.getLogger(name).
  static Logger standard(const std::string& name);

  // Texts are UTF-8 (bad bytes replaced) or Python strs.
  void debug(std::string_view text) const { emit(Level::debug, text); }
  void info(std::string_view text) const { emit(Level::info, text); }
  void warning(std::string_view text) const { emit(Level::warning, text); }
  void error(std::string_view text) const { emit(Level::error, text); }
  void debug(py::handle text) const { emit(Level::debug, text); }
  void info(py::handle text) const { emit(Level::info, text); }
  void warning(py::handle text) const { emit(Level::warning, text); }
  void error(py::handle text) const { emit(Level::error, text); }

  // The logger's own isEnabledFor(DEBUG / INFO): a hot path builds its text only when
  // the line would be handled. True when the question itself fails (the line is then
  // emitted, and its failure reported, as before).
  bool debug_enabled() const { return enabled(Level::debug); }
  bool info_enabled() const { return enabled(Level::info); }
  // A line built after debug_enabled() / info_enabled() said yes. When the method is
  // the standard library's own, its record is made as that method makes it, without
  // asking the level a second time.
  void debug_checked(std::string_view text) const { emit_checked(Level::debug, text); }
  void info_checked(std::string_view text) const { emit_checked(Level::info, text); }

  const py::object& object() const { return logger_; }

 private:
  enum class Level { debug, info, warning, error };
  explicit Logger(py::object logger) : logger_(std::move(logger)) {}
  // Logging never fails the caller: a failing handler is reported as unraisable.
  void emit(Level level, std::string_view text) const;
  void emit(Level level, py::handle text) const;
  bool enabled(Level level) const;
  void emit_checked(Level level, std::string_view text) const;
  py::object logger_;
};

}  // namespace corvane::bridge
