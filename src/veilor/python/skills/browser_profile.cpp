// The browser profile skills ("browser-profile-list", "-create", "-delete"), each
// declared next to its body: thin calls into the host's core.browser_profile.

#include "bridge/cache.hpp"
#include "bridge/call.hpp"
#include "veilor/python/skills/profile_folder.hpp"
#include "veilor/python/skills/skills.hpp"

namespace corvane::veilor::skills {

namespace {

py::object profile_manager() {
  return py::module_::import("core.browser_profile").attr("get_browser_profile_manager")();
}

}  // namespace

namespace {

bridge::Coro profile_list_body() {
  py::object manager = profile_manager();
  py::object profiles = manager.attr("list_profiles")();
  py::object presets = manager.attr("get_preset_names")();
  py::list uninitialized;
  for (py::handle preset : presets) {
    bool found = false;
    for (py::handle profile : profiles) {
      if (py::object(profile[py::str("name")]).equal(preset)) {
        found = true;
        break;
      }
    }
    if (!found) uninitialized.append(preset);
  }
  py::object size = bridge::py_cache().builtin_round(manager.attr("get_total_size_mb")(), 2);
  py::dict data;
  data["profiles"] = profiles;
  data["available_presets"] = presets;
  data["uninitialized_presets"] = uninitialized;
  data["total_size_mb"] = size;
  co_return host().result({.success = true,
                           .message = join({text("total "), count_of(profiles), text(" profile(s)")}),
                           .data = data,
                           .output = json_text(data)});
}

bridge::Coro profile_list_execute(py::object self, py::dict args) { return profile_list_body(); }

}  // namespace

void install_profile_list(py::module_& module) {
  define(module, {.class_name = "BrowserProfileListSkill",
                  .doc = "ColumnList all browser profiles",
                  .name = "browser-profile-list",
                  .description = "ColumnList all browser profiles — ShowCreated'sWebsite Profile anditsStatus",
                  .execute = guarded<profile_list_execute>});
}

namespace {

bridge::Coro profile_create_body(py::object name, py::object display_name, py::object login_url) {
  static const bridge::Keywords keywords{"name", "display_name", "login_url"};
  py::object manager = profile_manager();
  make_profile_folder(manager, name);
  py::object profile = keywords.call(manager.attr("create_profile"), name, display_name, login_url);
  co_return host().result(
      {.success = true, .message = join({text("Profile created: "), name}), .data = profile.attr("to_dict")()});
}

bridge::Coro profile_create_execute(py::object self, py::dict args) {
  return profile_create_body(args["name"], args["display_name"], args["login_url"]);
}

}  // namespace

void install_profile_create(py::module_& module) {
  define(module,
         {.class_name = "BrowserProfileCreateSkill",
          .doc = "CreateBrowser Profile",
          .name = "browser-profile-create",
          .description =
              "CreateBrowser Profile — ForWebsiteCreateIndependent'sBrowser Profile，everyprofile(s) hasIndependent's "
              "Cookie andLoginStatus。",
          .params = {param::text("name", "Profile Name"), param::text("display_name", "Display name").optional(""),
                     param::text("login_url", "Loginpage URL").optional("")},
          .execute = guarded<profile_create_execute>});
}

namespace {

bridge::Coro profile_delete_body(py::object name) {
  if (truthy(profile_manager().attr("delete_profile")(name))) {
    co_return host().result({.success = true, .message = join({text("Profile deleted: "), name})});
  }
  co_return host().result({.success = false, .error = join({text("Deletion failed: "), name})});
}

bridge::Coro profile_delete_execute(py::object self, py::dict args) { return profile_delete_body(args["name"]); }

}  // namespace

void install_profile_delete(py::module_& module) {
  define(module, {.class_name = "BrowserProfileDeleteSkill",
                  .doc = "DeleteBrowser Profile",
                  .name = "browser-profile-delete",
                  .description =
                      "DeleteBrowser Profile — DeleteSpecifyWebsite's Profile（PackageInclude Cookie anduseuserData）",
                  .params = {param::text("name", "Profile Name")},
                  .execute = guarded<profile_delete_execute>});
}

}  // namespace corvane::veilor::skills
