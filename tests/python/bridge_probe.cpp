// A module that only the tests load: it exposes each promise of the bridge so that
// the tests can hold it to it from the host's side.

#include <stdexcept>

#include "bridge/numbers.hpp"
#include "bridge/cache.hpp"
#include "bridge/call.hpp"
#include "bridge/callable.hpp"
#include "bridge/convert.hpp"
#include "bridge/coro.hpp"
#include "bridge/hostclass.hpp"
#include "bridge/logger.hpp"
#include "bridge/records.hpp"
#include "bridge/run.hpp"
#include "bridge/skill.hpp"
#include "common/utf8.hpp"

#include <pybind11/stl.h>

namespace bridge = corvane::bridge;
using bridge::Coro;

namespace {

py::list& events() {
  static auto* log = new py::list();
  return *log;
}

Coro immediate(py::object value) { co_return value; }

// Adds `by` times `step` to self._n after one turn of the loop; answers the new value.
Coro bump(py::object self, py::object by, long step) {
  co_await bridge::py_cache().asyncio.attr("sleep")(0);
  py::object n = py::object(self.attr("_n")) + by * py::int_(step);
  self.attr("_n") = n;
  co_return n;
}

Coro await_value(py::object awaitable) {
  py::object result = co_await awaitable;
  co_return result;
}

// Awaits `awaitable` while its frame holds `kept`, so a test can watch `kept` go.
Coro await_holding(py::object awaitable, py::object kept) {
  py::object result = co_await std::move(awaitable);
  co_return py::make_tuple(result, kept);
}

Coro await_all(py::list awaitables) {
  py::list results;
  for (py::handle a : awaitables) results.append(co_await a);
  co_return results;
}

Coro raise_value_error(std::string text) {
  throw py::value_error(text);
  co_return py::none();
}

Coro raise_runtime_error(std::string text) {
  throw std::runtime_error(text);
  co_return py::none();
}

Coro catch_from(py::object awaitable) {
  try {
    co_await awaitable;
  } catch (py::error_already_set& e) {
    co_return py::str("caught " + std::string(py::str(e.type().attr("__name__"))) + ": " + bridge::py_str(e.value()));
  }
  co_return py::str("nothing raised");
}

// Sleeps on the loop; records a cancellation seen in this frame, then lets it go on.
struct FrameGuard {
  std::string name;
  ~FrameGuard() { events().append(py::str("unwound " + name)); }
};

Coro sleep_then(double seconds, py::object value) {
  FrameGuard guard{"sleep_then"};
  try {
    co_await bridge::py_cache().asyncio.attr("sleep")(seconds);
  } catch (py::error_already_set& e) {
    if (bridge::is_cancelled(e)) events().append(py::str("cancelled in C++"));
    throw;
  }
  co_return value;
}

Coro inner_add(long a, long b) {
  co_await bridge::py_cache().asyncio.attr("sleep")(0);
  co_return a + b;
}

Coro nested(long a, long b) {
  py::object first = co_await inner_add(a, b);
  py::object second = co_await inner_add(first.cast<long>(), b);
  co_return second;
}

// The bridge's side of `async def execute(self, **kwargs): return SkillResult(success=True,
// message="ok")`, its text a constant as the def's is.
Coro noop_execute(py::object self, py::dict kwargs) {
  static auto* host = new bridge::HostSkillTypes(bridge::HostSkillTypes::import());
  static auto* ok = new py::str("ok");
  co_return host->result({.success = true, .message = *ok});
}

// As noop_execute, its text made at each call.
Coro noop_text_execute(py::object self, py::dict kwargs) {
  static auto* host = new bridge::HostSkillTypes(bridge::HostSkillTypes::import());
  co_return host->ok("ok");
}

Coro echo_execute(py::object self, py::dict kwargs) {
  auto host = bridge::HostSkillTypes::import();
  co_return host.skill_result(py::arg("success") = true, py::arg("data") = kwargs);
}

py::dict run(std::vector<std::string> argv, std::optional<double> timeout, std::string cwd,
             std::map<std::string, std::string> env_set, bool new_session, std::optional<std::string> input) {
  corvane::process::Options o;
  o.argv = std::move(argv);
  if (timeout) o.timeout = std::chrono::milliseconds(static_cast<long long>(*timeout * 1000));
  o.cwd = std::move(cwd);
  o.env_set = std::move(env_set);
  o.new_session = new_session;
  o.input = std::move(input);
  auto r = bridge::run_process(o);
  py::dict d;
  d["started"] = r.started;
  d["error"] = r.error;
  d["exit_code"] = r.exit_code;
  d["signal"] = r.signal;
  d["timed_out"] = r.timed_out;
  d["out"] = py::bytes(r.out);
  d["err"] = py::bytes(r.err);
  return d;
}

}  // namespace

