#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "paneward/applescript.hpp"
#include "paneward/matching.hpp"
#include "paneward/powershell.hpp"
#include "paneward/session.hpp"
#include "paneward/text.hpp"
#include "child_result.hpp"

using namespace corvane;
using namespace corvane::paneward;

namespace {

// Services whose children, pauses and log are the test's.
struct Fake {
  std::vector<std::pair<Level, std::string>> logged;
  std::vector<std::vector<std::string>> runs;
  std::vector<double> pauses;
  std::function<process::Result(const std::vector<std::string>&)> child = [](const std::vector<std::string>&) {
    return exited(0, "");
  };
  std::function<void()> on_pause = [] {};

  static process::Result exited(int code, std::string out, std::string err = "") {
    return corvane::test_doubles::exited(code, std::move(out), std::move(err));
  }

  Services services() {
    Services s;
    s.log = [this](Level level, const std::string& text) { logged.emplace_back(level, text); };
    s.lower = [](const std::string& text) {
      std::string out = text;
      for (char& c : out) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
      return out;
    };
    s.decode = [](const std::string& bytes) {
      if (bytes.find('\xff') != std::string::npos) {
        throw std::runtime_error("'utf-8' codec can't decode byte 0xff");
      }
      return bytes;
    };
    s.run = [this](const process::Options& o) {
      runs.push_back(o.argv);
      return child(o.argv);
    };
    s.sleep = [this](double seconds) {
      pauses.push_back(seconds);
      on_pause();
    };
    return s;
  }

  std::vector<std::string> texts(Level level) const {
    std::vector<std::string> out;
    for (const auto& [l, t] : logged) {
      if (l == level) out.push_back(t);
    }
    return out;
  }
};

WindowInfo titled(const std::string& title) {
  WindowInfo w;
  w.title = title;
  return w;
}

std::vector<std::string> titles(const Windows& windows) {
  std::vector<std::string> out;
  for (const auto& w : windows) out.push_back(w.title);
  return out;
}

constexpr Platform windows_host{true, false};
constexpr Platform mac_host{false, true};
constexpr Platform linux_host{false, false};

}  // namespace

TEST(PanewardMatching, TermsInOrderEachWindowOnceListingOrderKept) {
  Fake fake;
  const Services s = fake.services();
  const Windows listed = {titled("notes - Google Chrome"), titled("Editor"), titled("CHROME beta"), titled("")};
  EXPECT_EQ(titles(match_windows(listed, {"Google Chrome", "Chrome"}, s)),
            (std::vector<std::string>{"notes - Google Chrome", "CHROME beta"}));
  EXPECT_EQ(match_windows(listed, {""}, s).size(), listed.size());
  EXPECT_TRUE(match_windows(listed, {}, s).empty());
}

TEST(PanewardText, DecimalsAsTheInterpreterReadsThem) {
  const std::map<std::string, std::optional<std::int64_t>> cases = {
      {"10", 10},
      {" -5 ", -5},
      {"+7", 7},
      {"\xE3\x80\x80"
       "3",
       3},  // ideographic space
      {"", std::nullopt},
      {"-", std::nullopt},
      {"1.5", std::nullopt},
      {"1e3", std::nullopt},
      {"0x10", std::nullopt},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"12 3", std::nullopt},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(parse_decimal(text), value) << text;
}

TEST(PanewardPowerShell, WindowLinesAreReadByPosition) {
  const Windows got = powershell::parse_window_lines(
      "Editor|10|20|300|200|True\n"
      "Negative|-8|-8|1936|1056|False\n"
      "   Leading|1|2|3|4|TRUE  \n"
      "a|b|1|2|3|4|true\n"  // a "|" in a title shifts the fields: left is "b"
      "x|1|2|3|4|5|true\n"  // ...but when the pieces read as numbers, it is kept
      "\n"
      "broken|1|2\n"
      "Trailing  |1|2|3|4|yes|extra");
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0].title, "Editor");
  EXPECT_EQ((std::vector<std::int64_t>{got[0].left, got[0].top, got[0].width, got[0].height}),
            (std::vector<std::int64_t>{10, 20, 300, 200}));
  EXPECT_EQ(got[0].visible, true);
  EXPECT_EQ(got[0].active, true);
  EXPECT_EQ(got[0].source, "powershell");
  EXPECT_EQ(got[1].left, -8);
  EXPECT_EQ(got[1].active, false);
  EXPECT_EQ(got[2].title, "Leading");
  EXPECT_EQ(got[2].active, true);
  EXPECT_EQ(got[3].title, "x");
  EXPECT_EQ(got[3].height, 4);
  EXPECT_EQ(got[3].active, false);  // field 5 is "5"
  EXPECT_EQ(got[4].title, "Trailing  ");
  EXPECT_EQ(got[4].active, false);
  EXPECT_TRUE(powershell::parse_window_lines(" \n\t").empty());
}

