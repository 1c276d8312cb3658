// chatbot.hornpost: the Feishu chat adapter. This file holds the module's load, the
// class, the native half of each adapter and the helpers every part uses; the parts
// are in lifecycle.cpp, open_api.cpp, receiver.cpp, events.cpp and webhook.cpp.

#include "bridge/cache.hpp"
#include "bridge/convert.hpp"
#include "bridge/errors.hpp"
#include "bridge/text.hpp"
#include "common/clock.hpp"
#include "hornpost/binding.hpp"
#include "net/python/handles.hpp"

namespace corvane::hornpost::binding {

double now() {
  const State& s = Module::get();
  if (!s.clock_override) return wall_seconds();
  py::object t = s.clock_override();
  const double value = PyFloat_AsDouble(t.ptr());
  if (value == -1.0 && PyErr_Occurred()) throw py::error_already_set();
  return value;
}

py::object sleep(double seconds) {
  const State& s = Module::get();
  if (s.sleep_override) return s.sleep_override(seconds);
  return bridge::py_cache().asyncio.attr("sleep")(seconds);
}

AdapterCore::~AdapterCore() {
  close_server();
  net_py::let_go(io);
}

const net::IoThreadPtr& AdapterCore::ensure_io() {
  if (!io) io = net::IoThread::start("hornpost-io");
  return io;
}

py::object AdapterCore::self() const { return self_ref ? self_ref() : py::none(); }

void AdapterCore::close_server() {
  std::shared_ptr<net::HttpServer> closing = std::move(server);
  if (!closing) return;
  // The close waits for the I/O thread, which may be waiting for the GIL.
  py::gil_scoped_release released;
  closing->close();
  closing.reset();
}

std::shared_ptr<AdapterCore> native(py::handle self) {
  return self.attr("_native").cast<std::shared_ptr<AdapterCore>>();
}

PyLog::PyLog(py::handle self) : logger_(self.attr("logger")) {}

void PyLog::write(Level level, std::string_view text) {
  const State& s = Module::get();
  try {
    logger_.attr(s.level_names[static_cast<int>(level)])(bridge::text(text));
  } catch (py::error_already_set& e) {
    // A failing handler must not fail what is being logged about.
    if (!bridge::is_ordinary(e)) throw;
    e.discard_as_unraisable("Hornpost logger");
  }
}

bool running(py::handle self) { return bridge::truthy(self.attr("_running")); }

std::string text_of_value(py::handle value) {
  if (PyUnicode_Check(value.ptr())) return bridge::utf8_of(value);
  return bridge::utf8_of(bridge::str_of(value));
}

std::string api_base(py::handle self) { return text_of_value(self.attr("API_BASE")); }
std::string access_token(py::handle self) { return text_of_value(self.attr("_tenant_access_token")); }

Json json_of(py::handle value) {
  try {
    return bridge::to_json(value);
  } catch (py::error_already_set& e) {
    if (!e.matches(PyExc_TypeError) && !e.matches(PyExc_ValueError)) throw;
    return Json(text_of_value(value));
  }
}

void start_task(py::handle self, py::object coro) {
  py::object task = bridge::py_cache().get_running_loop().attr("create_task")(std::move(coro));
  py::object tasks = self.attr("_process_tasks");
  tasks.attr("add")(task);
  task.attr("add_done_callback")(tasks.attr("discard"));
}

py::object method(const char* name, std::initializer_list<const char*> params,
                  std::function<py::object(bridge::Call&)> body) {
  return bridge::make_method({name, std::string("Hornpost.") + name, bridge::Signature::of(params), std::move(body)});
}

namespace {

// The adapter's own fields, in the order the constructor sets them.
py::object init_method() {
  using bridge::Param;
  bridge::Signature signature{{Param::with_default("app_id", py::str("")), Param::with_default("app_secret", py::str(""))},
                              false, true, false};
  return bridge::make_method({"__init__", "Hornpost.__init__", std::move(signature), [](bridge::Call& call) {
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
  }});
}

py::object property(py::object getter, py::object setter = py::none()) {
  return py::module_::import("builtins").attr("property")(getter, setter);
}

// The de-duplication map and its window, as the adapter's fields.
void add_dedup_fields(py::dict& ns) {
  ns["_processed_events"] = property(bridge::make_function(
      {"_processed_events", "Hornpost._processed_events", bridge::Signature::of({"self"}), [](bridge::Call& call) {
         py::dict out;
         for (const auto& [id, t] : native(call.arg(0))->inbound.dedup().entries()) out[bridge::text(id)] = t;
         return py::object(out);
       }}));
  ns["_dedup_window"] = property(
      bridge::make_function({"_dedup_window", "Hornpost._dedup_window", bridge::Signature::of({"self"}),
                             [](bridge::Call& call) -> py::object {
                               return py::int_(static_cast<long long>(native(call.arg(0))->inbound.dedup().window()));
                             }}),
      bridge::make_function({"_dedup_window", "Hornpost._dedup_window", bridge::Signature::of({"self", "value"}),
                             [](bridge::Call& call) -> py::object {
                               const double value = PyFloat_AsDouble(call.arg(1).ptr());
                               if (value == -1.0 && PyErr_Occurred()) throw py::error_already_set();
                               native(call.arg(0))->inbound.dedup().set_window(value);
                               return py::none();
                             }}));
}

void define_class(py::module_& m) {
  py::object base = py::module_::import("chatbot.base").attr("BaseChatBot");
  py::dict ns;
  ns["__module__"] = m.attr("__name__");
  ns["__qualname__"] = "Hornpost";
  ns["__doc__"] =
      "Feishu chat adapter: the tenant access token, the long-connection event stream or the "
      "webhook receiver, and text, card and reply messages.";
  ns["platform_name"] = "feishu";
  ns["API_BASE"] = "https://open.feishu.cn/open-apis";
  ns["__init__"] = init_method();
  add_lifecycle(ns);
  add_open_api(ns);
  add_receiver(ns);
  add_events(ns);
  add_webhook(ns);
  add_dedup_fields(ns);
  m.attr("Hornpost") = bridge::py_cache().type("Hornpost", py::make_tuple(base), ns);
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
  const char* levels[] = {"debug", "info", "warning", "error"};
  for (int i = 0; i < 4; ++i) s.level_names[i] = py::reinterpret_steal<py::str>(PyUnicode_InternFromString(levels[i]));
  s.names_ack = py::str("Hornpost._send_ws_ack");
  s.names_process = py::str("Hornpost._process_message_event");
  s.names_frame = py::str("Hornpost._handle_ws_event");

  // The HTTP client is built in; the flag stays for the host, which reads it.
  m.attr("HAS_AIOHTTP") = py::bool_(true);
  m.attr("BaseChatBot") = base.attr("BaseChatBot");
  m.attr("ChatMessage") = base.attr("ChatMessage");
  m.attr("ChatResponse") = base.attr("ChatResponse");

  py::class_<binding::AdapterCore, std::shared_ptr<binding::AdapterCore>>(m, "_Native", py::module_local());
  corvane::net_py::define_handle_types(m);
  binding::define_class(m);

  // Test hooks: the adapter's clock (token expiry, de-duplication) and its waits
  // (idle loops, reconnect delays) come from `fn` instead; None puts the real one back.
  m.def("_set_clock", [](py::object fn) { binding::Module::get().clock_override = fn.is_none() ? py::object() : fn; },
        py::arg("fn"));
  m.def("_set_sleep", [](py::object fn) { binding::Module::get().sleep_override = fn.is_none() ? py::object() : fn; },
        py::arg("fn"));
}
