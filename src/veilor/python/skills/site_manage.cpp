// The site registry skills ("site-manage-list" ... "site-manage-init"), each declared
// next to its body: thin calls into the host's core.site_registry, fetched afresh at
// each call. Only the site-add skill catches anything: the registry's refusal, a
// ValueError.

#include "bridge/call.hpp"
#include "veilor/python/skills/profile_folder.hpp"
#include "veilor/python/skills/skills.hpp"

namespace corvane::veilor::skills {

namespace {

py::object registry() { return py::module_::import("core.site_registry").attr("get_site_registry")(); }

}  // namespace

namespace {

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

bridge::Coro site_list_execute(py::object self, py::dict args) { return site_list_body(args["category"]); }

}  // namespace

void install_site_list(py::module_& module) {
  define(module,
         {.class_name = "SiteManageListSkill",
          .doc = "ColumnList all registered websites",
          .name = "site-manage-list",
          .description = "ColumnList all registered websites — ShowWebsiteName、Category、Login URL and Profile Status",
          .params = {param::text("category", "byCategoryFilter（empty=All）").optional("")},
          .execute = guarded<site_list_execute>});
}

namespace {

bridge::Coro site_show_body(py::object name) {
  py::object site = registry().attr("get_site")(name);
  if (!truthy(site))
    co_return host().result({.success = false, .error = join({text("WebsiteDoes not exist: "), name})});
  py::object display = site.attr("get")("display_name", name);
  co_return host().result(
      {.success = true, .message = join({text("Website: "), display}), .data = site, .output = json_text(site)});
}

bridge::Coro site_show_execute(py::object self, py::dict args) { return site_show_body(args["name"]); }

}  // namespace

void install_site_show(py::module_& module) {
  define(module,
         {.class_name = "SiteManageShowSkill",
          .doc = "ShowWebsiteDetailedConfiguration",
          .name = "site-manage-show",
          .description = "ShowWebsiteDetailedConfiguration — ViewWebsite'sLogin URL、canusePageandOperationHint",
          .params = {param::text("name", "WebsiteName")},
          .execute = guarded<site_show_execute>});
}

namespace {

bridge::Coro site_add_body(py::object name, py::object display_name, py::object login_url, py::object home_url,
                           py::object category) {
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

bridge::Coro site_add_execute(py::object self, py::dict args) {
  return site_add_body(args["name"], args["display_name"], args["login_url"], args["home_url"], args["category"]);
}

}  // namespace

void install_site_add(py::module_& module) {
  define(
      module,
      {.class_name = "SiteManageAddSkill",
       .doc = "addCustomWebsite",
       .name = "site-manage-add",
       .description =
           "addCustomWebsite — FornewWebsiteCreateConfiguration，afterContinuecanuse stealth-open Login。needProvides "
           "name（English identifier）、login_url（Loginpage）and display_name（Display name）。",
       .params = {param::text("name", "WebsiteName（English，if my_site）"),
                  param::text("display_name", "Display name").optional(""),
                  param::text("login_url", "Loginpage URL").optional(""),
                  param::text("home_url", "Firstpage URL").optional(""),
                  param::text("category", "Category").optional("custom")},
       .execute = guarded<site_add_execute>});
}

namespace {

bridge::Coro site_remove_body(py::object name) {
  if (truthy(registry().attr("remove_site")(name))) {
    co_return host().result({.success = true, .message = join({text("DeletedWebsite: "), name})});
  }
  co_return host().result({.success = false,
                           .error = join({text("Deletion failed: "), name,
                                          text("（Built-in websites cannot be deleted, or website does not exist)")})});
}

bridge::Coro site_remove_execute(py::object self, py::dict args) { return site_remove_body(args["name"]); }

}  // namespace

void install_site_remove(py::module_& module) {
  define(module, {.class_name = "SiteManageRemoveSkill",
                  .doc = "DeleteCustomWebsite",
                  .name = "site-manage-remove",
                  .description = "DeleteCustomWebsite（Built-in websites cannot be deleted)",
                  .params = {param::text("name", "WebsiteName")},
                  .execute = guarded<site_remove_execute>});
}

namespace {

bridge::Coro site_init_body() {
  // The folders the registry is about to make, made private first.
  py::object manager = py::module_::import("core.browser_profile").attr("get_browser_profile_manager")();
  for (py::handle site : registry().attr("list_sites")()) {
    if (!truthy(site[py::str("has_profile")])) make_profile_folder(manager, site[py::str("name")]);
  }
  py::object initialized = registry().attr("init_profiles")();
  py::object count = count_of(initialized);
  py::dict data;
  data["initialized"] = initialized;
  data["count"] = count;
  co_return host().result({.success = true,
                           .message = join({text("alreadyInitialization "), count, text(" website profile(s)")}),
                           .data = data});
}

bridge::Coro site_init_execute(py::object self, py::dict args) { return site_init_body(); }

}  // namespace

void install_site_init(py::module_& module) {
  define(module,
         {.class_name = "SiteManageInitSkill",
          .doc = "BatchInitializationWebsite Profile",
          .name = "site-manage-init",
          .description = "BatchInitializationthehasWebsite'sBrowser Profile（onlyCreateDirectory，notautoLogin）",
          .execute = guarded<site_init_execute>});
}

}  // namespace corvane::veilor::skills
