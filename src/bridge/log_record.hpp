#pragma once
// A standard logging record made without the interpreter running logging's own code.
//
// Making the record (finding the caller's frame, LogRecord.__init__) is most of what a
// handled line costs: some 2.5 us of Python per line, against the few hundred
// nanoseconds the work the line reports took. Where the logger, its class and the
// logging module are as the standard library leaves them, the record is made here with
// the attributes, values and order Logger._log of this interpreter's version gives it,
// and handed to the logger's handle() as _log hands it. Anything else (a method
// replaced on the class or the logger, a record factory of the program's own, an
// interpreter version whose logging this does not follow, no Python frame to name)
// answers "not here", and the caller goes through _log.

#include "bridge/python.hpp"

namespace corvane::bridge::log_record {

enum class Outcome { handled, not_here, failed };

// Logger._log(level, msg, ()) for `logger`, whose level the caller has checked:
// handled (the record went to logger.handle), not_here (nothing done, no error set), or
// failed (the Python error is set). The GIL is held.
Outcome log(PyObject* logger, PyObject* level, PyObject* msg);

}  // namespace corvane::bridge::log_record
