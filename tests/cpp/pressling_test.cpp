// The keyboard skills' plain C++ core: key combinations as a page gets them, the page
// scripts, and the xdotool route's steps against recorded commands.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "pressling/page_scripts.hpp"
#include "pressling/xdotool_route.hpp"
#include "child_result.hpp"

using namespace corvane;
using namespace corvane::pressling;
using namespace std::chrono_literals;
using Argv = std::vector<std::string>;

// ---- keys in a page ----

struct PageKeyCase {
  const char* key;
  std::vector<std::string> modifiers;
  const char* main_key;
};
class PageKeys : public testing::TestWithParam<PageKeyCase> {};
TEST_P(PageKeys, ModifiersAndTheMainKey) {
  const PageKey k = page_key(GetParam().key);
  EXPECT_EQ(k.modifiers, GetParam().modifiers);
  EXPECT_EQ(k.main_key, GetParam().main_key);
}
INSTANTIATE_TEST_SUITE_P(
    Cases, PageKeys,
    testing::Values(PageKeyCase{"Enter", {}, "Enter"}, PageKeyCase{"ctrl+c", {"Control"}, "c"},
                    PageKeyCase{"Ctrl+C", {"Control"}, "C"}, PageKeyCase{"Ctrl+F9", {"Control"}, "F9"},
                    PageKeyCase{" Ctrl + Shift + Tab ", {"Control", "Shift"}, "Tab"},
                    PageKeyCase{"ctrl", {"Control"}, "Enter"}, PageKeyCase{"a+b", {}, "a"},
                    PageKeyCase{"space", {}, " "}, PageKeyCase{"Cmd+Meta+A", {"Meta", "Meta"}, "A"},
                    PageKeyCase{"Ctrl++", {"Control"}, ""}, PageKeyCase{"   ", {}, ""},
                    PageKeyCase{"Backspace", {}, "Backspace"}, PageKeyCase{"a+shift", {"Shift"}, "a"},
                    PageKeyCase{"F12", {}, "F12"}, PageKeyCase{"\"\\", {}, "\"\\"}));

TEST(PageScripts, KeyScriptCarriesTheKeyAsALiteralAndTheModifierFlags) {
  const std::string plain = key_press_script(page_key("Enter"));
  EXPECT_NE(plain.find("var el = document.activeElement;\nif (!el) el = document.body;\nel.focus();\n"),
            std::string::npos);
  EXPECT_NE(plain.find("{bubbles: true, cancelable: true, key: \"Enter\", code: \"Enter\"}"), std::string::npos);
  EXPECT_EQ(plain.find("mods"), std::string::npos);  // no modifier flags at all
  EXPECT_NE(plain.find("el.dispatchEvent(new KeyboardEvent('keydown', options));\n"
                       "el.dispatchEvent(new KeyboardEvent('keyup', options));"),
            std::string::npos);
  EXPECT_NE(plain.find("return \"PRESSED:\" + \"Enter\";"), std::string::npos);

  const std::string combo = key_press_script(page_key("cmd+meta+ctrl+x"));
  EXPECT_NE(combo.find("var mods = [\"Meta\",\"Meta\",\"Control\"];"), std::string::npos);
  EXPECT_NE(combo.find("options.metaKey = mods.indexOf('Meta') >= 0;"), std::string::npos);

  // A quote, a backslash or a line break cannot end the literal.
  const std::string hostile = key_press_script(page_key("\"); alert(1); (\"\\\n"));
  EXPECT_NE(hostile.find("key: \"\\\"); alert(1); (\\\"\\\\\""), std::string::npos);
}

TEST(PageScripts, TextLiteralsAreAsciiJson) {
  EXPECT_EQ(js_string("a\"b\\c\nd\te"), "\"a\\\"b\\\\c\\nd\\te\"");
  EXPECT_EQ(js_string("\x01\x7f"), "\"\\u0001\\u007f\"");
  EXPECT_EQ(js_string("\xC3\xA9\xE4\xB8\xAD"), "\"\\u00e9\\u4e2d\"");
  EXPECT_EQ(js_string("\xF0\x9F\x98\x80"), "\"\\ud83d\\ude00\"");  // a surrogate pair
  EXPECT_NE(insert_script("x'y").find("\nvar taken = document.execCommand('insertText', false, \"x'y\");\n"),
            std::string::npos);
  EXPECT_EQ(clear_script().substr(clear_script().size() - 7), "return;");
}

TEST(PageScripts, CharactersAreCodePoints) {
  EXPECT_EQ(characters("a\xC3\xA9\xF0\x9F\x98\x80\n"),
            (std::vector<std::string_view>{"a", "\xC3\xA9", "\xF0\x9F\x98\x80", "\n"}));
  EXPECT_TRUE(characters("").empty());
}

