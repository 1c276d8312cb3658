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
  void debug(std::string_view text) const { emit("debug", text); }
  void info(std::string_view text) const { emit("info", text); }
  void warning(std::string_view text) const { emit("warning", text); }
  void error(std::string_view text) const { emit("error", text); }
  void debug(py::handle text) const { emit("debug", text); }
  void info(py::handle text) const { emit("info", text); }
  void warning(py::handle text) const { emit("warning", text); }
  void error(py::handle text) const { emit("error", text); }

  const py::object& object() const { return logger_; }

 private:
  explicit Logger(py::object logger) : logger_(std::move(logger)) {}
  // Logging never fails the caller: a failing handler is reported as unraisable.
  void emit(const char* level, std::string_view text) const;
  void emit(const char* level, py::handle text) const;
  py::object logger_;
};

}  // namespace corvane::bridge
