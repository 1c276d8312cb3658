#include "bridge/coro.hpp"

#include <structmember.h>

#include <cstddef>

#include "bridge/cache.hpp"

namespace corvane::bridge {
namespace {

enum class State { unstarted, suspended, running, done };

struct CoroObject {
  PyObject_HEAD
  Coro::Handle handle;
  State state;
  PyObject* qualname;
  PyObject* weakrefs;
};

// The iterator that `await obj` would drive: a coroutine drives itself, anything else
// is asked for __await__().
py::object awaitable_iterator(py::handle awaitable) {
  PyObject* obj = awaitable.ptr();
  if (PyCoro_CheckExact(obj) || Py_TYPE(obj) == coroutine_type()) {
    return py::reinterpret_borrow<py::object>(awaitable);
  }
  PyAsyncMethods* am = Py_TYPE(obj)->tp_as_async;
  if (am == nullptr || am->am_await == nullptr) {
    PyErr_Format(PyExc_TypeError, "object %.100s can't be used in 'await' expression", Py_TYPE(obj)->tp_name);
    throw py::error_already_set();
  }
  PyObject* it = am->am_await(obj);
  if (it == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(it);
}

void destroy_frame(CoroObject* self) {
  if (self->handle) {
    auto h = std::exchange(self->handle, {});
    h.destroy();
  }
}

// Ends the call with the frame's outcome: PYGEN_RETURN with its value, or the
// exception it left, raised into Python.
PySendResult finish(CoroObject* self, PyObject** out) {
  auto& promise = self->handle.promise();
  self->state = State::done;
  if (!promise.error) {
    *out = promise.result.release().ptr();
    destroy_frame(self);
    return PYGEN_RETURN;
  }
  std::exception_ptr error = std::exchange(promise.error, nullptr);
  destroy_frame(self);
  try {
    std::rethrow_exception(error);
  } catch (...) {
    set_python_error_from_current_exception();
  }
  // A StopIteration leaking out of a coroutine body would end the awaiting frame as
  // if it had returned; the interpreter turns it into RuntimeError, and so do we.
  if (PyErr_ExceptionMatches(PyExc_StopIteration) || PyErr_ExceptionMatches(PyExc_StopAsyncIteration)) {
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);
    PyErr_NormalizeException(&type, &value, &tb);
    PyErr_SetString(PyExc_RuntimeError, "coroutine raised StopIteration");
    PyObject *t2, *v2, *tb2;
    PyErr_Fetch(&t2, &v2, &tb2);
    PyErr_NormalizeException(&t2, &v2, &tb2);
    PyException_SetCause(v2, value);  // steals value
    Py_XDECREF(type);
    Py_XDECREF(tb);
    PyErr_Restore(t2, v2, tb2);
  }
  return PYGEN_ERROR;
}

// Passes `arg` (or the exception `exc`) to the awaited iterator. NEXT: it yielded
// *out. Otherwise its outcome is stored for the frame to see when it resumes.
PySendResult deliver(Coro::promise_type& promise, PyObject* arg, PyObject* exc, PyObject** out) {
  PyObject* it = promise.awaiting.ptr();
  PySendResult status;
  PyObject* result = nullptr;
  if (exc != nullptr) {
    result = PyObject_CallMethod(it, "throw", "O", exc);
    if (result != nullptr) {
      status = PYGEN_NEXT;
    } else if (PyErr_ExceptionMatches(PyExc_StopIteration)) {
      PyObject *type, *value, *tb;
      PyErr_Fetch(&type, &value, &tb);
      PyErr_NormalizeException(&type, &value, &tb);
      result = value ? PyObject_GetAttrString(value, "value") : nullptr;
      if (result == nullptr) {
        PyErr_Clear();
        result = Py_NewRef(Py_None);
      }
      Py_XDECREF(type);
      Py_XDECREF(value);
      Py_XDECREF(tb);
      status = PYGEN_RETURN;
    } else {
      status = PYGEN_ERROR;
    }
  } else {
    status = PyIter_Send(it, arg, &result);
  }
  if (status == PYGEN_NEXT) {
    *out = result;
    return PYGEN_NEXT;
  }
  promise.awaiting = py::object();
  if (status == PYGEN_RETURN) {
    promise.resume_value = py::reinterpret_steal<py::object>(result);
  } else {
    promise.resume_error.emplace();  // fetches the pending Python error
  }
  return status;
}

// One step of the coroutine protocol: send(arg) when exc is null, else throw(exc).
PySendResult step(CoroObject* self, PyObject* arg, PyObject* exc, PyObject** out) {
  *out = nullptr;
  switch (self->state) {
    case State::running: PyErr_SetString(PyExc_ValueError, "coroutine already executing"); return PYGEN_ERROR;
    case State::done:
      if (exc != nullptr) {
        PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exc)), exc);
      } else {
        PyErr_SetString(PyExc_RuntimeError, "cannot reuse already awaited coroutine");
      }
      return PYGEN_ERROR;
    case State::unstarted:
      if (exc != nullptr) {
        // Thrown into before it ran: it never runs, like a Python coroutine.
        self->state = State::done;
        destroy_frame(self);
        PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exc)), exc);
        return PYGEN_ERROR;
      }
      if (arg != Py_None) {
        PyErr_SetString(PyExc_TypeError, "can't send non-None value to a just-started coroutine");
        return PYGEN_ERROR;
      }
      break;
    case State::suspended: break;
  }

  auto& promise = self->handle.promise();
  self->state = State::running;
  try {
    if (promise.awaiting) {
      if (deliver(promise, arg, exc, out) == PYGEN_NEXT) {
        self->state = State::suspended;
        return PYGEN_NEXT;
      }
    }
    for (;;) {
      self->handle.resume();
      if (self->handle.done()) return finish(self, out);
      if (deliver(promise, Py_None, nullptr, out) == PYGEN_NEXT) {
        self->state = State::suspended;
        return PYGEN_NEXT;
      }
    }
  } catch (abi::__forced_unwind&) {
    throw;  // the thread is being ended; see Promise::unhandled_exception
  } catch (...) {
    // Only the bridge's own bookkeeping can land here; the frame is unusable.
    self->state = State::done;
    destroy_frame(self);
    set_python_error_from_current_exception();
    return PYGEN_ERROR;
  }
}

