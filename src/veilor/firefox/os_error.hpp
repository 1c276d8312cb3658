#pragma once
// Errors of system calls, worded as the host interpreter words them
// ("[Errno 2] No such file or directory: '/x'"), since they end up in results.

#include <stdexcept>
#include <string>

namespace corvane::veilor::firefox {

std::string os_error_text(int err, const std::string& path = {});

class OsError : public std::runtime_error {
 public:
  OsError(int err, const std::string& path = {}) : std::runtime_error(os_error_text(err, path)), err_(err) {}
  int code() const { return err_; }

 private:
  int err_;
};

}  // namespace corvane::veilor::firefox
