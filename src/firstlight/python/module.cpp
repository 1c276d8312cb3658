// scripts.firstlight: creates or updates the platform's default agent and its
// configuration assistant in one run, by hand (./corvane run-script firstlight). It
// drives the host's web API server object directly: no request, no server, no loop.

#include "bridge/cache.hpp"
#include "bridge/callable.hpp"
#include "bridge/convert.hpp"
#include "bridge/hostclass.hpp"
#include "bridge/module_file.hpp"
#include "bridge/module_state.hpp"
#include "bridge/text.hpp"

namespace {

namespace bridge = corvane::bridge;
using bridge::Signature;

struct State {
  py::module_ module;  // its APIServer and get_config are read at each call
};

py::module_& module() { return bridge::ModuleState<State>::get().module; }

void say(py::handle text, bool to_stderr = false) {
  // Both read at each call: the host may replace print and sys.stderr.
  py::object builtin_print = bridge::py_cache().builtins.attr("print");
  if (to_stderr) {
    builtin_print(text, py::arg("file") = bridge::py_cache().sys.attr("stderr"));
  } else {
    builtin_print(text);
  }
}

// Whether a set-up call said it failed: False, or a map whose "success" is false.
// Anything else (None, the agent, a true map) is taken as done.
bool reports_failure(py::handle result) {
  if (result.is(py::bool_(false))) return true;
  if (!py::isinstance<py::dict>(result)) return false;
  py::dict map = py::reinterpret_borrow<py::dict>(result);
  return map.contains("success") && !bridge::truthy(map["success"]);
}

// Ends the run with the step's failure on stderr and exit status 1.
void check_step(py::handle result, const char* what) {
  if (!reports_failure(result)) return;
  py::object line = bridge::join({py::str("[-] "), py::str(what), py::str(" failed")});
  if (py::isinstance<py::dict>(result) && py::reinterpret_borrow<py::dict>(result).contains("error")) {
    line = bridge::join({line, py::str(": "), result["error"]});
  }
  say(line, true);
  PyErr_SetObject(PyExc_SystemExit, py::int_(1).ptr());
  throw py::error_already_set();
}

py::object main_body() {
  say(py::str("[*] Manually creating/updating system configuration assistant..."));
  py::object core = module().attr("MockCore")();
  py::object server = module().attr("APIServer")(core);
  check_step(server.attr("_ensure_default_agent")(), "default agent creation/update");
  check_step(server.attr("_ensure_config_helper")(), "configuration assistant creation/update");
  say(bridge::text("[+] configuration assistant created/updated！"));
  py::object data_dir = core.attr("config_mgr").attr("data_dir");
  say(bridge::join({py::str("[i] data directory: "), data_dir}));
  say(bridge::join({py::str("[i] agent directory: "), data_dir / py::str("agents")}));
  return py::none();
}

bridge::ClassSpec mock_core() {
  bridge::ClassSpec spec;
  spec.name = "MockCore";
  spec.doc = "The three attributes of the application core that the web API server reads.";
  spec.methods.push_back(bridge::plain_method("__init__", Signature{}, [](bridge::Call& call) {
    call.self.attr("config_mgr") = module().attr("get_config")();
    call.self.attr("llm") = py::none();
    call.self.attr("executor") = py::none();
    return py::object(py::none());
  }));
  return spec;
}

}  // namespace

PYBIND11_MODULE(firstlight, m) {
  m.doc() =
      "Set-up script: creates or updates the default agent and the system "
      "configuration assistant through the host's web API server.";
  bridge::ModuleState<State>::create(m);
  // The project root holds the scripts package; the host's modules live there.
  py::object root = bridge::module_file().attr("resolve")().attr("parent").attr("parent");
  m.attr("root") = root;
  bridge::py_cache().sys.attr("path").attr("append")(py::str(root));
  m.attr("APIServer") = py::module_::import("web.api_server").attr("APIServer");
  m.attr("get_config") = py::module_::import("config").attr("get_config");
  bridge::define_class(m, mock_core());
  m.attr("main") =
      bridge::make_function({"main", "main", Signature{}, [](bridge::Call&) { return main_body(); },
                             "Create or update the default agent and the configuration assistant, then say where "
                             "their data is kept."});
}