PySendResult coro_am_send(PyObject* self, PyObject* arg, PyObject** out) {
  return step(reinterpret_cast<CoroObject*>(self), arg, nullptr, out);
}

PyObject* coro_iternext(PyObject* self) {
  PyObject* out = nullptr;
  switch (step(reinterpret_cast<CoroObject*>(self), Py_None, nullptr, &out)) {
    case PYGEN_NEXT: return out;
    case PYGEN_RETURN:
      if (out == Py_None) {
        PyErr_SetNone(PyExc_StopIteration);
      } else {
        // StopIteration(value) so that a tuple result stays one value.
        PyObject* stop = PyObject_CallOneArg(PyExc_StopIteration, out);
        if (stop != nullptr) {
          PyErr_SetObject(PyExc_StopIteration, stop);
          Py_DECREF(stop);
        }
      }
      Py_DECREF(out);
      return nullptr;
    default: return nullptr;
  }
}

PyObject* result_as_method_return(PySendResult status, PyObject* out) {
  if (status == PYGEN_NEXT) return out;
  if (status == PYGEN_RETURN) {
    PyObject* stop = PyObject_CallOneArg(PyExc_StopIteration, out);
    Py_DECREF(out);
    if (stop != nullptr) {
      PyErr_SetObject(PyExc_StopIteration, stop);
      Py_DECREF(stop);
    }
  }
  return nullptr;
}

PyObject* coro_send(PyObject* self, PyObject* arg) {
  PyObject* out = nullptr;
  const PySendResult status = step(reinterpret_cast<CoroObject*>(self), arg, nullptr, &out);
  return result_as_method_return(status, out);
}