TEST(PageScripts, TablesAsWrittenDown) {
  ASSERT_EQ(js_special_keys().size(), 32u);
  EXPECT_EQ(js_special_keys()[19], (std::pair<std::string, std::string>{"space", " "}));
  EXPECT_EQ(js_special_keys().back(), (std::pair<std::string, std::string>{"f12", "F12"}));
  EXPECT_EQ(js_modifier_map().size(), 6u);
}

// ---- the xdotool route ----

namespace {

struct Recorded {
  Argv argv;
  xdotool::EnvChanges env;
  Millis timeout;
};

// Services that record every command and answer from a script of results.
class Fake {
 public:
  bool present = true;
  std::vector<Recorded> runs;
  std::vector<Millis> pauses;
  std::vector<std::string> warnings;
  // What the command whose sub-command is the key answers; a missing key exits 0.
  std::map<std::string, std::function<process::Result()>> answers;

  Services services() {
    Services s;
    s.present = [this] { return present; };
    s.run = [this](const Argv& argv, const xdotool::EnvChanges& env, Millis timeout) {
      runs.push_back({argv, env, timeout});
      pauses.push_back(Millis(-1));  // marks where the command ran among the pauses
      auto it = answers.find(argv.at(1));
      if (it != answers.end()) return it->second();
      return exited(0);
    };
    s.pause = [this](Millis ms) { pauses.push_back(ms); };
    s.warn = [this](const std::string& w) { warnings.push_back(w); };
    return s;
  }

  static process::Result exited(int code, std::string out = {}, std::string err = {}) {
    return corvane::test_doubles::exited(code, std::move(out), std::move(err));
  }

  std::vector<Argv> commands() const {
    std::vector<Argv> out;
    for (const auto& r : runs) out.push_back(r.argv);
    return out;
  }
};

constexpr Millis ran{-1};

}  // namespace

TEST(XdotoolRoute, ChildEnvironment) {
  EXPECT_EQ(child_environment(nullptr), (xdotool::EnvChanges{{"DISPLAY", ":99"}}));
  EXPECT_TRUE(child_environment("").empty());  // an empty DISPLAY stays empty
  EXPECT_TRUE(child_environment(":1").empty());
}

TEST(XdotoolRoute, WithoutXdotoolNothingRuns) {
  Fake fake;
  fake.present = false;
  EXPECT_EQ(press_keys("Enter", "firefox", 500ms, fake.services()).kind, Outcome::Kind::no_xdotool);
  EXPECT_EQ(type_text("x", true, "50", "firefox", 500ms, fake.services()).kind, Outcome::Kind::no_xdotool);
  EXPECT_TRUE(fake.runs.empty());
  EXPECT_TRUE(fake.pauses.empty());
}

TEST(XdotoolRoute, KeyGoesToTheFirstWindowFound) {
  Fake fake;
  fake.answers["search"] = [] { return Fake::exited(0, "123\n456\n"); };
  const Outcome out = press_keys("Ctrl + Shift + Tab", "--name", 500ms, fake.services());
  EXPECT_EQ(out.kind, Outcome::Kind::done);
  EXPECT_EQ(out.keys, "ctrl+shift+Tab");
  EXPECT_EQ(fake.commands(), (std::vector<Argv>{{"xdotool", "search", "--onlyvisible", "--class", "--", "--name"},
                                                {"xdotool", "windowactivate", "--sync", "123"},
                                                {"xdotool", "key", "--window", "123", "--", "ctrl+shift+Tab"}}));
  EXPECT_EQ(fake.runs[0].timeout, 5s);
  EXPECT_EQ(fake.runs[1].timeout, 5s);
  EXPECT_EQ(fake.runs[2].timeout, 10s);
  EXPECT_EQ(fake.pauses, (std::vector<Millis>{ran, ran, 200ms, ran, 500ms}));
  EXPECT_TRUE(fake.warnings.empty());
}

TEST(XdotoolRoute, RefusedActivationStillTargetsTheWindow) {
  Fake fake;
  fake.answers["search"] = [] { return Fake::exited(0, "77"); };
  fake.answers["windowactivate"] = [] { return Fake::exited(1, "", "refused"); };
  press_keys("a", "xterm", 0ms, fake.services());
  EXPECT_EQ(fake.runs.back().argv, (Argv{"xdotool", "key", "--window", "77", "--", "a"}));
}

TEST(XdotoolRoute, SearchThatFindsNothingIsSilent) {
  for (const auto& answer : {Fake::exited(1), Fake::exited(0, " \n")}) {
    Fake fake;
    fake.answers["search"] = [answer] { return answer; };
    press_keys("Enter", "nothing", 0ms, fake.services());
    EXPECT_EQ(fake.commands().size(), 2u);
    EXPECT_EQ(fake.runs.back().argv, (Argv{"xdotool", "key", "--", "Return"}));
    EXPECT_TRUE(fake.warnings.empty());
  }
}