TEST(PanewardPowerShell, TitlesAreQuotedSoThatTheyStayTexts) {
  EXPECT_EQ(powershell::single_quoted("it's"), "'it''s'");
  // U+2019 counts as a quote mark to PowerShell: doubled as well.
  EXPECT_EQ(powershell::single_quoted("a\xE2\x80\x99"
                                      "b"),
            "'a\xE2\x80\x99\xE2\x80\x99"
            "b'");
  EXPECT_EQ(powershell::single_quoted("'; Remove-Item C:\\ #"), "'''; Remove-Item C:\\ #'");

  const std::string plain = powershell::focus_script("Notes", false);
  EXPECT_NE(plain.find("$targetTitle = 'Notes'\n"), std::string::npos);
  EXPECT_EQ(plain.find("SW_MAXIMIZE"), std::string::npos);
  const std::string maximized = powershell::focus_script("Notes", true);
  const auto foreground = maximized.find("[WinFocus]::SetForegroundWindow($hwnd)");
  const auto maximize = maximized.find("[WinFocus]::ShowWindow($hwnd, 3)  # SW_MAXIMIZE");
  ASSERT_NE(maximize, std::string::npos);
  EXPECT_LT(foreground, maximize);
  EXPECT_EQ(maximized.find("return $false", foreground), maximized.find("return $false"));
}

TEST(PanewardPowerShell, ListRunsOneChildAndCountsOnlyASuccessfulOne) {
  Fake fake;
  fake.child = [](const std::vector<std::string>&) { return Fake::exited(1, "Editor|10|20|300|200|True"); };
  EXPECT_TRUE(powershell::list(fake.services(), windows_host).empty());
  ASSERT_EQ(fake.runs.size(), 1u);
  EXPECT_EQ(fake.runs[0],
            (std::vector<std::string>{"powershell", "-NoProfile", "-Command", powershell::list_script()}));
  EXPECT_TRUE(fake.logged.empty());

  fake.child = [](const std::vector<std::string>&) { return Fake::exited(0, "A|1|2|3|4|True\r\nB|5|6|7|8|False\r\n"); };
  EXPECT_EQ(titles(powershell::list(fake.services(), windows_host)), (std::vector<std::string>{"A", "B"}));

  fake.child = [](const std::vector<std::string>&) { return Fake::exited(0, "\xff"); };
  EXPECT_TRUE(powershell::list(fake.services(), windows_host).empty());
  fake.child = [](const std::vector<std::string>&) {
    process::Result r;
    r.error = "No such file or directory: 'powershell'";
    return r;
  };
  EXPECT_TRUE(powershell::list(fake.services(), windows_host).empty());
  EXPECT_EQ(fake.texts(Level::debug),
            (std::vector<std::string>{"[powershell] list failed: 'utf-8' codec can't decode byte 0xff",
                                      "[powershell] list failed: No such file or directory: 'powershell'"}));

  fake.runs.clear();
  EXPECT_TRUE(powershell::list(fake.services(), linux_host).empty());
  EXPECT_FALSE(powershell::focus(fake.services(), linux_host, {"A"}, false));
  EXPECT_TRUE(fake.runs.empty());
}

TEST(PanewardPowerShell, FocusRunsTheScriptForTheFirstMatchOnly) {
  Fake fake;
  fake.child = [](const std::vector<std::string>& argv) {
    if (argv[3] == powershell::list_script()) {
      return Fake::exited(0, "Mail|0|0|5|5|False\nIt's Notes|1|2|3|4|False\nNotes 2|0|0|1|1|True");
    }
    return Fake::exited(1, "");  // the focus script's outcome is not examined
  };
  const auto focused = powershell::focus(fake.services(), windows_host, {"notes"}, true);
  ASSERT_TRUE(focused);
  EXPECT_EQ(focused->title, "It's Notes");
  EXPECT_EQ(focused->active, false);  // as listed, before the focus
  ASSERT_EQ(fake.runs.size(), 2u);
  EXPECT_EQ(fake.runs[1][3], powershell::focus_script("It's Notes", true));
  EXPECT_EQ(fake.pauses, std::vector<double>{0.3});

  fake.runs.clear();
  EXPECT_FALSE(powershell::focus(fake.services(), windows_host, {"nothing"}, false));
  EXPECT_EQ(fake.runs.size(), 1u) << "no focus script without a match";
}