PyObject* coro_throw(PyObject* self, PyObject* const* args, Py_ssize_t nargs) {
  if (nargs < 1 || nargs > 3) {
    PyErr_SetString(PyExc_TypeError, "throw expected 1 to 3 arguments");
    return nullptr;
  }
  // throw(exc) or the legacy throw(type[, value[, tb]]).
  PyObject* exc = args[0];
  PyObject* made = nullptr;
  if (PyType_Check(exc) &&
      PyType_IsSubtype(reinterpret_cast<PyTypeObject*>(exc), reinterpret_cast<PyTypeObject*>(PyExc_BaseException))) {
    PyObject* value = nargs > 1 ? args[1] : Py_None;
    if (value != Py_None && PyObject_IsInstance(value, exc) == 1) {
      made = Py_NewRef(value);
    } else if (value == Py_None) {
      made = PyObject_CallNoArgs(exc);
    } else {
      made = PyObject_CallOneArg(exc, value);
    }
    if (made == nullptr) return nullptr;
    exc = made;
  } else if (!PyExceptionInstance_Check(exc)) {
    PyErr_SetString(PyExc_TypeError, "exceptions must be classes or instances deriving from BaseException");
    return nullptr;
  }
  PyObject* out = nullptr;
  const PySendResult status = step(reinterpret_cast<CoroObject*>(self), Py_None, exc, &out);
  Py_XDECREF(made);
  return result_as_method_return(status, out);
}

PyObject* coro_close(PyObject* self_obj, PyObject*) {
  auto* self = reinterpret_cast<CoroObject*>(self_obj);
  if (self->state == State::running) {
    PyErr_SetString(PyExc_ValueError, "coroutine already executing");
    return nullptr;
  }
  if (self->handle) {
    auto& promise = self->handle.promise();
    if (promise.awaiting) {
      // Close what we are awaiting first, as `await` delegation does.
      py::object it = std::move(promise.awaiting);
      PyObject* r = PyObject_CallMethod(it.ptr(), "close", nullptr);
      if (r == nullptr) {
        if (PyErr_ExceptionMatches(PyExc_AttributeError))
          PyErr_Clear();
        else
          PyErr_WriteUnraisable(it.ptr());
      }
      Py_XDECREF(r);
    }
  }
  self->state = State::done;
  destroy_frame(self);  // unwinds the C++ frame: its destructors release what it held
  Py_RETURN_NONE;
}

PyObject* coro_await(PyObject* self) { return Py_NewRef(self); }

// The collector sees what the suspended frame delegates to and what it will answer,
// so a cycle through them (a Task waiting on a Future whose callback holds the Task) is
// found. Objects held only by the C++ frame's locals are not visible to it.
int coro_traverse(PyObject* self_obj, visitproc visit, void* arg) {
  auto* self = reinterpret_cast<CoroObject*>(self_obj);
  Py_VISIT(Py_TYPE(self_obj));
  Py_VISIT(self->qualname);
  if (self->handle) {
    auto& promise = self->handle.promise();
    Py_VISIT(promise.awaiting.ptr());
    Py_VISIT(promise.result.ptr());
    Py_VISIT(promise.resume_value.ptr());
  }
  return 0;
}

// Breaking a cycle closes the frame: its C++ destructors run and release what it held.
int coro_clear(PyObject* self_obj) {
  auto* self = reinterpret_cast<CoroObject*>(self_obj);
  if (self->state == State::running) return 0;
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  if (self->handle) {
    auto& promise = self->handle.promise();
    py::object awaiting = std::move(promise.awaiting);
    self->state = State::done;
    destroy_frame(self);
  }
  PyErr_Restore(type, value, tb);
  return 0;
}

void coro_dealloc(PyObject* self_obj) {
  auto* self = reinterpret_cast<CoroObject*>(self_obj);
  PyTypeObject* tp = Py_TYPE(self_obj);
  PyObject_GC_UnTrack(self_obj);
  if (self->weakrefs != nullptr) PyObject_ClearWeakRefs(self_obj);
  {
    // Keep any pending error of the caller intact while the frame unwinds.
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);
    destroy_frame(self);
    PyErr_Restore(type, value, tb);
  }
  Py_CLEAR(self->qualname);
  tp->tp_free(self_obj);
  Py_DECREF(tp);
}

PyObject* coro_get_qualname(PyObject* self, void*) {
  auto* q = reinterpret_cast<CoroObject*>(self)->qualname;
  return Py_NewRef(q ? q : Py_None);
}

PyObject* coro_get_running(PyObject* self, void*) {
  return PyBool_FromLong(reinterpret_cast<CoroObject*>(self)->state == State::running);
}

PyObject* coro_repr(PyObject* self) {
  auto* q = reinterpret_cast<CoroObject*>(self)->qualname;
  return PyUnicode_FromFormat("<native coroutine %S at %p>", q ? q : Py_None, self);
}

