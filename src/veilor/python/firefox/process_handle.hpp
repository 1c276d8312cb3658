#pragma once
// `_firefox_process`: the handle of the Firefox this browser launched, shaped like a
// subprocess.Popen (pid, args, returncode, poll(), wait(), terminate(), kill(),
// send_signal()) so the rest of the module and the host treat it as they would any
// child. The handle owns the child: poll() and wait() collect its exit, and a handle
// dropped while Firefox runs leaves the collecting to the kit, so no zombie is left.

#include <string>
#include <vector>

#include "bridge/python.hpp"
#include "common/process.hpp"

namespace corvane::veilor::firefox {

// Registers the handle's class on the module (under a private name).
void define_process_class(py::module_& module);

// terminate() and kill() signal the child's whole process group (Firefox leads its
// own, with its content processes), and never once the child has been reaped, so a
// reused pid is safe.
py::object make_process_handle(process::Child child, const std::vector<std::string>& argv);

// poll() of a handle: None while it runs, else its exit status.
py::object poll_handle(const py::object& handle);

}  // namespace corvane::veilor::firefox
