#include "bridge/log_record.hpp"

#include <unistd.h>

#include <cmath>

namespace corvane::bridge::log_record {

// The record below follows logging/__init__.py of CPython 3.11 (LogRecord.__init__,
// Logger.findCaller, makeRecord and _log). Other versions lay their records out
// differently (3.12 adds taskName) and go through _log. Windows normalises the case of
// file names before comparing them; it goes through _log too.
#if PY_VERSION_HEX >= 0x030B0000 && PY_VERSION_HEX < 0x030C0000 && !defined(_WIN32)

namespace {

// An owned reference, as the C API hands them out.
py::object steal(PyObject* o) { return py::reinterpret_steal<py::object>(o); }

PyObject* intern(const char* text) { return PyUnicode_InternFromString(text); }

// What the record is made from, found once. Never freed: kept past the interpreter's
// end, as the logging module itself is.
struct Logging {
  bool usable = false;
  PyObject* module_dict = nullptr;  // logging.__dict__, read at each line for its switches
  PyObject* record_class = nullptr;
  PyObject* record_init = nullptr;
  PyObject* log_fn = nullptr;  // Logger._log, findCaller, makeRecord
  PyObject* find_caller_fn = nullptr;
  PyObject* make_record_fn = nullptr;
  PyObject* time_fn = nullptr;            // time.time
  PyObject* current_thread_fn = nullptr;  // threading.current_thread
  PyObject* empty_tuple = nullptr;
  PyObject* zero = nullptr;
  PyObject* main_process = nullptr;
  PyObject* unknown_file = nullptr;
  PyObject* unknown_function = nullptr;
  PyObject* slash = nullptr;
  PyObject* dot = nullptr;
  PyObject* importlib = nullptr;
  PyObject* bootstrap = nullptr;
  PyObject* n_init = intern("__init__");
  PyObject* n_log = intern("_log");
  PyObject* n_find_caller = intern("findCaller");
  PyObject* n_make_record = intern("makeRecord");
  PyObject* n_handle = intern("handle");
  PyObject* n_name = intern("name");
  PyObject* n_current_process = intern("current_process");
  PyObject* g_factory = intern("_logRecordFactory");
  PyObject* g_srcfile = intern("_srcfile");
  PyObject* g_threads = intern("logThreads");
  PyObject* g_multiprocessing = intern("logMultiprocessing");
  PyObject* g_processes = intern("logProcesses");
  PyObject* g_start_time = intern("_startTime");
  PyObject* g_level_to_name = intern("_levelToName");
  PyObject* g_get_level_name = intern("getLevelName");
  PyObject* multiprocessing = intern("multiprocessing");
  // The record's attributes, in the order LogRecord.__init__ sets them.
  PyObject* a_name = intern("name");
  PyObject* a_msg = intern("msg");
  PyObject* a_args = intern("args");
  PyObject* a_levelname = intern("levelname");
  PyObject* a_levelno = intern("levelno");
  PyObject* a_pathname = intern("pathname");
  PyObject* a_filename = intern("filename");
  PyObject* a_module = intern("module");
  PyObject* a_exc_info = intern("exc_info");
  PyObject* a_exc_text = intern("exc_text");
  PyObject* a_stack_info = intern("stack_info");
  PyObject* a_lineno = intern("lineno");
  PyObject* a_func_name = intern("funcName");
  PyObject* a_created = intern("created");
  PyObject* a_msecs = intern("msecs");
  PyObject* a_relative_created = intern("relativeCreated");
  PyObject* a_thread = intern("thread");
  PyObject* a_thread_name = intern("threadName");
  PyObject* a_process_name = intern("processName");
  PyObject* a_process = intern("process");

  Logging() {
    usable = find();
    if (PyErr_Occurred()) PyErr_Clear();
  }

