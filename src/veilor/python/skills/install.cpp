// The twenty-two skills in the order the module defines them: the fourteen browser
// skills, then the eight site and profile skills.

#include "veilor/python/skills/skills.hpp"

namespace corvane::veilor::skills {

void install_all(py::module_& module) {
  for (auto install :
       {install_start,          install_navigate,      install_click,       install_fill,        install_type,
        install_press_key,      install_screenshot,    install_eval,        install_content,     install_cookies,
        install_close,          install_wait_manual,   install_wait,        install_wait_status, install_site_list,
        install_site_show,      install_site_add,      install_site_remove, install_site_init,   install_profile_list,
        install_profile_create, install_profile_delete}) {
    install(module);
  }
}

}  // namespace corvane::veilor::skills