PYBIND11_MODULE(_bridge_probe, m) {
  m.def("immediate", [](py::object v) { return immediate(v).into_python("immediate"); });
  m.def("await_value", [](py::object a) { return await_value(a).into_python("await_value"); });
  m.def("await_holding",
        [](py::object a, py::object kept) { return await_holding(a, kept).into_python("await_holding"); });
  m.def("await_all", [](py::list a) { return await_all(a).into_python("await_all"); });
  m.def("raise_value_error", [](std::string t) { return raise_value_error(t).into_python("raise_value_error"); });
  m.def("raise_runtime_error", [](std::string t) { return raise_runtime_error(t).into_python("raise_runtime_error"); });
  m.def("catch_from", [](py::object a) { return catch_from(a).into_python("catch_from"); });
  m.def("sleep_then", [](double s, py::object v) { return sleep_then(s, v).into_python("sleep_then"); });
  m.def("nested", [](long a, long b) { return nested(a, b).into_python("nested"); });
  m.def("events", [] { return events(); });

  m.def("to_json_text", [](py::object v) { return bridge::dumps_indent2(v); });
  m.def("roundtrip", [](py::object v) { return bridge::from_json(bridge::to_json(v)); });
  m.def("float_repr", [](double d) { return corvane::json_text::float_repr(d); });
  m.def("text_length", [](py::str s) { return bridge::text_length(s); });
  m.def("text_prefix", [](py::str s, std::size_t n) { return bridge::text_prefix(s, n); });
  m.def("py_str", [](py::object v) { return bridge::py_str(v); });
  m.def("py_repr", [](py::object v) { return bridge::py_repr(v); });
  m.def("utf8_length", [](std::string s) { return corvane::utf8::length(s); });

  m.def("run", &run, py::arg("argv"), py::arg("timeout") = py::none(), py::arg("cwd") = "",
        py::arg("env_set") = std::map<std::string, std::string>{}, py::arg("new_session") = false,
        py::arg("input") = py::none());

  m.def("make_enum", [](std::string name, std::vector<std::pair<std::string, std::string>> members) {
    return bridge::make_str_enum("_bridge_probe", name, members);
  });
  m.def("make_record", [] {
    py::dict ns;
    ns["total"] = bridge::make_method({"total", "Record.total", {}, [](bridge::Call& c) {
                                         return py::object(
                                             py::int_(c.self.attr("a").cast<long>() + py::len(c.self.attr("items"))));
                                       }});
    ns["build"] = bridge::make_classmethod(
        {"build", "Record.build", bridge::Signature::of({"a"}), [](bridge::Call& c) { return c.self(c.arg(0)); }});
    py::object list_type = py::module_::import("builtins").attr("list");
    return bridge::make_dataclass("_bridge_probe", "Record",
                                  {{"a", py::module_::import("builtins").attr("int"), py::object(), py::object()},
                                   {"items", list_type, py::object(), list_type},
                                   {"label", py::str("str"), py::str("none"), py::object()}},
                                  ns);
  });
  // A native function with the signature of `def name(a, b=2, *, c, d=4, **kw)` (or
  // without **kw): it answers what it bound, so a test can hold its binding and its
  // TypeErrors to those of the same def in Python.
  m.def("signature_probe", [](std::string qualname, bool var_keywords, bool method) {
    bridge::Signature sig;
    sig.params = {bridge::Param::required("a"),
                  bridge::Param::with_default("b", py::int_(2)),
                  {"c", py::object(), true},
                  {"d", py::int_(4), true}};
    sig.var_keywords = var_keywords;
    bridge::CallableSpec spec{"probe", qualname, sig, [](bridge::Call& c) {
                                py::dict out;
                                for (const char* name : {"a", "b", "c", "d"}) out[name] = c.arg(name);
                                out["kw"] = c.kwargs;
                                return py::object(out);
                              }};
    return method ? bridge::make_method(std::move(spec)) : bridge::make_function(std::move(spec));
  });
  // A native callable of any signature: `params` holds (name, keyword_only) or
  // (name, keyword_only, default); "optional" as a default marks one a caller may
  // leave out without a default. `kind` is "function", "method", "classmethod" or
  // "staticmethod". It answers what it bound.
  m.def("callable_of", [](std::string kind, py::list params, std::optional<std::string> var_positional,
                          std::optional<std::string> var_keywords) {
    bridge::Signature sig;
    for (py::handle item : params) {
      py::tuple t = py::reinterpret_borrow<py::tuple>(item);
      bridge::Param p{t[0].cast<std::string>(), py::object(), t[1].cast<bool>()};
      if (t.size() > 2) {
        if (py::isinstance<py::str>(t[2]) && t[2].cast<std::string>() == "optional") {
          p.optional = true;
        } else {
          p.default_value = t[2];
        }
      }
      sig.params.push_back(std::move(p));
    }
    if (var_positional) sig.var_positional = true, sig.var_positional_name = *var_positional;
    if (var_keywords) sig.var_keywords = true, sig.var_keywords_name = *var_keywords;
    bridge::CallableSpec spec{"f", "Holder.f", sig,
                              [](bridge::Call& c) {
                                py::dict out;
                                for (std::size_t i = 0; i < c.params->size(); ++i) {
                                  if (c.args[i]) out[py::str((*c.params)[i].name)] = c.args[i];
                                }
                                return py::object(py::make_tuple(c.self, out, c.extra_args, c.kwargs));
                              },
                              "Answers what it bound."};
    if (kind == "method") return bridge::make_method(std::move(spec));
    if (kind == "classmethod") return bridge::make_classmethod(std::move(spec));
    if (kind == "staticmethod") return bridge::make_staticmethod(std::move(spec));
    return bridge::make_function(std::move(spec));
  });
  m.def("result_of", [](py::dict fields) {
    auto host = bridge::HostSkillTypes::import();
    auto get = [&](const char* k) { return fields.contains(k) ? py::handle(fields[k]) : py::handle(); };
    return host.result({.success = bridge::truthy(fields.attr("get")("success", false)),
                        .message = get("message"),
                        .error = get("error"),
                        .data = get("data"),
                        .files = get("files"),
                        .output = get("output")});
  });
  m.def("ok_and_fail", [](py::bytes utf8) {
    auto host = bridge::HostSkillTypes::import();
    const std::string text = utf8;
    return py::make_tuple(host.ok(text).attr("message"), host.fail(text).attr("error"));
  });
  m.def("define_skills", [](py::module_ target) {
    auto host = bridge::HostSkillTypes::import();
    bridge::SkillSpec noop{.class_name = "NoopSkill",
                           .doc = "Does nothing",
                           .name = "probe-noop",
                           .description = "Answers at once.",
                           .category = "probe",
                           .execute = &noop_execute};
    bridge::define_skill(target, host, noop);
    noop.class_name = "NoopTextSkill";
    noop.execute = &noop_text_execute;
    bridge::define_skill(target, host, noop);
    bridge::define_skill(target, {.class_name = "EchoSkill",
                                  .doc = "Echoes its keywords",
                                  .name = "probe-echo",
                                  .description = "Echo.",
                                  .category = "probe",
                                  .params = {bridge::param::text("text", "What to echo"),
                                             bridge::param::integer("count", "How often").optional(1)},
                                  .flags = bridge::SkillFlags::dangerous | bridge::SkillFlags::keywords_only,
                                  .execute = &echo_execute});
    // Execute's signature derived from what is declared.
    namespace param = bridge::param;
    bridge::define_skill(
        target,
        {.class_name = "DeclaredSkill",
         .doc = "Echoes what it bound",
         .name = "probe-declared",
         .description = "Declared.",
         .category = "probe",
         .params = {param::text("path", "A path"),
                    param::text("mode", "How").optional("fast").choices({"fast", "slow"}),
                    param::integer("limit", "At most").optional(20), param::number("ratio", "Share").optional(0.5),
                    param::boolean("deep", "Recurse").optional(false), param::object("extra", "Anything").optional(),
                    param::text("name", "Called").execute_default(""),
                    param::text("note", "Kept in the dict").optional("").in_kwargs()},
         .flags = bridge::SkillFlags::agent_path,
         .execute = &echo_execute});
  });
  m.def("log", [](std::string name, std::string level, std::string text) {
    auto logger = bridge::Logger::get(name);
    if (level == "debug")
      logger.debug(text);
    else if (level == "info")
      logger.info(text);
    else if (level == "warning")
      logger.warning(text);
    else
      logger.error(text);
  });
  // A line as the hot paths log it: the level asked first, the text made after.
  m.def("log_checked", [](std::string name, std::string level, std::string text) {
    auto l = bridge::Logger::standard(name);
    if (level == "debug") {
      if (l.debug_enabled()) l.debug_checked(text);
    } else if (l.info_enabled()) {
      l.info_checked(text);
    }
  });
  m.def("define_class", [](py::module_ target, long step) {
    bridge::ClassSpec spec;
    spec.name = "Counter";
    spec.doc = "A number kept in an attribute.";
    spec.attributes = {{"kind", py::str("probe")}};
    spec.methods.push_back(
        bridge::plain_method("__init__", {{bridge::Param::with_default("start", py::int_(0))}}, [](bridge::Call& c) {
          c.self.attr("_n") = c.arg(0);
          return py::object(py::none());
        }));
    spec.methods.push_back(bridge::coroutine_method("bump", bridge::Signature::of({"by"}), [step](bridge::Call c) {
      return bump(c.self, py::reinterpret_borrow<py::object>(c.arg(0)), step);
    }));
    spec.methods.push_back(bridge::static_method("twice", bridge::Signature::of({"x"}),
                                                 [](bridge::Call& c) { return py::object(c.arg(0) * py::int_(2)); }));
    spec.properties.push_back({"n", [](bridge::Call& c) { return py::object(c.arg(0).attr("_n")); },
                               [](bridge::Call& c) {
                                 c.arg(0).attr("_n") = py::int_(py::reinterpret_borrow<py::object>(c.arg(1)));
                                 return py::object(py::none());
                               }});
    spec.properties.push_back(
        {"doubled", [](bridge::Call& c) { return py::object(py::object(c.arg(0).attr("_n")) * py::int_(2)); }, {}});
    return bridge::define_class(target, spec);
  });
  m.def("float_of", [](py::handle v) { return bridge::float_of(v); });
  m.def("real_of", [](py::handle v) { return bridge::real_of(v); });
  m.def("number_or", [](py::handle v, double fallback) { return bridge::number_or(v, fallback); });
  m.def("index_of", [](py::handle v) { return bridge::index_of(v); });
  m.def("index_within", [](py::handle v, std::int64_t low, std::int64_t high) {
    auto n = bridge::index_within(v, low, high);
    return n ? py::object(py::int_(*n)) : py::object(py::none());
  });
  m.def("less", [](py::handle a, py::handle b) { return bridge::compare(a, bridge::Compare::less, b); });
  m.def("index_clamped", [](py::handle v) { return bridge::index_clamped(v); });
  m.def("index_object", [](py::handle v) { return bridge::index_object(v); });
  m.def("whole_as_real", [](py::handle v) { return bridge::whole_as_real(v); });
  // The readers' options, a big integer shown as its digits in a text.
  m.def("to_json_as_held", [](py::handle v) {
    static constexpr bridge::ToJsonOptions as_held{
        .keep_surrogates = true, .keys_as_str = true, .big_integer = [](std::string_view digits) {
          return bridge::Json("big:" + std::string(digits));
        }};
    return py::bytes(corvane::json_text::dumps(bridge::to_json(v, as_held), {-1, false}));
  });
}
