#pragma once
// The child-process runner for code that holds the GIL: the wait happens without it.

#include "common/process.hpp"

namespace corvane::bridge {

process::Result run_process(const process::Options& options);

}  // namespace corvane::bridge
