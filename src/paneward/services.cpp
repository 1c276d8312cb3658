#include "paneward/services.hpp"

#include <chrono>

namespace corvane::paneward {
namespace {

// The interpreter's repr() of a list of texts, for the time-out description.
std::string list_repr(const std::vector<std::string>& argv) {
  std::string out = "[";
  for (std::size_t i = 0; i < argv.size(); ++i) {
    if (i > 0) out += ", ";
    const bool has_single = argv[i].find('\'') != std::string::npos;
    const bool has_double = argv[i].find('"') != std::string::npos;
    const char quote = has_single && !has_double ? '"' : '\'';
    out += quote;
    for (char c : argv[i]) {
      if (c == '\\' || c == quote) out += '\\';
      if (c == '\n') {
        out += "\\n";
      } else if (c == '\r') {
        out += "\\r";
      } else if (c == '\t') {
        out += "\\t";
      } else {
        out += c;
      }
    }
    out += quote;
  }
  return out + "]";
}

}  // namespace

process::Result run_child(const Services& services, const std::vector<std::string>& argv, int timeout_seconds) {
  process::Options options;
  options.argv = argv;
  options.timeout = std::chrono::seconds(timeout_seconds);
  process::Result result = services.run(options);
  if (!result.started) throw ChildError(result.error);
  if (result.timed_out) {
    throw ChildError("Command '" + list_repr(argv) + "' timed out after " + std::to_string(timeout_seconds) +
                     " seconds");
  }
  return result;
}

std::string universal_newlines(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out.push_back('\n');
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace corvane::paneward
