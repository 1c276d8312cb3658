#pragma once
// `_firefox_process`: the handle of the Firefox this browser launched, shaped like a
// subprocess.Popen (pid, args, returncode, poll(), wait(), terminate(), kill()) so
// the rest of the module and the host treat it as they would any child.

#include <string>
#include <vector>

#include "bridge/python.hpp"

namespace corvane::veilor::firefox {

// A handle for a child started with process::spawn. terminate() and kill() signal
// the child's whole process group (Firefox leads its own, with its content
// processes), and never once the child has been reaped, so a reused pid is safe.
py::object make_process_handle(int pid, const std::vector<std::string>& argv);

// poll() of a handle: None while it runs, else its exit status.
py::object poll_handle(const py::object& handle);

}  // namespace corvane::veilor::firefox
