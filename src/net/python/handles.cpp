#include "net/python/handles.hpp"

#include "bridge/coro.hpp"

namespace corvane::net_py {
namespace {

struct SessionHandle {
  std::shared_ptr<net::HttpClient> native;
  ~SessionHandle() { let_go(native); }
};

struct WebSocketHandle {
  std::shared_ptr<net::WebSocket> native;
  ~WebSocketHandle() { let_go(native); }
};

// close() answers at once: the closing itself goes on on the I/O thread, and every
// exchange still running ends with "Session is closed".
bridge::Coro close_session(std::shared_ptr<SessionHandle> handle) {
  if (handle->native) handle->native->close();
  co_return py::none();
}

bridge::Coro close_socket(std::shared_ptr<WebSocketHandle> handle) {
  if (handle->native) handle->native->close();
  co_return py::none();
}

}  // namespace

void define_handle_types(py::module_& module) {
  py::class_<SessionHandle, std::shared_ptr<SessionHandle>> session(module, "ClientSession", py::module_local());
  session.doc() = "An HTTP client session: kept-alive connections on the owner's I/O thread.";
  session.def_property_readonly("closed", [](const SessionHandle& h) { return !h.native || h.native->closed(); });
  session.def("close", [](std::shared_ptr<SessionHandle> h) {
    return close_session(std::move(h)).into_python("ClientSession.close");
  });

  py::class_<WebSocketHandle, std::shared_ptr<WebSocketHandle>> socket(module, "WebSocketConnection",
                                                                       py::module_local());
  socket.doc() = "An open WebSocket connection.";
  socket.def_property_readonly("closed", [](const WebSocketHandle& h) { return !h.native || h.native->closed(); });
  socket.def("close", [](std::shared_ptr<WebSocketHandle> h) {
    return close_socket(std::move(h)).into_python("WebSocketConnection.close");
  });
}

namespace {

template <class Handle, class Object>
py::object wrap(std::shared_ptr<Object> object) {
  auto handle = std::make_shared<Handle>();
  handle->native = std::move(object);
  return py::cast(handle);
}

template <class Handle>
auto unwrap(py::handle object) -> decltype(Handle::native) {
  if (!py::isinstance<Handle>(object)) return nullptr;
  return object.cast<Handle&>().native;
}

}  // namespace

py::object session_object(std::shared_ptr<net::HttpClient> client) { return wrap<SessionHandle>(std::move(client)); }
std::shared_ptr<net::HttpClient> client_of(py::handle session) { return unwrap<SessionHandle>(session); }
py::object websocket_object(std::shared_ptr<net::WebSocket> socket) { return wrap<WebSocketHandle>(std::move(socket)); }
std::shared_ptr<net::WebSocket> websocket_of(py::handle object) { return unwrap<WebSocketHandle>(object); }

}  // namespace corvane::net_py
