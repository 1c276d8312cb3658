// chatbot.hornpost: the Feishu chat adapter. This file holds the module's load, the
// class, the native half of each adapter and the helpers every part uses; the parts
// are in lifecycle.cpp, open_api.cpp, receiver.cpp, events.cpp and webhook.cpp.

#include "bridge/convert.hpp"
#include "bridge/errors.hpp"
#include "bridge/numbers.hpp"
#include "bridge/text.hpp"
#include "common/clock.hpp"
#include "hornpost/python/binding.hpp"
#include "net/python/handles.hpp"

namespace corvane::hornpost::binding {

double now() { return Module::get().hooks.now(); }

py::object sleep(double seconds) { return Module::get().hooks.wait(seconds); }

std::shared_ptr<AdapterCore> native(py::handle self) {
  return self.attr("_native").cast<std::shared_ptr<AdapterCore>>();
}

std::string api_base(py::handle self) { return text_of_value(self.attr("API_BASE")); }
std::string access_token(py::handle self) { return text_of_value(self.attr("_tenant_access_token")); }

void start_task(py::handle self, py::object coro) { chat_py::start_task(self, std::move(coro), "_process_tasks"); }

namespace {

// The adapter's own fields, in the order the constructor sets them.
bridge::Method init_method() {
  using bridge::Param;
  bridge::Signature signature{
      {Param::with_default("app_id", py::str("")), Param::with_default("app_secret", py::str(""))}, false, true, false};
  return bridge::plain_method("__init__", std::move(signature), [](bridge::Call& call) {
    py::object self = call.self;
    py::dict settings = call.kwargs;
    Module::get().base_init(self, **settings);
    self.attr("app_id") = call.arg(0);
    self.attr("app_secret") = call.arg(1);
    self.attr("_tenant_access_token") = py::str("");
    self.attr("_token_expires") = py::int_(0);
    self.attr("_session") = py::none();
    self.attr("_ws_session") = py::none();
    self.attr("_receive_mode") = settings.attr("get")("receive_mode", "ws");
    self.attr("_verification_token") = settings.attr("get")("verification_token", "");
    self.attr("_encrypt_key") = settings.attr("get")("encrypt_key", "");
    self.attr("_process_tasks") = py::set();
    self.attr("_receiver_task") = py::none();
    auto core = std::make_shared<AdapterCore>();
    core->self_ref = py::weakref(self);
    self.attr("_native") = py::cast(core);
    return py::none();
  });
}

// The de-duplication map and its window, as the adapter's fields.
void add_dedup_fields(bridge::ClassSpec& spec) {
  spec.properties.push_back({"_processed_events", [](bridge::Call& call) {
                               py::dict out;
                               for (const auto& [id, t] : native(call.arg(0))->inbound.dedup().entries()) {
                                 out[bridge::text(id)] = t;
                               }
                               return py::object(out);
                             }});
  spec.properties.push_back({"_dedup_window",
                             [](bridge::Call& call) -> py::object {
                               return py::int_(static_cast<long long>(native(call.arg(0))->inbound.dedup().window()));
                             },
                             [](bridge::Call& call) -> py::object {
                               native(call.arg(0))->inbound.dedup().set_window(bridge::real_of(call.arg(1)));
                               return py::none();
                             }});
}

bridge::ClassSpec hornpost_class(py::object base) {
  bridge::ClassSpec spec;
  spec.name = "Hornpost";
  spec.doc =
      "Feishu chat adapter: the tenant access token, the long-connection event stream or the "
      "webhook receiver, and text, card and reply messages.";
  spec.bases = {std::move(base)};
  spec.attributes = {{"platform_name", py::str("feishu")}, {"API_BASE", py::str("https://open.feishu.cn/open-apis")}};
  spec.methods.push_back(init_method());
  add_lifecycle(spec);
  add_open_api(spec);
  add_receiver(spec);
  add_events(spec);
  add_webhook(spec);
  add_dedup_fields(spec);
  return spec;
}

}  // namespace
}  // namespace corvane::hornpost::binding

namespace binding = corvane::hornpost::binding;

PYBIND11_MODULE(hornpost, m) {
  binding::State& s = binding::Module::create();
  s.module = py::reinterpret_borrow<py::module_>(m);
  py::module_ base = py::module_::import("chatbot.base");
  s.chat_message = base.attr("ChatMessage");
  s.base_init = base.attr("BaseChatBot").attr("__init__");
  s.names_ack = py::str("Hornpost._send_ws_ack");
  s.names_process = py::str("Hornpost._process_message_event");

  corvane::chat_py::define_module_names(m, base);
  py::class_<binding::AdapterCore, std::shared_ptr<binding::AdapterCore>>(m, "_Native", py::module_local());
  corvane::bridge::define_class(m, binding::hornpost_class(base.attr("BaseChatBot")));

  // Test hooks: the adapter's clock (token expiry, de-duplication) and its waits
  // (idle loops, reconnect delays).
  s.hooks.define(m);
}