PyMethodDef coro_methods[] = {{"send", coro_send, METH_O, "send(arg) -> send 'arg' into coroutine"},
                              {"throw", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(coro_throw)),
                               METH_FASTCALL, "throw(exc) -> raise exception in coroutine"},
                              {"close", coro_close, METH_NOARGS, "close() -> raise GeneratorExit inside coroutine"},
                              {nullptr, nullptr, 0, nullptr}};

PyGetSetDef coro_getset[] = {{"__name__", coro_get_qualname, nullptr, nullptr, nullptr},
                             {"__qualname__", coro_get_qualname, nullptr, nullptr, nullptr},
                             {"cr_running", coro_get_running, nullptr, nullptr, nullptr},
                             {nullptr, nullptr, nullptr, nullptr, nullptr}};

PyMemberDef coro_members[] = {{"__weaklistoffset__", T_PYSSIZET, offsetof(CoroObject, weakrefs), READONLY, nullptr},
                              {nullptr, 0, 0, 0, nullptr}};

PyTypeObject* make_type() {
  PyType_Slot slots[] = {{Py_am_await, reinterpret_cast<void*>(coro_await)},
                         {Py_am_send, reinterpret_cast<void*>(coro_am_send)},
                         {Py_tp_iter, reinterpret_cast<void*>(PyObject_SelfIter)},
                         {Py_tp_iternext, reinterpret_cast<void*>(coro_iternext)},
                         {Py_tp_methods, coro_methods},
                         {Py_tp_getset, coro_getset},
                         {Py_tp_repr, reinterpret_cast<void*>(coro_repr)},
                         {Py_tp_dealloc, reinterpret_cast<void*>(coro_dealloc)},
                         {Py_tp_traverse, reinterpret_cast<void*>(coro_traverse)},
                         {Py_tp_clear, reinterpret_cast<void*>(coro_clear)},
                         {Py_tp_members, coro_members},
                         {0, nullptr}};
  PyType_Spec spec{"corvane.native_coroutine", sizeof(CoroObject), 0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC, slots};
  PyObject* type = PyType_FromSpec(&spec);
  if (type == nullptr) throw py::error_already_set();
  // asyncio accepts it as a coroutine (create_task, gather, wait_for, iscoroutine).
  py_cache().coroutine_abc.attr("register")(py::handle(type));
  return reinterpret_cast<PyTypeObject*>(type);
}

}  // namespace

PyTypeObject* coroutine_type() {
  static PyTypeObject* type = make_type();  // leaked with the interpreter
  return type;
}

py::object Coro::PyAwait::await_resume() {
  if (promise->resume_error) {
    py::error_already_set error = std::move(*promise->resume_error);
    promise->resume_error.reset();
    throw error;
  }
  return std::exchange(promise->resume_value, py::object());
}

Coro::PyAwait Coro::promise_type::await_transform(py::handle awaitable) {
  resume_error.reset();
  awaiting = awaitable_iterator(awaitable);
  return PyAwait{this};
}

Coro::PyAwait Coro::promise_type::await_transform(Coro&& inner) {
  return await_transform(std::move(inner).into_python("<nested>"));
}

py::object Coro::into_python(py::handle qualname) && {
  PyTypeObject* tp = coroutine_type();
  auto* obj = PyObject_GC_New(CoroObject, tp);
  if (obj == nullptr) throw py::error_already_set();
  obj->handle = std::exchange(handle_, {});
  obj->state = State::unstarted;
  obj->qualname = Py_NewRef(qualname.ptr());
  obj->weakrefs = nullptr;
  PyObject_GC_Track(obj);
  return py::reinterpret_steal<py::object>(reinterpret_cast<PyObject*>(obj));
}

bool is_cancelled(const py::error_already_set& error) { return error.matches(py_cache().cancelled_error); }

void set_python_error_from_current_exception() {
  auto& local = py::detail::get_local_internals().registered_exception_translators;
  if (py::detail::apply_exception_translators(local)) return;
  auto& global = py::detail::get_internals().registered_exception_translators;
  if (py::detail::apply_exception_translators(global)) return;
  PyErr_SetString(PyExc_SystemError, "unknown C++ exception");
}

}  // namespace corvane::bridge
