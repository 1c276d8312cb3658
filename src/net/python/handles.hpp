#pragma once
// The Python faces of network objects that adapters keep in attributes the host and
// tests may read: an HTTP client session (`_session`) and an open WebSocket
// (`_ws_session`). Each has `closed` and a coroutine `close()`, as aiohttp's objects
// do. Modules register the two classes once (define_handle_types) and then wrap and
// unwrap through the functions below.

#include <memory>

#include "bridge/python.hpp"
#include "net/http_client.hpp"
#include "net/websocket.hpp"

namespace corvane::net_py {

void define_handle_types(py::module_& module);

py::object session_object(std::shared_ptr<net::HttpClient> client);
// The client behind a session object; null for anything else (None included).
std::shared_ptr<net::HttpClient> client_of(py::handle session);

py::object websocket_object(std::shared_ptr<net::WebSocket> socket);
std::shared_ptr<net::WebSocket> websocket_of(py::handle object);

// Lets a network object go with the GIL released: the last reference to an I/O
// thread joins it, and that thread may be waiting for the GIL.
template <class T>
void let_go(std::shared_ptr<T>& object) {
  if (!object) return;
  if (PyGILState_Check()) {
    py::gil_scoped_release released;
    object.reset();
  } else {
    object.reset();
  }
}

}  // namespace corvane::net_py
