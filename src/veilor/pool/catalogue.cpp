// The twenty-two skill declarations: the fourteen browser skills, then the eight site
// and profile skills, in the order the module defines them. Names, descriptions and
// parameter texts are what the host shows to the model, so they stand exactly.

#include "veilor/pool/pool.hpp"
#include "veilor/pool/skills.hpp"

namespace corvane::veilor::pool {
namespace {

using bridge::ParamSpec;
using bridge::SkillSpec;

ParamSpec required_string(const char* name, const char* description) {
  return {name, "string", description, true, std::nullopt, std::nullopt};
}

ParamSpec optional(const char* name, const char* type, const char* description, py::object fallback) {
  return {name, type, description, false, std::move(fallback), std::nullopt};
}

ParamSpec optional_string(const char* name, const char* description, const char* fallback) {
  return optional(name, "string", description, py::str(fallback));
}

ParamSpec profile_parameter() { return optional_string("profile", "Profile Name", "default"); }

// Skills that act for an agent take `_agent_path` after their declared parameters.
void define(py::module_& module, SkillSpec spec, bool takes_agent_path) {
  spec.category = "veilor";
  std::vector<bridge::Param> extra;
  if (takes_agent_path) extra.push_back(bridge::Param::with_default("_agent_path", py::str("")));
  spec.execute_signature = bridge::declared_signature(spec.parameters, std::move(extra));
  bridge::define_skill(module, host(), spec);
}

}  // namespace

void install_browser_skills(py::module_& module) {
  {
    SkillSpec s;
    s.class_name = "StealthBrowserStartSkill";
    s.doc = "StartAnti-detection browser";
    s.name = "stealth-browser-start";
    s.description =
        "StartAnti-detection browser — Use DrissionPage to start Chromium browser with "
        "anti-detection，suitableMergeRequiresLogin'sWebsiteOperation。everywebsite(s)useuseIndependent "
        "Profile，LoginStatusauto-maintain。Using site-manage list ViewthehascanuseWebsite。";
    s.parameters = {
        optional_string("profile", "Profile Name（Using site-manage list ViewcanuseWebsite）", "default"),
        optional("headless", "boolean", "Whether headless mode（LoginScenarioSuggestion false，Default false）",
                 py::bool_(false)),
        optional("use_system_profile", "boolean",
                 "Using system Chrome profile (preserving all login status and cookies). If system "
                 "Chrome is running, need to close first。",
                 py::bool_(false)),
    };
    // `dangerous` follows `parameters` in the class body.
    s.extra_attributes = {{"dangerous", py::bool_(false)}};
    s.execute = guarded<start_execute>;
    define(module, std::move(s), true);
  }
  {
    SkillSpec s;
    s.class_name = "StealthBrowserNavigateSkill";
    s.doc = "Anti-detection browserNavigation";
    s.name = "stealth-browser-navigate";
    s.description = "Anti-detection browserNavigation — Navigate to specified URL";
    s.parameters = {required_string("url", "goal URL"), profile_parameter()};
    s.execute = guarded<navigate_execute>;
    define(module, std::move(s), true);
  }
  {
    SkillSpec s;
    s.class_name = "StealthBrowserClickSkill";
    s.doc = "Anti-detection browserClick";
    s.name = "stealth-browser-click";
    s.description = "Anti-detection browserClick — Click page element（Supports CSS Selector、TextMatchetc.）";
    s.parameters = {required_string("selector", "ElementSelector (CSS/Text/XPath)"), profile_parameter()};
    s.execute = guarded<click_execute>;
    define(module, std::move(s), true);
  }
  {
    SkillSpec s;
    s.class_name = "StealthBrowserFillSkill";
    s.doc = "Anti-detection browserFill in";
    s.name = "stealth-browser-fill";
    s.description = "Anti-detection browserFill in — Fill input box（Supports CSS SelectorLocate）";
    s.parameters = {
        required_string("selector", "InputframeSelector"),
        required_string("value", "needInput'sText"),
        optional("clear", "boolean", "iswhetherfirstClear", py::bool_(true)),
        profile_parameter(),
    };
    s.execute = guarded<fill_execute>;
    define(module, std::move(s), true);
  }
  {
    SkillSpec s;
    s.class_name = "StealthBrowserTypeSkill";
    s.doc = "Anti-detection browserKeyboardInput";
    s.name = "stealth-browser-type";
    s.description =
        "Anti-detection browserKeyboardInput — Simulate real keyboard inputTexttoPageElement。Using "
        "execCommand('insertText') trigger real InputEvent，suitableFor React/Vue Framework's "
        "contenteditable Region（if x.com Post box, Weibo, etc..）。with stealth-browser-fill Different, "
        "fill only sets value property，Invalid for modern frontend frameworks。ifresult selector "
        "Forempty，thenInputtowhenfrontalreadyFocus'sElement。";
    s.parameters = {
        required_string("text", "needInput'sText"),
        optional_string("selector", "InputframeSelector（CSS/Text）。ForemptythenInputtowhenfrontFocusElement", ""),
        optional("clear", "boolean", "iswhetherfirstClearPresenthascontent", py::bool_(true)),
        optional("delay_ms", "integer", "Character-by-character input interval in milliseconds（0=input all at once）",
                 py::int_(0)),
        profile_parameter(),
    };
    s.execute = guarded<type_execute>;
    define(module, std::move(s), true);
  }
  {
    SkillSpec s;
    s.class_name = "StealthBrowserPressKeySkill";
    s.doc = "Anti-detection browserKey press";
    s.name = "stealth-browser-press-key";
    s.description =
        "Anti-detection browserKey press — SimulatePress keyboard key。Supports Enter、Tab、Escape、Backspace "
        "etc.Key press，and combination keys like Ctrl+A、Ctrl+C、Ctrl+V、Ctrl+Z。ForCommitTablesingle、switch "
        "focusetc.Operation。";
    s.parameters = {
        required_string("key", "Key pressName（if Enter, Tab, Ctrl+A, Shift+Tab）"),
        optional_string("selector", "Focus this element first before key press（Optional）", ""),
        profile_parameter(),
    };
    s.execute = guarded<press_key_execute>;
    define(module, std::move(s), true);
  }
  {
    SkillSpec s;
    s.class_name = "StealthBrowserScreenshotSkill";
    s.doc = "Anti-detection browserScreenshot";
    s.name = "stealth-browser-screenshot";
    s.description = "Anti-detection browserScreenshot — CapturewhenfrontPage screenshotandReturnFile path";
    s.parameters = {optional_string("save_path", "SavePath（empty=auto）", ""), profile_parameter()};
    s.execute = guarded<screenshot_execute>;
    define(module, std::move(s), true);
  }
  {
    SkillSpec s;
    s.class_name = "StealthBrowserEvalSkill";
    s.doc = "Anti-detection browserExecute JS";
    s.name = "stealth-browser-eval";
    s.description = "Anti-detection browserExecute JavaScript — inPageinExecuteCustom JS Code";
    s.parameters = {required_string("script", "JavaScript Code"), profile_parameter()};
    s.execute = guarded<eval_execute>;
    define(module, std::move(s), true);
  }
  {
    SkillSpec s;
    s.class_name = "StealthBrowserGetContentSkill";
    s.doc = "Anti-detection browserFetchcontent";
    s.name = "stealth-browser-content";
    s.description =
        "Anti-detection browserFetchPagecontent — FetchwhenfrontPage'sTextcontent（ForReadEmail/PostZietc.）";
    s.parameters = {profile_parameter()};
    s.execute = guarded<content_execute>;
    define(module, std::move(s), true);
  }
  {
    SkillSpec s;
    s.class_name = "StealthBrowserCookieSkill";
    s.doc = "Anti-detection browser Cookie management";
    s.name = "stealth-browser-cookies";
    s.description =
        "Anti-detection browser Cookie management — Save/Load/Fetch/Clear Cookie。save=SavewhenfrontCookietoProfile, "
        "load=Load cookies from profile, get=FetchwhenfrontCookieList, clear=ClearCookie";
    ParamSpec action = required_string("action", "Operation: save/load/get/clear");
    action.enum_values = std::vector<std::string>{"save", "load", "get", "clear"};
    s.parameters = {action, profile_parameter()};
    s.execute = guarded<cookies_execute>;
    define(module, std::move(s), true);
  }
  {
    SkillSpec s;
    s.class_name = "StealthBrowserCloseSkill";
    s.doc = "CloseAnti-detection browser";
    s.name = "stealth-browser-close";
    s.description = "CloseAnti-detection browser — CloseSpecify Profile 'sBrowserInstance";
    s.parameters = {optional_string("profile", "Profile Name（empty=Closethehas）", "")};
    s.execute = guarded<close_execute>;
    define(module, std::move(s), false);
  }
  {
    SkillSpec s;
    s.class_name = "StealthBrowserWaitManualSkill";
    s.doc = "Wait for manual user operation（Validationcode/2FA）";
    s.name = "stealth-browser-wait-manual";
    s.description =
        "Wait for manual user operation — Encounter captcha/shortMessageValidation/2FA "
        "etc.Requiresmanual intervention'sScenarioHourcalluse。PauseautomationFlow，WaituseuserVia VNC or Web "
        "Control PanelmanualCompleteOperation。DetectAuto recovery after URL change。";
    s.parameters = {
        optional_string("reason", "WaitReason（if: Validationcode/shortMessageValidation/2FA）", "Validationcode"),
        optional("timeout", "integer", "Maximum wait seconds（Default 300）", py::int_(300)),
        profile_parameter(),
    };
    s.execute = guarded<wait_manual_execute>;
    define(module, std::move(s), true);
  }
  {
    SkillSpec s;
    s.class_name = "StealthBrowserWaitSkill";
    s.doc = "Wait for element to appear";
    s.name = "stealth-browser-wait";
    s.description = "Anti-detection browserWait — WaitPageElementoccurred";
    s.parameters = {
        required_string("selector", "ElementSelector"),
        optional("timeout", "integer", "Timeout in seconds（Default 10）", py::int_(10)),
        profile_parameter(),
    };
    s.execute = guarded<wait_execute>;
    define(module, std::move(s), true);
  }
  {
    SkillSpec s;
    s.class_name = "BrowserWaitStatusSkill";
    s.doc = "ViewBrowserLockStatus";
    s.name = "browser-wait-status";
    s.description =
        "ViewBrowserLockStatus — whenBrowserOperation failedHint「BrowserbyOccupied」Hour，Use this tool to see "
        "which agent is using the browser、how long it has been occupied，and estimated wait time。Can also be "
        "used to actively wait for browser idle。";
    s.parameters = {
        optional_string("profile", "Profile Name（empty=Viewthehas）", ""),
        optional("wait", "boolean", "iswhetherWaitBrowserIdle（mostmanyWait 120 seconds）", py::bool_(false)),
        optional("wait_timeout", "integer", "Maximum wait seconds（Default 120）", py::int_(120)),
    };
    s.execute = guarded<wait_status_execute>;
    define(module, std::move(s), true);
  }
}

void install_site_skills(py::module_& module) {
  {
    SkillSpec s;
    s.class_name = "SiteManageListSkill";
    s.doc = "ColumnList all registered websites";
    s.name = "site-manage-list";
    s.description = "ColumnList all registered websites — ShowWebsiteName、Category、Login URL and Profile Status";
    s.parameters = {optional_string("category", "byCategoryFilter（empty=All）", "")};
    s.execute = guarded<site_list_execute>;
    define(module, std::move(s), false);
  }
  {
    SkillSpec s;
    s.class_name = "SiteManageShowSkill";
    s.doc = "ShowWebsiteDetailedConfiguration";
    s.name = "site-manage-show";
    s.description = "ShowWebsiteDetailedConfiguration — ViewWebsite'sLogin URL、canusePageandOperationHint";
    s.parameters = {required_string("name", "WebsiteName")};
    s.execute = guarded<site_show_execute>;
    define(module, std::move(s), false);
  }
  {
    SkillSpec s;
    s.class_name = "SiteManageAddSkill";
    s.doc = "addCustomWebsite";
    s.name = "site-manage-add";
    s.description =
        "addCustomWebsite — FornewWebsiteCreateConfiguration，afterContinuecanuse stealth-open Login。needProvides "
        "name（English identifier）、login_url（Loginpage）and display_name（Display name）。";
    s.parameters = {
        required_string("name", "WebsiteName（English，if my_site）"),
        optional_string("display_name", "Display name", ""),
        optional_string("login_url", "Loginpage URL", ""),
        optional_string("home_url", "Firstpage URL", ""),
        optional_string("category", "Category", "custom"),
    };
    s.execute = guarded<site_add_execute>;
    define(module, std::move(s), false);
  }
  {
    SkillSpec s;
    s.class_name = "SiteManageRemoveSkill";
    s.doc = "DeleteCustomWebsite";
    s.name = "site-manage-remove";
    s.description = "DeleteCustomWebsite（Built-in websites cannot be deleted)";
    s.parameters = {required_string("name", "WebsiteName")};
    s.execute = guarded<site_remove_execute>;
    define(module, std::move(s), false);
  }
  {
    SkillSpec s;
    s.class_name = "SiteManageInitSkill";
    s.doc = "BatchInitializationWebsite Profile";
    s.name = "site-manage-init";
    s.description = "BatchInitializationthehasWebsite'sBrowser Profile（onlyCreateDirectory，notautoLogin）";
    s.execute = guarded<site_init_execute>;
    define(module, std::move(s), false);
  }
  {
    SkillSpec s;
    s.class_name = "BrowserProfileListSkill";
    s.doc = "ColumnList all browser profiles";
    s.name = "browser-profile-list";
    s.description = "ColumnList all browser profiles — ShowCreated'sWebsite Profile anditsStatus";
    s.execute = guarded<profile_list_execute>;
    define(module, std::move(s), false);
  }
  {
    SkillSpec s;
    s.class_name = "BrowserProfileCreateSkill";
    s.doc = "CreateBrowser Profile";
    s.name = "browser-profile-create";
    s.description =
        "CreateBrowser Profile — ForWebsiteCreateIndependent'sBrowser Profile，everyprofile(s) hasIndependent's "
        "Cookie andLoginStatus。";
    s.parameters = {
        required_string("name", "Profile Name"),
        optional_string("display_name", "Display name", ""),
        optional_string("login_url", "Loginpage URL", ""),
    };
    s.execute = guarded<profile_create_execute>;
    define(module, std::move(s), false);
  }
  {
    SkillSpec s;
    s.class_name = "BrowserProfileDeleteSkill";
    s.doc = "DeleteBrowser Profile";
    s.name = "browser-profile-delete";
    s.description = "DeleteBrowser Profile — DeleteSpecifyWebsite's Profile（PackageInclude Cookie anduseuserData）";
    s.parameters = {required_string("name", "Profile Name")};
    s.execute = guarded<profile_delete_execute>;
    define(module, std::move(s), false);
  }
}

}  // namespace corvane::veilor::pool