  bool find() {
    py::object logging = steal(PyImport_ImportModule("logging"));
    py::object time = steal(PyImport_ImportModule("time"));
    py::object threading = steal(PyImport_ImportModule("threading"));
    if (!logging || !time || !threading) return false;
    module_dict = PyModule_GetDict(logging.ptr());
    if (module_dict == nullptr) return false;
    Py_INCREF(module_dict);
    record_class = PyObject_GetAttrString(logging.ptr(), "LogRecord");
    py::object logger_class = steal(PyObject_GetAttrString(logging.ptr(), "Logger"));
    if (record_class == nullptr || !logger_class || !PyType_Check(record_class)) return false;
    auto* record_type = reinterpret_cast<PyTypeObject*>(record_class);
    record_init = _PyType_Lookup(record_type, n_init);
    Py_XINCREF(record_init);
    PyObject* srcfile = PyDict_GetItemWithError(module_dict, g_srcfile);
    // The record's class is the library's own when its __init__ comes from logging's
    // file, as _srcfile names it.
    if (record_init == nullptr || !PyFunction_Check(record_init) || srcfile == nullptr || !PyUnicode_Check(srcfile))
      return false;
    auto* init_code = reinterpret_cast<PyCodeObject*>(PyFunction_GET_CODE(record_init));
    if (PyUnicode_Compare(init_code->co_filename, srcfile) != 0) return false;
    auto* logger_type = reinterpret_cast<PyTypeObject*>(logger_class.ptr());
    log_fn = _PyType_Lookup(logger_type, n_log);
    find_caller_fn = _PyType_Lookup(logger_type, n_find_caller);
    make_record_fn = _PyType_Lookup(logger_type, n_make_record);
    if (log_fn == nullptr || find_caller_fn == nullptr || make_record_fn == nullptr) return false;
    Py_INCREF(log_fn);
    Py_INCREF(find_caller_fn);
    Py_INCREF(make_record_fn);
    time_fn = PyObject_GetAttrString(time.ptr(), "time");
    current_thread_fn = PyObject_GetAttrString(threading.ptr(), "current_thread");
    empty_tuple = PyTuple_New(0);
    zero = PyLong_FromLong(0);
    main_process = intern("MainProcess");
    unknown_file = intern("(unknown file)");
    unknown_function = intern("(unknown function)");
    slash = intern("/");
    dot = intern(".");
    importlib = intern("importlib");
    bootstrap = intern("_bootstrap");
    return time_fn && current_thread_fn && empty_tuple && zero && main_process && unknown_file && unknown_function &&
           slash && dot && importlib && bootstrap;
  }

