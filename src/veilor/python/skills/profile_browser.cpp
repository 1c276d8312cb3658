// What the skill files share: the profile parameter, defining a skill, and lending
// the profile's browser for one operation.

#include <exception>

#include "bridge/call.hpp"
#include "bridge/convert.hpp"
#include "bridge/text.hpp"
#include "veilor/python/skills/skills.hpp"

namespace corvane::veilor::skills {

ParamSpec profile_parameter() { return param::text("profile", "Profile Name").optional("default"); }

void define(py::module_& module, SkillDecl decl) {
  decl.category = "veilor";
  bridge::define_skill(module, decl);
}

py::object pool_failure(py::handle error) { return host().result({.success = false, .error = error}); }

bridge::Coro lend(py::object profile, py::object agent, Operation operation) {
  Taken taken = unpack(co_await take_browser(profile, agent));
  if (truthy(taken.error)) co_return pool_failure(taken.error);
  py::object result;
  std::exception_ptr failure;
  try {
    result = co_await operation(taken.browser);
  } catch (const std::exception&) {
    failure = std::current_exception();  // KeyboardInterrupt too: it leaves after the release
  }
  co_await give_back(taken.browser, agent);
  if (failure) std::rethrow_exception(failure);
  co_return result;
}

Lending lending(const py::dict& args) {
  py::object profile = args["profile"];
  if (PyObject_Hash(profile.ptr()) == -1) throw py::error_already_set();
  return {profile, pool::agent_path_of(args["_agent_path"])};
}

bridge::Coro lend_for(const py::dict& args, Operation operation) {
  Lending l = lending(args);
  return lend(std::move(l.profile), std::move(l.agent), std::move(operation));
}

py::object call_method(const py::object& target, const char* name) {
  PyObject* r = PyObject_CallMethod(target.ptr(), name, nullptr);
  if (r == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(r);
}

py::object call_method(const py::object& target, const char* name, const py::object& arg) {
  py::object method = target.attr(name);
  PyObject* r = PyObject_CallOneArg(method.ptr(), arg.ptr());
  if (r == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(r);
}

py::object json_text(py::handle value) { return bridge::text(bridge::dumps_indent2(value)); }

py::object count_of(py::handle sized) { return py::int_(py::len(sized)); }

}  // namespace corvane::veilor::skills
