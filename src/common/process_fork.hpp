#pragma once
// The start of a child that is to end with us (process::Options::end_with_us): forked
// by one thread that lives as long as the process, the child asking for SIGTERM when
// we end. Linux only; used by process.cpp.

#include <sys/types.h>

#include <string>

#include "common/fd.hpp"
#include "common/process.hpp"

namespace corvane::process {

// A pipe whose ends close on exec (process.cpp).
bool make_pipe(Fd& read_end, Fd& write_end);

#ifdef __linux__
// fork and exec of `program`; `pid` the child's. Empty on success, else why not.
std::string start_ending_with_us(const Options& o, const std::string& program, char* const* argv, char* const* envp,
                                 pid_t& pid);
#endif

}  // namespace corvane::process
