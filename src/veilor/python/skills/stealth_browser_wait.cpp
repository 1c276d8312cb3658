// The waiting skills, "stealth-browser-wait-manual" (for a person) and
// "stealth-browser-wait" (for an element), each declared next to its body; both hold
// the profile's browser for the whole wait.

#include <exception>

#include "bridge/numbers.hpp"
#include "bridge/call.hpp"
#include "veilor/python/skills/skills.hpp"

namespace corvane::veilor::skills {

namespace {

py::object seconds(py::handle value) { return py::float_(bridge::float_of(value)); }

enum class Wait { manual, element };

bridge::Coro wait_body(Wait kind, py::object first, py::object timeout, py::object profile, py::object agent) {
  Taken taken = unpack(co_await take_browser(profile, agent));
  if (truthy(taken.error)) co_return host().result({.success = false, .error = taken.error});
  py::object browser = taken.browser;
  py::object result;
  std::exception_ptr failure;
  try {
    if (kind == Wait::manual) {
      static const bridge::Keywords keywords{"reason", "timeout"};
      result = co_await keywords.call(browser.attr("wait_for_manual"), first, seconds(timeout));
    } else {
      result = co_await browser.attr("wait_for")(first, py::arg("timeout") = seconds(timeout));
    }
  } catch (const std::exception&) {
    failure = std::current_exception();  // KeyboardInterrupt too: it leaves after the release
  }
  co_await give_back(browser, agent);
  if (failure) std::rethrow_exception(failure);
  co_return result;
}

// The waiting skills' edge: the profile must be able to name a pool key.
bridge::Coro wait_skill(Wait kind, const py::dict& args, const char* first) {
  py::object profile = args["profile"];
  if (PyObject_Hash(profile.ptr()) == -1) throw py::error_already_set();
  return wait_body(kind, args[first], args["timeout"], std::move(profile), agent_path_of(args["_agent_path"]));
}

bridge::Coro wait_manual_execute(py::object self, py::dict args) { return wait_skill(Wait::manual, args, "reason"); }

}  // namespace

void install_wait_manual(py::module_& module) {
  define(
      module,
      {.class_name = "StealthBrowserWaitManualSkill",
       .doc = "Wait for manual user operation（Validationcode/2FA）",
       .name = "stealth-browser-wait-manual",
       .description =
           "Wait for manual user operation — Encounter captcha/shortMessageValidation/2FA "
           "etc.Requiresmanual intervention'sScenarioHourcalluse。PauseautomationFlow，WaituseuserVia VNC or Web "
           "Control PanelmanualCompleteOperation。DetectAuto recovery after URL change。",
       .params = {param::text("reason", "WaitReason（if: Validationcode/shortMessageValidation/2FA）")
                      .optional("Validationcode"),
                  param::integer("timeout", "Maximum wait seconds（Default 300）").optional(300), profile_parameter()},
       .flags = SkillFlags::agent_path,
       .execute = guarded<wait_manual_execute>});
}

namespace {

bridge::Coro wait_execute(py::object self, py::dict args) { return wait_skill(Wait::element, args, "selector"); }

}  // namespace

void install_wait(py::module_& module) {
  define(module,
         {.class_name = "StealthBrowserWaitSkill",
          .doc = "Wait for element to appear",
          .name = "stealth-browser-wait",
          .description = "Anti-detection browserWait — WaitPageElementoccurred",
          .params = {param::text("selector", "ElementSelector"),
                     param::integer("timeout", "Timeout in seconds（Default 10）").optional(10), profile_parameter()},
          .flags = SkillFlags::agent_path,
          .execute = guarded<wait_execute>});
}

}  // namespace corvane::veilor::skills