TEST(PanewardAppleScript, WindowItemsAreSplitAsPrinted) {
  Windows got = applescript::parse_window_items("Finder|Downloads|42\n");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].title, "Downloads");
  EXPECT_EQ(got[0].process_name, "Finder");
  EXPECT_EQ((std::vector<std::int64_t>{got[0].left, got[0].top, got[0].width, got[0].height}),
            (std::vector<std::int64_t>{0, 0, 0, 0}));
  EXPECT_EQ(got[0].visible, true);
  EXPECT_EQ(got[0].active, false);
  EXPECT_EQ(got[0].source, "applescript");

  // ", " inside a window name cuts it; "|" ends the title; names lose their blanks.
  got = applescript::parse_window_items("Mail| Inbox, Drafts |7, Term|a|b|9, nobar");
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].title, "Inbox");
  EXPECT_EQ(got[1].process_name, "Drafts");
  EXPECT_EQ(got[1].title, "7");
  EXPECT_EQ(got[2].title, "a");
  EXPECT_TRUE(applescript::parse_window_items("").empty());
}

TEST(PanewardAppleScript, FocusAddressesExactlyTheNamedWindow) {
  EXPECT_EQ(applescript::double_quoted("a\"b\\c"), "\"a\\\"b\\\\c\"");
  const std::string script = applescript::focus_script("My \"App\"", "doc\\1");
  EXPECT_NE(script.find("tell application \"My \\\"App\\\"\"\n    activate"), std::string::npos);
  EXPECT_NE(script.find("set index of window \"doc\\\\1\" to 1"), std::string::npos);

  Fake fake;
  fake.child = [](const std::vector<std::string>& argv) {
    if (argv[2] == applescript::list_script()) return Fake::exited(0, "Finder|Downloads|42");
    return Fake::exited(1, "");
  };
  const auto focused = applescript::focus(fake.services(), mac_host, {"down"}, true);
  ASSERT_TRUE(focused);
  EXPECT_EQ(focused->title, "Downloads");
  ASSERT_EQ(fake.runs.size(), 2u);
  EXPECT_EQ(fake.runs[1],
            (std::vector<std::string>{"osascript", "-e", applescript::focus_script("Finder", "Downloads")}));
  fake.child = [](const std::vector<std::string>&) { return Fake::exited(1, "Finder|Downloads|42"); };
  EXPECT_TRUE(applescript::list(fake.services(), mac_host).empty());
  EXPECT_TRUE(applescript::list(fake.services(), windows_host).empty());
}

class PanewardSession : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("paneward_session_" + std::to_string(::getpid()) + "_" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    files_ = session::task_files(dir_.string());
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // schtasks as the fake sees it; the task "runs" when `poll` pauses have passed.
  void task_writes_at(Fake& fake, int poll, const std::string& output) {
    fake.on_pause = [this, &fake, poll, output] {
      if (static_cast<int>(fake.pauses.size()) == poll) {
        std::ofstream(files_.output_path, std::ios::binary) << output;
      }
    };
  }

  std::filesystem::path dir_;
  session::TaskFiles files_;
};

TEST_F(PanewardSession, TaskFilesAndTheBatchFile) {
  const auto defaults = session::task_files(std::nullopt);
  EXPECT_EQ(defaults.base_dir, "C:\\Users\\Administrator\\Desktop");
  EXPECT_EQ(files_.script_path, (dir_ / "_corvane_gui_task.py").string());
  EXPECT_EQ(session::batch_content(files_), "@echo off\r\npython \"" + files_.script_path + "\" > \"" +
                                                files_.output_path + ".part\" 2>&1\r\nmove /y \"" + files_.output_path +
                                                ".part\" \"" + files_.output_path + "\" >nul\r\n");
}

