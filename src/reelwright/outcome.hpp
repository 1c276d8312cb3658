#pragma once
// What an action answers, before the binding turns it into the host's SkillResult:
// only the fields an answer names are set. And the log lines it writes on the way.

#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/json_text.hpp"

namespace corvane::reelwright {

using Json = corvane::json_text::Json;

struct Outcome {
  bool success = false;
  std::optional<Json> data;
  std::optional<std::string> message;
  std::optional<std::string> output;
  std::optional<std::string> error;
  std::optional<std::vector<std::string>> files;

  static Outcome failure(std::string error) {
    Outcome outcome;
    outcome.error = std::move(error);
    return outcome;
  }
};

class Log {
 public:
  virtual ~Log() = default;
  virtual void info(const std::string& text) = 0;
  virtual void warning(const std::string& text) = 0;
  // With the stack trace of the failure being handled, where there is one.
  virtual void error(const std::string& text) = 0;
};

// Runs `body`; the failures the draft layer and the standard library raise become
// `on_failure(text)`. Anything else (an error of the host crossing back through a
// log call) passes on.
template <class Body, class OnFailure>
auto on_expected_failure(Body&& body, OnFailure&& on_failure) -> decltype(body()) {
  try {
    return body();
  } catch (const nlohmann::json::exception& e) {
    return on_failure(std::string(e.what()));
  } catch (const std::runtime_error& e) {
    return on_failure(std::string(e.what()));
  } catch (const std::logic_error& e) {
    return on_failure(std::string(e.what()));
  } catch (const std::bad_alloc& e) {
    return on_failure(std::string(e.what()));
  }
}

}  // namespace corvane::reelwright
