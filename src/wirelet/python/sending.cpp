#include "wirelet/python/sending.hpp"

#include <stdexcept>

#include "bridge/convert.hpp"
#include "common/json_text.hpp"
#include "net/python/handles.hpp"

namespace corvane::wirelet::binding {
namespace {

std::shared_ptr<net::HttpClient> session_client(py::handle self) {
  auto client = net_py::client_of(self.attr("_session"));
  if (!client) throw std::runtime_error("no HTTP session is open");
  return client;
}

}  // namespace

net::Request post_json(std::string url, const chat::Json& body, net::Headers headers) {
  net::Request r;
  r.method = "POST";
  r.url = std::move(url);
  r.headers.push_back({"Content-Type", "application/json"});
  for (auto& h : headers) r.headers.push_back(std::move(h));
  r.body = json_text::dumps(body, {-1, true});
  return r;
}

Exchange::Exchange(py::handle self, net::Request request)
    : pending_(net_py::exchange(*session_client(self), std::move(request))) {}

const net::Response& Exchange::response() {
  if (!reply_) reply_.emplace(pending_.take());
  if (!*reply_) throw std::runtime_error(reply_->error().message);
  return reply_->value();
}

int Exchange::status() { return response().status; }
const std::string& Exchange::body() { return response().body; }

std::string response_text(py::handle response) {
  py::object text = response.attr("text");
  if (!py::isinstance<py::str>(text)) throw py::type_error("the reply text is not a str");
  return bridge::utf8_of(text);
}

}  // namespace corvane::wirelet::binding
