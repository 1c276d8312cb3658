// aiskills.stubmark: what is left of the former desktop-automation skills. The module
// holds only its description, which tells agents what replaced them; it imports
// nothing, so loading it can never fail for want of a dependency.

#include "bridge/python.hpp"

namespace {

constexpr const char* module_doc =
    "\n"
    "aiskills/stubmark.py - Unified automation skill（Stub）\n"
    "====================================================\n"
    "[v2.5] This module has been simplified to a stub。Original AutoActionSkill / AutoRunSkill\n"
    "depended on pyautogui + VLM coordinate positioning, which is unreliable in remote environments, and have been removed。\n"
    "\n"
    "Removed skills:\n"
    "  - AutoActionSkill (auto-action): single-step operation, depends on pyautogui + VLM coordinates\n"
    "  - AutoRunSkill (auto-run): automatic loop, same dependencies\n"
    "\n"
    "For automated operations，Please use:\n"
    "  - stealth-browser-* (start/navigate/click/fill ...) Reliable browser automation\n"
    "  - screenshot + window-list + window-focus For diagnosis and status check\n";

}  // namespace

PYBIND11_MODULE(stubmark, m) { m.doc() = module_doc; }
