#pragma once
// What a child program that ran and exited answers, for tests that stand in for one.

#include <string>
#include <utility>

#include "common/process.hpp"

namespace corvane::test_doubles {

inline process::Result exited(int code, std::string out = {}, std::string err = {}) {
  process::Result r;
  r.started = true;
  r.exit_code = code;
  r.out = std::move(out);
  r.err = std::move(err);
  return r;
}

}  // namespace corvane::test_doubles