  // A module switch, as `if logThreads:` reads it; -1 with an error set.
  int flag(PyObject* name) const {
    PyObject* value = PyDict_GetItemWithError(module_dict, name);
    if (value == nullptr) {
      if (!PyErr_Occurred()) PyErr_SetObject(PyExc_NameError, name);
      return -1;
    }
    return PyObject_IsTrue(value);
  }
};

const Logging& logging_parts() {
  static const Logging* const parts = new Logging();
  return *parts;
}

// The logger's attribute `name` is the library's function `fn`, reached as a method of
// this logger.
bool is_standard(PyObject* logger, PyObject* name, PyObject* fn) {
  PyObject* bound = PyObject_GetAttr(logger, name);
  if (bound == nullptr) {
    PyErr_Clear();
    return false;
  }
  const bool same = PyMethod_Check(bound) && PyMethod_GET_FUNCTION(bound) == fn && PyMethod_GET_SELF(bound) == logger;
  Py_DECREF(bound);
  return same;
}

// os.path.normcase is the identity on POSIX; _is_internal_frame, for a str.
int is_internal(const Logging& l, PyObject* filename, PyObject* srcfile) {
  const int same = PyUnicode_Compare(filename, srcfile);
  if (same == 0) return 1;
  if (same == -1 && PyErr_Occurred()) return -1;
  const int a = PyUnicode_Contains(filename, l.importlib);
  if (a <= 0) return a;
  return PyUnicode_Contains(filename, l.bootstrap);
}

// Logger.findCaller(False, 1) as seen from _log: the first frame above that is not
// logging's own (or the import machinery's), or the last frame there is. Null with no
// error set when the thread has no Python frame (_log would then name itself).
struct Caller {
  py::object filename, lineno, function;
};
bool find_caller(const Logging& l, PyObject* srcfile, Caller& out) {
  PyFrameObject* top = PyEval_GetFrame();
  if (top == nullptr) return false;
  Py_INCREF(top);
  py::object frame = steal(reinterpret_cast<PyObject*>(top));
  py::object code;
  while (true) {
    code = steal(reinterpret_cast<PyObject*>(PyFrame_GetCode(reinterpret_cast<PyFrameObject*>(frame.ptr()))));
    PyObject* filename = reinterpret_cast<PyCodeObject*>(code.ptr())->co_filename;
    const int internal = is_internal(l, filename, srcfile);
    if (internal < 0) return false;
    if (internal == 0) break;
    PyFrameObject* back = PyFrame_GetBack(reinterpret_cast<PyFrameObject*>(frame.ptr()));
    if (back == nullptr) break;
    frame = steal(reinterpret_cast<PyObject*>(back));
  }
  auto* co = reinterpret_cast<PyCodeObject*>(code.ptr());
  Py_INCREF(co->co_filename);
  out.filename = steal(co->co_filename);
  Py_INCREF(co->co_name);
  out.function = steal(co->co_name);
  out.lineno = steal(PyLong_FromLong(PyFrame_GetLineNumber(reinterpret_cast<PyFrameObject*>(frame.ptr()))));
  return static_cast<bool>(out.lineno);
}

// os.path.basename and os.path.splitext(...)[0] of a str path on POSIX.
bool file_and_module(const Logging& l, PyObject* path, py::object& filename, py::object& module) {
  const Py_ssize_t length = PyUnicode_GET_LENGTH(path);
  const Py_ssize_t sep = PyUnicode_FindChar(path, '/', 0, length, -1);
  if (sep == -2) return false;
  filename = steal(PyUnicode_Substring(path, sep + 1, length));
  if (!filename) return false;
  const Py_ssize_t n = PyUnicode_GET_LENGTH(filename.ptr());
  const Py_ssize_t dot = PyUnicode_FindChar(filename.ptr(), '.', 0, n, -1);
  if (dot == -2) return false;
  // A name of leading dots only (".bashrc" up to its last dot) has no extension.
  bool has_extension = false;
  for (Py_ssize_t i = 0; i < dot && !has_extension; ++i) has_extension = PyUnicode_READ_CHAR(filename.ptr(), i) != '.';
  if (dot > 0 && has_extension) {
    module = steal(PyUnicode_Substring(filename.ptr(), 0, dot));
  } else {
    Py_INCREF(filename.ptr());
    module = steal(filename.ptr());
  }
  return static_cast<bool>(module);
}

// getLevelName(level) for a number: the registered name, else the library's answer.
PyObject* level_name(const Logging& l, PyObject* level) {
  PyObject* names = PyDict_GetItemWithError(l.module_dict, l.g_level_to_name);
  if (names != nullptr && PyDict_Check(names)) {
    PyObject* name = PyDict_GetItemWithError(names, level);
    if (name != nullptr && name != Py_None) {
      Py_INCREF(name);
      return name;
    }
  }
  if (PyErr_Occurred()) return nullptr;
  PyObject* fn = PyDict_GetItemWithError(l.module_dict, l.g_get_level_name);
  if (fn == nullptr) {
    if (!PyErr_Occurred()) PyErr_SetObject(PyExc_NameError, l.g_get_level_name);
    return nullptr;
  }
  return PyObject_CallOneArg(fn, level);
}

// The multiprocessing process's name where that module is loaded, as __init__ finds it.
PyObject* process_name(const Logging& l) {
  PyObject* mp = PyDict_GetItemWithError(PyImport_GetModuleDict(), l.multiprocessing);
  if (mp == nullptr && PyErr_Occurred()) return nullptr;
  if (mp != nullptr && mp != Py_None) {
    py::object process = steal(PyObject_CallMethodNoArgs(mp, l.n_current_process));
    PyObject* name = process ? PyObject_GetAttr(process.ptr(), l.n_name) : nullptr;
    if (name != nullptr) return name;
    if (!PyErr_ExceptionMatches(PyExc_Exception)) return nullptr;
    PyErr_Clear();
  }
  Py_INCREF(l.main_process);
  return l.main_process;
}

bool set(PyObject* record, PyObject* name, PyObject* value) {
  if (value == nullptr) return false;
  const int r = PyObject_SetAttr(record, name, value);
  Py_DECREF(value);
  return r == 0;
}

PyObject* owned(PyObject* o) {
  Py_INCREF(o);
  return o;
}

// LogRecord(name, level, fn, lno, msg, (), None, func, None).
PyObject* make_record(const Logging& l, PyObject* logger_name, PyObject* level, PyObject* msg, Caller& caller) {
  py::object created = steal(PyObject_CallNoArgs(l.time_fn));
  if (!created) return nullptr;
  const double ct = PyFloat_AsDouble(created.ptr());
  if (ct == -1.0 && PyErr_Occurred()) return nullptr;
  PyObject* start = PyDict_GetItemWithError(l.module_dict, l.g_start_time);
  if (start == nullptr) {
    if (!PyErr_Occurred()) PyErr_SetObject(PyExc_NameError, l.g_start_time);
    return nullptr;
  }
  const double started = PyFloat_AsDouble(start);
  if (started == -1.0 && PyErr_Occurred()) return nullptr;
  const int threads = l.flag(l.g_threads);
  if (threads < 0) return nullptr;
  const int multiprocessing = l.flag(l.g_multiprocessing);
  if (multiprocessing < 0) return nullptr;
  const int processes = l.flag(l.g_processes);
  if (processes < 0) return nullptr;

  auto* type = reinterpret_cast<PyTypeObject*>(l.record_class);
  py::object record = steal(type->tp_new(type, l.empty_tuple, nullptr));
  if (!record) return nullptr;
  PyObject* r = record.ptr();
  if (!set(r, l.a_name, owned(logger_name)) || !set(r, l.a_msg, owned(msg)) ||
      !set(r, l.a_args, owned(l.empty_tuple)) || !set(r, l.a_levelname, level_name(l, level)) ||
      !set(r, l.a_levelno, owned(level)) || !set(r, l.a_pathname, owned(caller.filename.ptr()))) {
    return nullptr;
  }
  if (PyUnicode_Check(caller.filename.ptr())) {
    py::object filename, module;
    if (!file_and_module(l, caller.filename.ptr(), filename, module)) return nullptr;
    if (!set(r, l.a_filename, filename.release().ptr()) || !set(r, l.a_module, module.release().ptr())) return nullptr;
  } else {
    // "(unknown file)" is a str too; a path of another type is kept as __init__ keeps it.
    if (!set(r, l.a_filename, owned(caller.filename.ptr())) ||
        !set(r, l.a_module, PyUnicode_FromString("Unknown module"))) {
      return nullptr;
    }
  }
  // int((ct - int(ct)) * 1000) + 0.0, and (ct - _startTime) * 1000, in the same doubles.
  const double msecs = std::trunc((ct - std::trunc(ct)) * 1000) + 0.0;
  if (!set(r, l.a_exc_info, owned(Py_None)) || !set(r, l.a_exc_text, owned(Py_None)) ||
      !set(r, l.a_stack_info, owned(Py_None)) || !set(r, l.a_lineno, owned(caller.lineno.ptr())) ||
      !set(r, l.a_func_name, owned(caller.function.ptr())) || !set(r, l.a_created, created.release().ptr()) ||
      !set(r, l.a_msecs, PyFloat_FromDouble(msecs)) ||
      !set(r, l.a_relative_created, PyFloat_FromDouble((ct - started) * 1000))) {
    return nullptr;
  }
  if (threads) {
    py::object current = steal(PyObject_CallNoArgs(l.current_thread_fn));
    if (!current) return nullptr;
    if (!set(r, l.a_thread, PyLong_FromUnsignedLong(PyThread_get_thread_ident())) ||
        !set(r, l.a_thread_name, PyObject_GetAttr(current.ptr(), l.n_name))) {
      return nullptr;
    }
  } else if (!set(r, l.a_thread, owned(Py_None)) || !set(r, l.a_thread_name, owned(Py_None))) {
    return nullptr;
  }
  if (!set(r, l.a_process_name, multiprocessing ? process_name(l) : owned(Py_None))) return nullptr;
  if (!set(r, l.a_process, processes ? PyLong_FromLong(static_cast<long>(::getpid())) : owned(Py_None))) {
    return nullptr;
  }
  return record.release().ptr();
}

}  // namespace

Outcome log(PyObject* logger, PyObject* level, PyObject* msg) {
  const Logging& l = logging_parts();
  if (!l.usable) return Outcome::not_here;
  // The record's factory and class, and the logger's three steps, are the library's.
  PyObject* factory = PyDict_GetItemWithError(l.module_dict, l.g_factory);
  if (factory != l.record_class) {
    PyErr_Clear();
    return Outcome::not_here;
  }
  auto* record_type = reinterpret_cast<PyTypeObject*>(l.record_class);
  if (record_type->tp_new != PyBaseObject_Type.tp_new || _PyType_Lookup(record_type, l.n_init) != l.record_init ||
      Py_TYPE(l.record_class) != &PyType_Type) {
    return Outcome::not_here;
  }
  if (!is_standard(logger, l.n_log, l.log_fn) || !is_standard(logger, l.n_find_caller, l.find_caller_fn) ||
      !is_standard(logger, l.n_make_record, l.make_record_fn)) {
    return Outcome::not_here;
  }
  PyObject* srcfile = PyDict_GetItemWithError(l.module_dict, l.g_srcfile);
  if (srcfile == nullptr) {
    PyErr_Clear();
    return Outcome::not_here;
  }
  Caller caller;
  const int wants_caller = PyObject_IsTrue(srcfile);
  if (wants_caller < 0) return Outcome::failed;
  if (wants_caller) {
    if (!PyUnicode_Check(srcfile)) return Outcome::not_here;
    if (!find_caller(l, srcfile, caller)) return PyErr_Occurred() ? Outcome::failed : Outcome::not_here;
  } else {
    caller.filename = steal(owned(l.unknown_file));
    caller.lineno = steal(owned(l.zero));
    caller.function = steal(owned(l.unknown_function));
  }
  py::object name = steal(PyObject_GetAttr(logger, l.n_name));
  if (!name) return Outcome::failed;
  py::object record = steal(make_record(l, name.ptr(), level, msg, caller));
  if (!record) return Outcome::failed;
  PyObject* args[] = {logger, record.ptr()};
  py::object handled = steal(PyObject_VectorcallMethod(l.n_handle, args, 2 | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
  return handled ? Outcome::handled : Outcome::failed;
}

#else

Outcome log(PyObject*, PyObject*, PyObject*) { return Outcome::not_here; }

#endif

}  // namespace corvane::bridge::log_record