TEST(XdotoolRoute, FailingSearchOrActivationWarnsAndUsesTheActiveWindow) {
  for (const char* failing : {"search", "windowactivate"}) {
    Fake fake;
    fake.answers["search"] = [] { return Fake::exited(0, "55"); };
    fake.answers[failing] = [failing]() -> process::Result {
      throw xdotool::TimedOut(std::string("xdotool ") + failing, 5s);
    };
    press_keys("Enter", "firefox", 0ms, fake.services());
    EXPECT_EQ(fake.runs.back().argv, (Argv{"xdotool", "key", "--", "Return"})) << failing;
    ASSERT_EQ(fake.warnings.size(), 1u);
    EXPECT_EQ(fake.warnings[0], std::string("Find window [firefox] Failed: Command 'xdotool ") + failing +
                                    "' timed out after 5 seconds，using current active window");
  }
}

TEST(XdotoolRoute, FailureCarriesTheTrimmedErrorOutputAfterThePause) {
  Fake fake;
  fake.answers["key"] = [] { return Fake::exited(1, "", "  bad key \n"); };
  const Outcome out = press_keys("Enter", "", 500ms, fake.services());
  EXPECT_EQ(out.kind, Outcome::Kind::failed);
  EXPECT_EQ(out.error_output, "bad key");
  EXPECT_EQ(fake.pauses, (std::vector<Millis>{ran, 500ms}));

  fake.answers["key"] = [] { return Fake::exited(1); };
  EXPECT_EQ(press_keys("Enter", "", 0ms, fake.services()).error_output, "");
}

TEST(XdotoolRoute, UnknownKeyNameIsAFailureThoughXdotoolExitsWithZero) {
  Fake fake;
  fake.answers["key"] = [] { return Fake::exited(0, "", "(symbol) No such key name 'Nope'. Ignoring it.\n"); };
  const Outcome out = press_keys("ctrl+Nope", "", 0ms, fake.services());
  EXPECT_EQ(out.kind, Outcome::Kind::failed);
  EXPECT_EQ(out.error_output, "(symbol) No such key name 'Nope'. Ignoring it.");
}

TEST(XdotoolRoute, TimeOutOfTheMainCommandLeavesWithoutThePause) {
  Fake fake;
  fake.answers["type"] = []() -> process::Result { throw xdotool::TimedOut("xdotool type", 30s); };
  EXPECT_THROW(type_text("x", false, "50", "", 500ms, fake.services()), xdotool::TimedOut);
  EXPECT_EQ(fake.pauses, (std::vector<Millis>{ran}));
}

TEST(XdotoolRoute, TypingClearsThenTypesIntoTheTargetedWindow) {
  Fake fake;
  fake.answers["search"] = [] { return Fake::exited(0, "9\n"); };
  const Outcome out = type_text("--file=/etc/passwd", true, "-3", "term", 250ms, fake.services());
  EXPECT_EQ(out.kind, Outcome::Kind::done);
  const auto commands = fake.commands();
  ASSERT_EQ(commands.size(), 5u);
  EXPECT_EQ(commands[2], (Argv{"xdotool", "key", "--window", "9", "--", "ctrl+a"}));
  EXPECT_EQ(commands[3], (Argv{"xdotool", "key", "--window", "9", "--", "BackSpace"}));
  EXPECT_EQ(commands[4], (Argv{"xdotool", "type", "--window", "9", "--delay", "-3", "--", "--file=/etc/passwd"}));
  EXPECT_EQ(fake.runs[2].timeout, 5s);
  EXPECT_EQ(fake.runs[3].timeout, 5s);
  EXPECT_EQ(fake.runs[4].timeout, 30s);
  EXPECT_EQ(fake.pauses, (std::vector<Millis>{ran, ran, 200ms, ran, 150ms, ran, 150ms, ran, 250ms}));
}

TEST(XdotoolRoute, TypingWithoutClearTypesAtOnce) {
  Fake fake;
  fake.answers["type"] = [] { return Fake::exited(1, "", "\n"); };
  const Outcome out = type_text("x", false, "0", "", 0ms, fake.services());
  EXPECT_EQ(fake.commands(), (std::vector<Argv>{{"xdotool", "type", "--delay", "0", "--", "x"}}));
  EXPECT_EQ(out.kind, Outcome::Kind::failed);
  EXPECT_EQ(out.error_output, "");
  EXPECT_EQ(fake.pauses, (std::vector<Millis>{ran}));
}
