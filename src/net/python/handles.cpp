#include "net/python/handles.hpp"

#include "bridge/coro.hpp"

namespace corvane::net_py {
namespace {

struct SessionHandle {
  std::shared_ptr<net::HttpClient> client;
  ~SessionHandle() { let_go(client); }
};

struct WebSocketHandle {
  std::shared_ptr<net::WebSocket> socket;
  ~WebSocketHandle() { let_go(socket); }
};

// close() answers at once: the closing itself goes on on the I/O thread, and every
// exchange still running ends with "Session is closed".
bridge::Coro close_session(std::shared_ptr<SessionHandle> handle) {
  if (handle->client) handle->client->close();
  co_return py::none();
}

bridge::Coro close_socket(std::shared_ptr<WebSocketHandle> handle) {
  if (handle->socket) handle->socket->close();
  co_return py::none();
}

}  // namespace

void define_handle_types(py::module_& module) {
  py::class_<SessionHandle, std::shared_ptr<SessionHandle>> session(module, "ClientSession", py::module_local());
  session.doc() = "An HTTP client session: kept-alive connections on the owner's I/O thread.";
  session.def_property_readonly("closed", [](const SessionHandle& h) { return !h.client || h.client->closed(); });
  session.def("close", [](std::shared_ptr<SessionHandle> h) {
    return close_session(std::move(h)).into_python("ClientSession.close");
  });

  py::class_<WebSocketHandle, std::shared_ptr<WebSocketHandle>> socket(module, "WebSocketConnection",
                                                                      py::module_local());
  socket.doc() = "An open WebSocket connection.";
  socket.def_property_readonly("closed", [](const WebSocketHandle& h) { return !h.socket || h.socket->closed(); });
  socket.def("close", [](std::shared_ptr<WebSocketHandle> h) {
    return close_socket(std::move(h)).into_python("WebSocketConnection.close");
  });
}

py::object session_object(std::shared_ptr<net::HttpClient> client) {
  auto handle = std::make_shared<SessionHandle>();
  handle->client = std::move(client);
  return py::cast(handle);
}

std::shared_ptr<net::HttpClient> client_of(py::handle session) {
  if (!py::isinstance<SessionHandle>(session)) return nullptr;
  return session.cast<SessionHandle&>().client;
}

py::object websocket_object(std::shared_ptr<net::WebSocket> socket) {
  auto handle = std::make_shared<WebSocketHandle>();
  handle->socket = std::move(socket);
  return py::cast(handle);
}

std::shared_ptr<net::WebSocket> websocket_of(py::handle object) {
  if (!py::isinstance<WebSocketHandle>(object)) return nullptr;
  return object.cast<WebSocketHandle&>().socket;
}

}  // namespace corvane::net_py
