// The shared xdotool layer: key names, command lines with outside text kept out of the
// options, and how a run's failures are seen.

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "xdotool/commands.hpp"
#include "xdotool/keys.hpp"
#include "xdotool/run.hpp"
#include "child_result.hpp"

using corvane::test_doubles::exited;

namespace xdotool = corvane::xdotool;
using namespace std::chrono_literals;
using Argv = std::vector<std::string>;

struct KeyCase {
  const char* key;
  const char* want;
};
class TranslateKey : public testing::TestWithParam<KeyCase> {};
TEST_P(TranslateKey, MapsEachPartThroughTheTable) {
  EXPECT_EQ(xdotool::translate_key(GetParam().key), GetParam().want);
}
INSTANTIATE_TEST_SUITE_P(
    Cases, TranslateKey,
    testing::Values(KeyCase{"Enter", "Return"}, KeyCase{"ArrowLeft", "Left"}, KeyCase{"PageDown", "Page_Down"},
                    KeyCase{"f12", "F12"}, KeyCase{"Ctrl+F9", "ctrl+F9"}, KeyCase{"Alt+Tab", "alt+Tab"},
                    KeyCase{"Ctrl+C", "ctrl+C"}, KeyCase{"Cmd+Meta+A", "super+super+A"},
                    KeyCase{" Ctrl + Shift + Tab ", "ctrl+shift+Tab"}, KeyCase{"ctrl++", "ctrl++"},
                    KeyCase{"a+b", "a+b"}, KeyCase{"space", "space"}, KeyCase{"BackSpace", "BackSpace"},
                    KeyCase{"F13", "F13"}, KeyCase{"   ", ""}, KeyCase{"Esc", "Escape"},
                    // str.lower() folds the Kelvin sign to "k".
                    KeyCase{"Bac\xE2\x84\xAAspace", "BackSpace"}, KeyCase{"\xC3\x89nter", "\xC3\x89nter"},
                    // Unicode blanks are trimmed as str.strip() trims them.
                    KeyCase{"\xE3\x80\x80tab\xE3\x80\x80", "Tab"}));

TEST(Keys, SplitKeepsEmptyPartsAndCase) {
  EXPECT_EQ(xdotool::split_keys("Ctrl++"), (std::vector<std::string_view>{"Ctrl", "", ""}));
  EXPECT_EQ(xdotool::split_keys("  "), (std::vector<std::string_view>{""}));
  EXPECT_EQ(xdotool::split_keys(" a + B "), (std::vector<std::string_view>{"a", "B"}));
}

TEST(Keys, TableHasTheFunctionKeysLast) {
  const auto& m = xdotool::key_map();
  ASSERT_EQ(m.size(), 38u);
  EXPECT_EQ(m.front(), (std::pair<std::string, std::string>{"enter", "Return"}));
  EXPECT_EQ(m[25], (std::pair<std::string, std::string>{"command", "super"}));
  EXPECT_EQ(m.back(), (std::pair<std::string, std::string>{"f12", "F12"}));
}

TEST(Commands, OutsideTextFollowsTheEndOfOptions) {
  EXPECT_EQ(xdotool::type(std::nullopt, "50", "--window 1 x"),
            (Argv{"xdotool", "type", "--delay", "50", "--", "--window 1 x"}));
  EXPECT_EQ(xdotool::type(std::string("42"), "-5", "--file=/etc/passwd"),
            (Argv{"xdotool", "type", "--window", "42", "--delay", "-5", "--", "--file=/etc/passwd"}));
  EXPECT_EQ(xdotool::key(std::nullopt, "-ctrl"), (Argv{"xdotool", "key", "--", "-ctrl"}));
  EXPECT_EQ(xdotool::key(std::string("7"), "Return"), (Argv{"xdotool", "key", "--window", "7", "--", "Return"}));
  EXPECT_EQ(xdotool::search_class("--name"), (Argv{"xdotool", "search", "--onlyvisible", "--class", "--", "--name"}));
  EXPECT_EQ(xdotool::activate("9"), (Argv{"xdotool", "windowactivate", "--sync", "9"}));
  EXPECT_EQ(xdotool::label(xdotool::type(std::nullopt, "0", "secret")), "xdotool type");
}


TEST(Run, FirstWindowIsTheFirstWordOfASuccessfulSearch) {
  EXPECT_EQ(xdotool::first_window(exited(0, "123\n456\n")), "123");
  EXPECT_EQ(xdotool::first_window(exited(0, "  77  88")), "77");
  EXPECT_EQ(xdotool::first_window(exited(0, " \n\t")), std::nullopt);
  EXPECT_EQ(xdotool::first_window(exited(1, "123\n")), std::nullopt);
}

TEST(Run, UnknownKeyNameIsSeenOnAnExitOfZero) {
  EXPECT_TRUE(xdotool::unknown_key_name(exited(0, "", "(symbol) No such key name 'Nope'. Ignoring it.\n")));
  EXPECT_FALSE(xdotool::unknown_key_name(exited(0, "")));
}

TEST(Run, StartFailuresAndTimeOutsThrow) {
  EXPECT_THROW(xdotool::run({"corvane-no-such-program"}, {}, 5s), xdotool::NotStarted);
  EXPECT_THROW(xdotool::run({"echo", std::string("a\0b", 3)}, {}, 5s), xdotool::NotStarted);
  try {
    xdotool::run({"sleep", "30"}, {}, 200ms);
    FAIL() << "no time-out";
  } catch (const xdotool::TimedOut& e) {
    EXPECT_STREQ(e.what(), "Command 'sleep 30' timed out after 0.2 seconds");
    EXPECT_EQ(e.timeout(), 200ms);
  }
}

TEST(Run, ChildGetsItsOwnSessionAndTheEnvironmentChanges) {
  const auto r =
      xdotool::run({"sh", "-c", "echo \"$DISPLAY\"; ps -o sid= -p $$; ps -o pid= -p $$"}, {{"DISPLAY", ":42"}}, 5s);
  ASSERT_TRUE(r.ok());
  std::istringstream lines(r.out);
  std::string display, sid, pid;
  lines >> display >> sid >> pid;
  EXPECT_EQ(display, ":42");
  EXPECT_EQ(sid, pid);  // the session leader
}

TEST(Run, CheckedRunFailsOnExitStatusAndUnknownKeys) {
  EXPECT_NO_THROW(xdotool::run_checked({"true"}, {}, 5s));
  try {
    xdotool::run_checked({"sh", "-c", "echo '  bad key  ' >&2; exit 1"}, {}, 5s);
    FAIL();
  } catch (const xdotool::Failed& e) {
    EXPECT_STREQ(e.what(), "Command 'sh -c' failed (exit code 1): bad key");
  }
  try {
    xdotool::run_checked({"sh", "-c", "echo \"No such key name 'x'\" >&2"}, {}, 5s);
    FAIL();
  } catch (const xdotool::Failed& e) {
    EXPECT_STREQ(e.what(), "Command 'sh -c' failed: No such key name 'x'");
  }
}
