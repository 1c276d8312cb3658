// The site registry and browser profile skills: thin calls into the host's
// core.site_registry and core.browser_profile, fetched afresh at each call. Only the
// site-add skill catches anything: the registry's refusal, a ValueError.

#include "bridge/call.hpp"
#include "bridge/convert.hpp"
#include "veilor/pool/pool.hpp"
#include "veilor/pool/skills.hpp"

namespace corvane::veilor::pool {
namespace {

py::object registry() {
  return py::module_::import("core.site_registry").attr("get_site_registry")();
}

py::object profile_manager() {
  return py::module_::import("core.browser_profile").attr("get_browser_profile_manager")();
}

// json.dumps(value, indent=2, ensure_ascii=False), by the interpreter's own json.
py::object json_text(py::handle value) {
  return py::module_::import("json").attr("dumps")(value, py::arg("indent") = 2,
                                                   py::arg("ensure_ascii") = false);
}

py::object count_of(py::handle sized) { return py::int_(py::len(sized)); }

bridge::Coro site_list_body(py::object category) {
  py::object reg = registry();
  static const bridge::Keywords by_category{"category"};
  py::object sites = by_category.call(reg.attr("list_sites"), category);
  py::object summary = reg.attr("to_summary")();
  py::object message = join({text("total "), count_of(sites), text(" website(s)")});
  if (truthy(category)) message = join({message, text(" (Category: "), category, text(")")});
  py::dict rest;
  for (py::handle key : summary) {
    if (!key.equal(py::str("sites"))) rest[key] = summary[key];
  }
  py::dict data;
  data["sites"] = sites;
  data["summary"] = rest;
  co_return host().result({.success = true, .message = message, .data = data, .output = json_text(sites)});
}

bridge::Coro site_show_body(py::object name) {
  py::object site = registry().attr("get_site")(name);
  if (!truthy(site)) co_return host().result({.success = false, .error = join({text("WebsiteDoes not exist: "), name})});
  py::object display = site.attr("get")("display_name", name);
  co_return host().result(
      {.success = true, .message = join({text("Website: "), display}), .data = site, .output = json_text(site)});
}

bridge::Coro site_add_body(py::object name, py::object display_name, py::object login_url,
                           py::object home_url, py::object category) {
  py::dict site;
  site["name"] = name;
  site["display_name"] = truthy(display_name) ? display_name : name;
  site["login_url"] = login_url;
  site["home_url"] = home_url;
  site["category"] = category;
  py::object added;
  try {
    added = registry().attr("add_site")(site);
  } catch (py::error_already_set& e) {
    if (!e.matches(PyExc_ValueError)) throw;
    co_return host().result({.success = false, .error = str_of(e.value())});
  }
  co_return host().result({.success = true, .message = join({text("alreadyaddWebsite: "), name}), .data = added});
}

bridge::Coro site_remove_body(py::object name) {
  if (truthy(registry().attr("remove_site")(name))) {
    co_return host().result({.success = true, .message = join({text("DeletedWebsite: "), name})});
  }
  co_return host().result(
      {.success = false,
       .error = join({text("Deletion failed: "), name, text("（Built-in websites cannot be deleted, or website does not exist)")})});
}

bridge::Coro site_init_body() {
  py::object initialized = registry().attr("init_profiles")();
  py::object count = count_of(initialized);
  py::dict data;
  data["initialized"] = initialized;
  data["count"] = count;
  co_return host().result(
      {.success = true, .message = join({text("alreadyInitialization "), count, text(" website profile(s)")}), .data = data});
}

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
  py::object size = state().round(manager.attr("get_total_size_mb")(), 2);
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

bridge::Coro profile_create_body(py::object name, py::object display_name, py::object login_url) {
  static const bridge::Keywords keywords{"name", "display_name", "login_url"};
  py::object profile = keywords.call(profile_manager().attr("create_profile"), name, display_name,
                                     login_url);
  co_return host().result(
      {.success = true, .message = join({text("Profile created: "), name}), .data = profile.attr("to_dict")()});
}

bridge::Coro profile_delete_body(py::object name) {
  if (truthy(profile_manager().attr("delete_profile")(name))) {
    co_return host().result({.success = true, .message = join({text("Profile deleted: "), name})});
  }
  co_return host().result({.success = false, .error = join({text("Deletion failed: "), name})});
}

}  // namespace

bridge::Coro site_list_execute(py::object self, py::dict args) { return site_list_body(args["category"]); }

bridge::Coro site_show_execute(py::object self, py::dict args) { return site_show_body(args["name"]); }

bridge::Coro site_add_execute(py::object self, py::dict args) {
  return site_add_body(args["name"], args["display_name"], args["login_url"], args["home_url"], args["category"]);
}

bridge::Coro site_remove_execute(py::object self, py::dict args) { return site_remove_body(args["name"]); }

bridge::Coro site_init_execute(py::object self, py::dict args) { return site_init_body(); }

bridge::Coro profile_list_execute(py::object self, py::dict args) { return profile_list_body(); }

bridge::Coro profile_create_execute(py::object self, py::dict args) {
  return profile_create_body(args["name"], args["display_name"], args["login_url"]);
}

bridge::Coro profile_delete_execute(py::object self, py::dict args) { return profile_delete_body(args["name"]); }

}  // namespace corvane::veilor::pool
