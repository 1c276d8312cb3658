// chatbot.wirelet: the WeChat chat adapter. This file holds the module's load, the
// class, the native half of each adapter and the helpers every part uses; the parts
// are in lifecycle.cpp, server.cpp, wxpusher.cpp, bridge.cpp and webhook.cpp.

#include "bridge/cache.hpp"
#include "bridge/callable.hpp"
#include "bridge/convert.hpp"
#include "bridge/errors.hpp"
#include "bridge/text.hpp"
#include "common/clock.hpp"
#include "net/python/handles.hpp"
#include "wirelet/python/binding.hpp"
#include "wirelet/channels.hpp"

namespace corvane::wirelet::binding {

double now() { return Module::get().hooks.now(); }

py::object sleep(double seconds) { return Module::get().hooks.wait(seconds); }

std::shared_ptr<AdapterCore> native(py::handle self) {
  return self.attr("_native").cast<std::shared_ptr<AdapterCore>>();
}

bool mode_is(py::handle self, std::string_view mode) {
  return py::object(self.attr("_mode")).equal(py::str(mode.data(), mode.size()));
}

std::optional<std::string> header_of(py::handle request, std::string_view name) {
  for (py::handle item : request.attr("headers").attr("items")()) {
    py::tuple pair = py::reinterpret_borrow<py::tuple>(item);
    if (net::same_header_name(text_of_value(pair[0]), name)) return text_of_value(pair[1]);
  }
  return std::nullopt;
}

py::object start_task(py::handle self, py::object coro) { return chat_py::start_task(self, std::move(coro), "_tasks"); }

namespace {

using bridge::Param;
using bridge::Signature;

py::object construct(bridge::Call& call) {
  py::object self = call.self;
  py::dict settings = call.kwargs;
  Module::get().base_init(self, **settings);
  py::object app_id = py::reinterpret_borrow<py::object>(call.arg(0));
  self.attr("app_id") = app_id;
  self.attr("app_secret") = call.arg(1);
  self.attr("_session") = py::none();
  py::object mode = settings.attr("get")("mode", "");
  if (!bridge::truthy(mode)) {
    const std::string token = text_of_value(self.attr("token"));
    mode = bridge::text(detect_mode(bridge::truthy(app_id) ? text_of_value(app_id) : "", token));
  }
  self.attr("_mode") = mode;
  self.attr("_callback_port") = settings.attr("get")("callback_port", 8100);
  self.attr("_callback_token") = settings.attr("get")("callback_token", "");
  self.attr("_tasks") = py::set();
  auto core = std::make_shared<AdapterCore>();
  core->self_ref = py::weakref(self);
  self.attr("_native") = py::cast(core);
  return py::none();
}

py::object property(py::object getter) { return bridge::py_cache().property(getter); }

// The ids as the platform sent them: texts as they are, numbers and the like back
// from the form they are kept under.
py::object id_of_key(const std::string& key) {
  if (key.empty() || key[0] != '\x01') return bridge::text(key);
  std::string why;
  auto value = chat::parse_json(std::string_view(key).substr(1), why);
  if (value && (value->is_number() || value->is_boolean())) return bridge::from_json(*value);
  return bridge::text(key.substr(1));
}

py::object processed_ids(bridge::Call& call) {
  py::dict out;
  for (const auto& [key, t] : native(call.arg(0))->inbound.dedup().entries()) out[id_of_key(key)] = t;
  return out;
}

bridge::ClassSpec wirelet_class(py::object base) {
  bridge::ClassSpec spec;
  spec.name = "Wirelet";
  spec.doc =
      "WeChat chat adapter: one channel per instance, the WxPusher push service, an HTTP bridge "
      "service or an enterprise-WeChat group robot, with the callback servers of the first two.";
  spec.bases = {std::move(base)};
  spec.attributes = {
      {"platform_name", py::str("wechat")},
      {"WXPUSHER_SEND_URL", bridge::text(kWxPusherSendUrl)},
      {"WEWORK_WEBHOOK_URL", bridge::text(kWeworkSendUrl)},
      {"_processed_msg_ids", property(bridge::make_function({"_processed_msg_ids", "Wirelet._processed_msg_ids",
                                                             Signature::of({"self"}), processed_ids}))},
  };
  Signature init{
      {Param::with_default("app_id", py::str("")), Param::with_default("app_secret", py::str(""))}, false, true, false};
  spec.methods.push_back(bridge::plain_method("__init__", std::move(init), construct));
  add_lifecycle(spec);
  add_wxpusher(spec);
  add_bridge(spec);
  add_webhook(spec);
  add_inbound(spec);
  return spec;
}

}  // namespace
}  // namespace corvane::wirelet::binding

namespace binding = corvane::wirelet::binding;

PYBIND11_MODULE(wirelet, m) {
  m.doc() = "The WeChat chat adapter: WxPusher, an HTTP bridge and the enterprise-WeChat group robot.";
  binding::State& s = binding::Module::create();
  s.module = py::reinterpret_borrow<py::module_>(m);
  py::module_ base = py::module_::import("chatbot.base");
  s.chat_message = base.attr("ChatMessage");
  s.chat_response = base.attr("ChatResponse");
  s.base_init = base.attr("BaseChatBot").attr("__init__");

  corvane::chat_py::define_module_names(m, base);
  py::class_<binding::AdapterCore, std::shared_ptr<binding::AdapterCore>>(m, "_Native", py::module_local());
  corvane::bridge::define_class(m, binding::wirelet_class(base.attr("BaseChatBot")));

  // Test hooks: the adapter's clock (de-duplication) and its waits (idle loops).
  s.hooks.define(m);
}