TEST_F(PanewardSession, OutputSeenInTheThirdSecondIsReadAfterOneMore) {
  Fake fake;
  task_writes_at(fake, 3, "shot ok\r\nline two\r");
  const std::string out = session::run_in_interactive_session(fake.services(), dir_.string(), "print(1)\n", 15);
  EXPECT_EQ(out, "shot ok\nline two\n");
  EXPECT_EQ(fake.pauses, (std::vector<double>{1, 1, 1, 1}));
  ASSERT_EQ(fake.runs.size(), 4u);
  EXPECT_EQ(fake.runs[0], (std::vector<std::string>{"schtasks", "/delete", "/tn", "CorvaneGUI", "/f"}));
  EXPECT_EQ(fake.runs[1], (std::vector<std::string>{"schtasks", "/create", "/tn", "CorvaneGUI", "/tr",
                                                    "cmd.exe /c \"" + files_.bat_path + "\"", "/sc", "once", "/st",
                                                    "00:00", "/ru", "Administrator", "/it", "/f"}));
  EXPECT_EQ(fake.runs[2], (std::vector<std::string>{"schtasks", "/run", "/tn", "CorvaneGUI"}));
  EXPECT_EQ(fake.runs[3], fake.runs[0]);
  EXPECT_FALSE(std::filesystem::exists(files_.output_path));
  EXPECT_TRUE(std::filesystem::exists(files_.script_path));
  EXPECT_TRUE(std::filesystem::exists(files_.bat_path));
  std::ifstream script(files_.script_path);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(script), {}), "print(1)\n");
  EXPECT_TRUE(fake.logged.empty());
}

TEST_F(PanewardSession, PollsAreCappedAndAMissingOutputIsWarned) {
  for (const auto& [timeout, polls] :
       std::vector<std::pair<double, int>>{{15, 15}, {30, 25}, {300, 25}, {0, 0}, {-3, 0}, {2.5, 3}}) {
    Fake fake;
    EXPECT_EQ(session::run_in_interactive_session(fake.services(), dir_.string(), "", timeout), "");
    EXPECT_EQ(static_cast<int>(fake.pauses.size()), polls) << timeout;
    EXPECT_EQ(fake.texts(Level::warning),
              std::vector<std::string>{"[interactive_session] No output after waiting " + std::to_string(polls) + "s"});
  }
}

TEST_F(PanewardSession, ACreateThatFailsStillStartsAndWaits) {
  Fake fake;
  fake.child = [](const std::vector<std::string>& argv) {
    if (argv[1] == "/create") return Fake::exited(1, "", "ERROR: Access is denied.\r\n");
    return Fake::exited(0, "");
  };
  session::run_in_interactive_session(fake.services(), dir_.string(), "", 3);
  EXPECT_EQ(fake.runs.size(), 4u);
  EXPECT_EQ(fake.texts(Level::warning),
            (std::vector<std::string>{"[interactive_session] schtasks create failed: ERROR: Access is denied.\n",
                                      "[interactive_session] No output after waiting 3s"}));
}

TEST_F(PanewardSession, AStartThatCannotRunLeavesTheTask) {
  Fake fake;
  fake.child = [](const std::vector<std::string>& argv) {
    if (argv[1] == "/run") {
      process::Result r;
      r.started = true;
      r.timed_out = true;
      return r;
    }
    return Fake::exited(0, "");
  };
  EXPECT_EQ(session::run_in_interactive_session(fake.services(), dir_.string(), "", 15), "");
  EXPECT_EQ(fake.runs.size(), 3u) << "no final delete";
  EXPECT_EQ(fake.texts(Level::error),
            std::vector<std::string>{"[interactive_session] RunTaskFailed: Command '['schtasks', "
                                     "'/run', '/tn', 'CorvaneGUI']' timed out after 10 seconds"});
}

TEST_F(PanewardSession, UnwritableFilesEndTheCallEarly) {
  Fake fake;
  const auto missing = (dir_ / "no_such_dir").string();
  EXPECT_EQ(session::run_in_interactive_session(fake.services(), missing, "x", 15), "");
  ASSERT_EQ(fake.texts(Level::error).size(), 1u);
  EXPECT_EQ(fake.texts(Level::error)[0].rfind(
                "[interactive_session] Failed to write script: [Errno 2] No such file or directory: '", 0),
            0u)
      << fake.texts(Level::error)[0];
  EXPECT_TRUE(fake.runs.empty());
}

TEST(PanewardSessionProbe, SessionZeroOnlyWhenPowerShellSaysZero) {
  for (const auto& [out, expected] :
       std::vector<std::pair<std::string, bool>>{{"0\r\n", true}, {"1\n", false}, {"", false}}) {
    Fake fake;
    fake.child = [out = out](const std::vector<std::string>&) { return Fake::exited(0, out); };
    EXPECT_EQ(session::probe_session0(fake.services()), expected) << out;
    EXPECT_EQ(fake.runs[0].back(), "[System.Diagnostics.Process]::GetCurrentProcess().SessionId");
  }
  Fake missing;
  missing.child = [](const std::vector<std::string>&) { return process::Result{}; };
  EXPECT_FALSE(session::probe_session0(missing.services()));
}
