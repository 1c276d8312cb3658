// The native probe's core: procfs texts, psutil's formulas, the per-process CPU
// history, what "env-get" keeps out of sight, and a listing over a fixture procfs.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "hostprobe/cpu_history.hpp"
#include "hostprobe/env_guard.hpp"
#include "hostprobe/figures.hpp"
#include "hostprobe/probe.hpp"
#include "hostprobe/proc_text.hpp"

namespace hp = corvane::hostprobe;
namespace proc = corvane::hostprobe::proc;
namespace fs = std::filesystem;

namespace {

// A /proc/<pid>/stat line as the kernel writes it (52 fields).
std::string stat_line(int pid, const std::string& comm, const std::string& state, unsigned long utime = 7,
                      unsigned long stime = 3, unsigned long start = 4242, unsigned long rss = 25) {
  return std::to_string(pid) + " (" + comm + ") " + state + " 1 1 1 0 -1 4194560 3146 0 12 0 " + std::to_string(utime) +
         " " + std::to_string(stime) + " 0 0 20 0 1 0 " + std::to_string(start) + " 9003008 " + std::to_string(rss) +
         " 18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 3 0 0 0 0 0 0 0 0 0 0 0 0 0\n";
}

}  // namespace

// --- /proc/<pid>/stat ---------------------------------------------------------

struct StatCase {
  const char* label;
  std::string comm;
};

class PidStatNames : public testing::TestWithParam<StatCase> {};

TEST_P(PidStatNames, NameRunsFromFirstOpenToLastClose) {
  const std::string line = stat_line(812, GetParam().comm, "S", 11, 5, 900, 64);
  const auto s = proc::parse_pid_stat(line);  // views into `line`
  ASSERT_TRUE(s) << GetParam().label;
  EXPECT_EQ(s->comm, GetParam().comm);
  EXPECT_EQ(s->state, "S");
  EXPECT_EQ(s->utime, 11u);
  EXPECT_EQ(s->stime, 5u);
  EXPECT_EQ(s->starttime, 900u);
  EXPECT_EQ(s->rss_pages, 64u);
}

INSTANTIATE_TEST_SUITE_P(Comms, PidStatNames,
                         testing::Values(StatCase{"plain", "bash"}, StatCase{"parenthesised", "(sd-pam)"},
                                         StatCase{"close paren inside", "a) b"}, StatCase{"blanks", "Web Content"},
                                         StatCase{"fake fields", "x) R 1 2 3"}, StatCase{"empty", ""},
                                         StatCase{"non-UTF-8", "caf\xe9"}),
                         [](const auto& info) {
                           std::string n = info.param.label;
                           for (char& c : n) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return n;
                         });

TEST(PidStat, KernelThreadsAreToldByTheirFlags) {
  const std::string user = stat_line(5, "cat", "S");  // flags 0x400100
  ASSERT_TRUE(proc::parse_pid_stat(user));
  EXPECT_EQ(proc::parse_pid_stat(user)->flags, 0x400100u);
  EXPECT_FALSE(proc::is_kernel_thread(*proc::parse_pid_stat(user)));
  std::string kernel = user;
  kernel.replace(kernel.find(" 4194560 "), 9, " 69238880 ");  // PF_KTHREAD | PF_NOFREEZE ...
  EXPECT_TRUE(proc::is_kernel_thread(*proc::parse_pid_stat(kernel)));
  // Flags that are no number do not refuse the line: they only tell nothing.
  std::string odd = user;
  odd.replace(odd.find(" 4194560 "), 9, " x ");
  ASSERT_TRUE(proc::parse_pid_stat(odd));
  EXPECT_FALSE(proc::is_kernel_thread(*proc::parse_pid_stat(odd)));
}

TEST(PidStat, MalformedLinesAreRefused) {
  const std::string good = stat_line(5, "cat", "R");
  EXPECT_TRUE(proc::parse_pid_stat(good));
  for (const std::string& bad : {
           std::string(),
           std::string("5 cat R 1 2 3"),           // no parentheses
           std::string("5 )cat( R 1 2 3"),         // reversed
           good.substr(0, good.find(" 9003008")),  // cut before rss
           std::string("5 (cat)"),                 // nothing after the name
       }) {
    EXPECT_FALSE(proc::parse_pid_stat(bad)) << bad;
  }
  std::string not_a_number = good;
  not_a_number.replace(not_a_number.find(" 7 3 "), 5, " x 3 ");
  EXPECT_FALSE(proc::parse_pid_stat(not_a_number));
  std::string negative = good;
  negative.replace(negative.find(" 25 "), 4, " -25 ");
  EXPECT_FALSE(proc::parse_pid_stat(negative));
}

TEST(PidStat, EveryPrefixAndMutationIsSafe) {
  const std::string seed = stat_line(31337, "a) (b", "D", 1234, 99, 777, 2048);
  for (std::size_t n = 0; n <= seed.size(); ++n) {
    const std::string prefix = seed.substr(0, n);
    const auto s = proc::parse_pid_stat(prefix);
    if (s) {
      EXPECT_LE(s->comm.size(), n);
    }
  }
  std::mt19937_64 rng(17102);
  const std::string alphabet = "() 0123456789-RSZ\n\t\xff";
  for (int round = 0; round < 40000; ++round) {
    std::string text = seed;
    for (int edits = 1 + static_cast<int>(rng() % 6); edits > 0; --edits) {
      const std::size_t at = rng() % (text.size() + 1);
      switch (rng() % 3) {
        case 0: text.insert(at, 1, alphabet[rng() % alphabet.size()]); break;
        case 1:
          if (at < text.size()) text.erase(at, 1 + rng() % 8);
          break;
        default:
          if (at < text.size()) text[at] = static_cast<char>(rng());
          break;
      }
    }
    const auto s = proc::parse_pid_stat(text);
    if (s) {
      EXPECT_GE(s->comm.data(), text.data());
      EXPECT_LE(s->comm.data() + s->comm.size(), text.data() + text.size());
      (void)proc::status_text(s->state);
    }
  }
}

TEST(PidStat, StatusTextsArePsutils) {
  const std::vector<std::pair<std::string, std::string>> table = {
      {"R", "running"}, {"S", "sleeping"}, {"D", "disk-sleep"}, {"T", "stopped"},   {"t", "tracing-stop"},
      {"Z", "zombie"},  {"X", "dead"},     {"x", "dead"},       {"K", "wake-kill"}, {"W", "waking"},
      {"I", "idle"},    {"P", "parked"},   {"Q", "?"},          {"RS", "?"},        {"", "?"}};
  for (const auto& [letter, text] : table) EXPECT_EQ(proc::status_text(letter), text) << letter;
}

// --- names: comm extended from the command line ------------------------------

TEST(ProcessName, FirstArgumentSplitsAsPsutil) {
  using namespace std::string_literals;
  const std::vector<std::pair<std::string, std::string>> table = {
      {""s, ""s},
      {"/usr/bin/foo\0--x\0"s, "/usr/bin/foo"s},
      {"/usr/bin/foo\0"s, "/usr/bin/foo"s},
      {"chrome --type=renderer --lang=en"s, "chrome"s},  // rewritten, blank separated
      {"title with blanks\0"s, "title"s},                // one NUL-ended argument
      {"a\0b"s, "a\0b"s},                                // no NUL at the end: blanks split
      {"\0"s, ""s},
  };
  for (const auto& [cmdline, first] : table) EXPECT_EQ(proc::first_argument(cmdline), first);
}

TEST(ProcessName, TruncatedCommIsExtendedFromTheCommand) {
  using namespace std::string_literals;
  EXPECT_EQ(proc::process_name("gnome-keyring-d", "/usr/bin/gnome-keyring-daemon\0--start\0"s), "gnome-keyring-daemon");
  EXPECT_EQ(proc::process_name("gnome-keyring-d", "gnome-keyring-daemon"), "gnome-keyring-daemon");
  // The command does not begin with the comm: the comm stays.
  EXPECT_EQ(proc::process_name("gnome-keyring-d", "/usr/bin/other\0"s), "gnome-keyring-d");
  EXPECT_EQ(proc::process_name("gnome-keyring-d", ""), "gnome-keyring-d");
  // Below 15 characters nothing was cut, whatever the command says.
  EXPECT_EQ(proc::process_name("kworker/0:1-ev", "kworker/0:1-events\0"s), "kworker/0:1-ev");
  // 15 bytes but 5 characters: not cut as far as the name is concerned.
  EXPECT_EQ(proc::process_name("\xe4\xb8\xad\xe6\x96\x87\xe4\xb8\xad\xe6\x96\x87\xe4\xb8\xad",
                               "\xe4\xb8\xad\xe6\x96\x87\xe4\xb8\xad\xe6\x96\x87\xe4\xb8\xad\xe6\x96\x87\0"s),
            "\xe4\xb8\xad\xe6\x96\x87\xe4\xb8\xad\xe6\x96\x87\xe4\xb8\xad");
  // The kernel cut through a character: the decoded comm is no prefix of the command.
  EXPECT_EQ(proc::process_name("abcdefghijklmn\xe4", "abcdefghijklmn\xe4\xb8\xad\0"s), "abcdefghijklmn\xe4");
}

// --- system figures -----------------------------------------------------------

TEST(CpuTimes, BusyShareFollowsPsutil) {
  const auto before =
      proc::parse_cpu_times("cpu  100 10 50 800 40 0 0 0 30 5\ncpu0 1 2 3 4 5 6 7 8 9 10\nintr 1\n", 100.0);
  const auto after = proc::parse_cpu_times("cpu  160 10 70 900 60 0 0 0 50 5\ncpu0 1 2 3 4 5 6 7 8 9 10\n", 100.0);
  ASSERT_TRUE(before && after);
  ASSERT_EQ(after->fields.size(), 10u);
  EXPECT_DOUBLE_EQ(after->fields[0], 1.6);
  // Growth: user 0.6, system 0.2, idle 1.0, iowait 0.2, guest 0.2 (already in user).
  // Total 2.2 - guest 0.2 = 2.0; busy 2.0 - idle 1.0 - iowait 0.2 = 0.8.
  EXPECT_NEAR(hp::busy_percent_between(*before, *after), 40.0, 1e-9);
  // Identical samples: nothing elapsed, 0.0 rather than a division by zero.
  EXPECT_EQ(hp::busy_percent_between(*after, *after), 0.0);
  // A counter that went back counts as no growth.
  const auto back = proc::parse_cpu_times("cpu 150 10 70 1000 60 0 0 0 50 5\n", 100.0);
  EXPECT_NEAR(hp::busy_percent_between(*after, *back), 0.0, 1e-9);
  // Old kernels: four fields, no iowait or guest.
  const auto old1 = proc::parse_cpu_times("cpu 10 0 10 80\n", 100.0);
  const auto old2 = proc::parse_cpu_times("cpu 20 0 20 140\n", 100.0);
  ASSERT_TRUE(old1 && old2);
  EXPECT_EQ(old2->iowait, -1);
  EXPECT_NEAR(hp::busy_percent_between(*old1, *old2), 25.0, 1e-9);
}

TEST(CpuTimes, MalformedStatIsRefused) {
  for (const char* bad : {"", "cpu0 1 2 3 4\n", "intr 1 2\ncpu 1 2 3 4\n", "cpu 1 2 3\n", "cpu 1 2 x 4\n",
                          "cpu -1 2 3 4\n", "cpuX 1 2 3 4\n"}) {
    EXPECT_FALSE(proc::parse_cpu_times(bad, 100.0)) << bad;
  }
  EXPECT_FALSE(proc::parse_cpu_times("cpu 1 2 3 4\n", 0.0));
}

TEST(Meminfo, AvailableMemoryAndPercent) {
  const auto m = proc::parse_meminfo(
      "MemTotal:       16000000 kB\nMemFree:         2000000 kB\n"
      "MemAvailable:    6000000 kB\nBuffers:          100000 kB\nCached:          3000000 kB\n");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->total, 16000000ull * 1024);
  EXPECT_EQ(m->available, 6000000ull * 1024);
  EXPECT_DOUBLE_EQ(m->percent, (static_cast<double>(10000000ull * 1024) / (16000000.0 * 1024)) * 100);

  // Before kernel 3.14: free + cached.
  const auto old = proc::parse_meminfo("MemTotal: 1000 kB\nMemFree: 100 kB\nCached: 300 kB\n");
  ASSERT_TRUE(old);
  EXPECT_EQ(old->available, 400u * 1024);
  // More available than total (a container's counters): the free figure.
  const auto odd = proc::parse_meminfo("MemTotal: 1000 kB\nMemFree: 100 kB\nMemAvailable: 5000 kB\n");
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->available, 100u * 1024);
  EXPECT_DOUBLE_EQ(odd->percent, 90.0);
  // Lines that are not figures are passed over; the two needed ones are required.
  const auto noisy = proc::parse_meminfo("garbage\nMemTotal:\nMemTotal: 2048 kB\nHuge x\nMemFree: 1024 kB");
  ASSERT_TRUE(noisy);
  EXPECT_EQ(noisy->total, 2048u * 1024);
  EXPECT_FALSE(proc::parse_meminfo("MemFree: 1 kB\n"));
  EXPECT_FALSE(proc::parse_meminfo("MemTotal: 1 kB\n"));
  EXPECT_FALSE(proc::parse_meminfo("MemTotal: 99999999999999999999 kB\nMemFree: 1 kB\n"));
}

TEST(Figures, DiskUsageIsPsutils) {
  // 1000 blocks of 4096 bytes, 300 free to root, 250 free to users.
  const hp::DiskFigures d = hp::disk_from_statvfs(1000, 300, 250, 4096);
  EXPECT_EQ(d.total, 4096000u);
  EXPECT_EQ(d.used, 700u * 4096);
  EXPECT_EQ(d.free, 250u * 4096);
  // Against what users may fill (used + free to users), not against the total.
  EXPECT_DOUBLE_EQ(d.percent, (700.0 * 4096 / (950.0 * 4096)) * 100);
  EXPECT_EQ(hp::disk_from_statvfs(0, 0, 0, 4096).percent, 0.0);
  EXPECT_THROW(hp::disk_from_statvfs(~0ull, 0, 0, 4096), hp::ProbeError);
  EXPECT_EQ(hp::usage_percent(5, 0), 0.0);
  EXPECT_DOUBLE_EQ(hp::usage_percent(1, 3), (1.0 / 3) * 100);
}

// --- per-process CPU history ----------------------------------------------------

TEST(CpuHistory, FirstSampleIsZeroThenTheShareSince) {
  hp::CpuHistory history;
  {
    hp::CpuHistory::Pass pass(history, 4);
    EXPECT_EQ(pass.sample({10, 111, 1.0, 0.5, 100.0}), 0.0);
    EXPECT_EQ(pass.sample({11, 222, 3.0, 0.0, 100.0}), 0.0);
  }
  {
    hp::CpuHistory::Pass pass(history, 4);
    // 0.5 s of CPU over 2 s: 25 % of one CPU, whatever the CPU count.
    EXPECT_NEAR(pass.sample({10, 111, 1.25, 0.75, 102.0}), 25.0, 1e-9);
    // The pid now belongs to another process: a first sample again.
    EXPECT_EQ(pass.sample({11, 333, 9.0, 0.0, 102.0}), 0.0);
    // Same instant as before: no division by zero.
  }
  {
    hp::CpuHistory::Pass pass(history, 4);
    EXPECT_NEAR(pass.sample({11, 333, 9.0, 0.0, 102.0}), 0.0, 1e-12);
  }
  {
    // Pid 10 was missing from the last pass: forgotten.
    hp::CpuHistory::Pass pass(history, 4);
    EXPECT_EQ(pass.sample({10, 111, 5.0, 0.75, 110.0}), 0.0);
  }
}

// --- env-get: names and values kept out of sight ------------------------------

TEST(EnvGuard, SensitiveNames) {
  for (const char* name : {"PASSWORD",
                           "db_password",
                           "GITHUB_TOKEN",
                           "token",
                           "Api_Key",
                           "MONKEY",
                           "SSH_PRIVATE_KEY",
                           "CLIENT_SECRET",
                           "AWS_CREDENTIALS",
                           "GITHUB_PAT",
                           "CREDS",
                           "MY_CRED",
                           "DB_PASS",
                           "DB_PWD",
                           "githubPat",
                           "mysqlPwd",
                           "FEISHU_WEBHOOK_URL",
                           "SLACKWEBHOOK",
                           "HTTP_AUTHORIZATION",
                           "AUTH",
                           "PRIVATE",
                           "COOKIE_JAR",
                           "SENTRY_DSN",
                           "passwd",
                           "x-auth"}) {
    EXPECT_TRUE(hp::env::is_sensitive_name(name)) << name;
  }
  for (const char* name :
       {"PATH", "HOME", "LANG", "TERM", "SHELL", "KE_Y", "TOKE", "", "PYTHONPATH", "EDITOR", "DISPLAY", "PWD", "OLDPWD",
        "DBUS_SESSION_BUS_ADDRESS", "XAUTHORITY", "PATTERN", "COMPASS", "SESSION_MANAGER", "XDG_SESSION_TYPE"}) {
    EXPECT_FALSE(hp::env::is_sensitive_name(name)) << name;
  }
}

TEST(EnvGuard, SecretLookingValuesAreMaskedWhateverTheirName) {
  const std::vector<std::pair<std::string, std::string>> masked = {
      {"ghp_0123456789abcdefghijABCDEFGHIJ012345", "***"},
      {"token ghp_0123456789abcdefghijABCDEFGHIJ012345 end", "token *** end"},
      {"github_pat_11ABCDEFG0123456789_abcdefghijklmnop", "***"},
      {"glpat-abcdefghij0123456789", "***"},
      {"xoxb-1234567890-abcdefghij", "***"},
      {"sk-proj-abcdefghijklmnopqrstuvwx", "***"},
      {"AKIAIOSFODNN7EXAMPLE", "***"},
      {"AIzaSyA-abcdefghijklmnopqrstuvwxyz01234", "***"},
      {"eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0In0.abcdefghijklmnop", "***"},
      {"Server=db;Database=app;User Id=sa;Password=Hunter2!;", "Server=db;Database=app;User Id=sa;Password=***;"},
      {"host=db user=app pwd = s3cret port=5432", "host=db user=app pwd = *** port=5432"},
      {"https://qyapi.weixin.qq.com/cgi-bin/webhook/send?key=693a91f6-7xxx",
       "https://qyapi.weixin.qq.com/cgi-bin/webhook/***?key=***"},
      {"https://open.feishu.cn/open-apis/bot/v2/hook/0a1b2c3d-4e5f",
       "https://open.feishu.cn/open-apis/bot/v2/hook/***"},
      {"https://discord.com/api/webhooks/123456/AbCdEf", "https://discord.com/api/webhooks/***"},
      {"https://hooks.slack.com/services/T000/B000/XXXX", "https://hooks.slack.com/services/***"},
      {"postgres://bob:hunter2@db/x?sslmode=require", "postgres://bob:***@db/x?sslmode=require"},
  };
  for (const auto& [value, shown] : masked) {
    const auto out = hp::env::mask_secrets(value);
    ASSERT_TRUE(out) << value;
    EXPECT_EQ(*out, shown) << value;
  }
  for (const char* plain : {"/usr/bin:/bin", "en_US.UTF-8", "/home/me", "xterm-256color", "key", "monkey=banana",
                            "sk-1", "ghp_short", "https://example.com/hook", "https://example.com/a/b?page=2",
                            "unix:path=/run/user/0/bus", "AKIAlowercase0000000", ""}) {
    EXPECT_FALSE(hp::env::mask_secrets(plain)) << plain;
  }
}

TEST(EnvGuard, UrlPasswordsAreMasked) {
  const std::vector<std::pair<std::string, std::string>> masked = {
      {"postgres://bob:hunter2@db/x", "postgres://bob:***@db/x"},
      {"redis://:s3cret@cache:6379/0", "redis://:***@cache:6379/0"},
      {"amqp://u:p@h", "amqp://u:***@h"},
      {"mysql://app:p@ss#1@db:3306/app?ssl=1", "mysql://app:***@db:3306/app?ssl=1"},
      {"a=http://x:1@h b=https://y:2@k/z", "a=http://x:***@h b=https://y:***@k/z"},
      {"git+ssh://me:tok@host/repo.git", "git+ssh://me:***@host/repo.git"},
      {"proxy=HTTP://user:pa:ss@10.0.0.1:3128", "proxy=HTTP://user:***@10.0.0.1:3128"},
      {"naïve://ü:ç@h", "naïve://ü:***@h"},
  };
  for (const auto& [value, shown] : masked) {
    const auto out = hp::env::mask_url_passwords(value);
    ASSERT_TRUE(out) << value;
    EXPECT_EQ(*out, shown);
  }
  for (const char* plain :
       {"/usr/bin:/bin", "http://example.com/a@b", "ssh://git@host/repo", "postgres://bob:@db/x",
        "http://host?mail=a:b@c.d", "user:pw@host", "://u:p@h", "9://u:p@h", "", "x://", "mailto:a@b"}) {
    EXPECT_FALSE(hp::env::mask_url_passwords(plain)) << plain;
  }
}

TEST(EnvGuard, MaskingSurvivesAnyBytes) {
  std::mt19937_64 rng(42);
  const std::string alphabet = ":/@?#=&; ab1_-.\xffhkoesy";
  for (int round = 0; round < 20000; ++round) {
    std::string text(rng() % 40, 'a');
    for (char& c : text) c = alphabet[rng() % alphabet.size()];
    const auto out = hp::env::mask_secrets(text);
    if (out) {
      EXPECT_NE(out->find("***"), std::string::npos);
    }
  }
}

// --- a listing over a fixture procfs ---------------------------------------------

class FixtureProc : public testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("hostprobe_proc_" + std::to_string(::getpid()) + "_" +
                                         testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
    write("meminfo", "MemTotal: 1000000 kB\nMemFree: 200000 kB\nMemAvailable: 600000 kB\n");
    write("stat", "cpu 100 0 100 800 0 0 0 0 0 0\n");
  }
  void TearDown() override { fs::remove_all(root_); }

  void write(const std::string& rel, const std::string& text) {
    fs::create_directories((root_ / rel).parent_path());
    std::ofstream(root_ / rel, std::ios::binary) << text;
  }
  hp::ProbeSource source() const { return {root_.string()}; }

  fs::path root_;
};

TEST_F(FixtureProc, ListsReadableProcessesInPidOrder) {
  using namespace std::string_literals;
  write("1/stat", stat_line(1, "init", "S", 10, 5, 1, 100));
  write("2/stat", stat_line(2, "(sd-pam)", "S", 0, 0, 2, 0));
  write("10/stat", stat_line(10, "a) b", "Z", 0, 0, 3, 0));
  write("5/stat", stat_line(5, "gnome-keyring-d", "R", 1, 1, 4, 50));
  write("5/cmdline", "/usr/bin/gnome-keyring-daemon\0--daemonize\0"s);
  write("7/stat", stat_line(7, "cut", "S").substr(0, 20));  // truncated: left out
  fs::create_directories(root_ / "8");                      // vanished: no stat
  write("self/stat", stat_line(99, "self", "R"));           // not a pid folder
  write("9x/stat", stat_line(98, "odd", "R"));

  hp::CpuHistory history;
  const auto list = hp::list_processes(source(), history);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].pid, 1);
  EXPECT_EQ(list[1].pid, 2);
  EXPECT_EQ(list[2].pid, 5);
  EXPECT_EQ(list[3].pid, 10);
  EXPECT_EQ(list[0].name, "init");
  EXPECT_EQ(list[1].name, "(sd-pam)");
  EXPECT_EQ(list[2].name, "gnome-keyring-daemon");
  EXPECT_EQ(list[3].name, "a) b");
  EXPECT_STREQ(list[0].status, "sleeping");
  EXPECT_STREQ(list[2].status, "running");
  EXPECT_STREQ(list[3].status, "zombie");
  const double page = static_cast<double>(::sysconf(_SC_PAGESIZE));
  EXPECT_DOUBLE_EQ(list[0].memory_percent, (100 * page / (1000000.0 * 1024)) * 100);
  EXPECT_EQ(list[1].memory_percent, 0.0);
  for (const auto& p : list) EXPECT_EQ(p.cpu_percent, 0.0);  // first sample

  // A second pass measures against the first.
  write("1/stat", stat_line(1, "init", "S", 1000010, 5, 1, 100));
  const auto again = hp::list_processes(source(), history);
  ASSERT_EQ(again.size(), 4u);
  EXPECT_GT(again[0].cpu_percent, 0.0);
  EXPECT_EQ(again[1].cpu_percent, 0.0);
}

// Files are read with one read() into a small buffer; longer ones go on reading, with
// the same cut as before for what passes the limits.
TEST_F(FixtureProc, FilesLongerThanOneReadAreReadOn) {
  using namespace std::string_literals;
  std::string padded = stat_line(3, "padded", "S", 7, 3, 4242, 25);
  padded.pop_back();
  const std::string extra(1500, '0');
  write("3/stat", padded + " " + extra + "\n");
  write("4/stat", padded + " " + std::string(9000, '7') + "\n");  // past the 4 KiB limit
  write("6/stat", stat_line(6, "gnome-keyring-d", "S"));
  write("6/cmdline", "/" + std::string(6000, 'd') + "/gnome-keyring-daemon\0"s + std::string(20000, 'x') + "\0"s);
  hp::CpuHistory history;
  const auto list = hp::list_processes(source(), history);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].name, "padded");
  EXPECT_EQ(list[1].name, "padded");
  EXPECT_EQ(list[2].name, "gnome-keyring-daemon");
  const double page = static_cast<double>(::sysconf(_SC_PAGESIZE));
  EXPECT_DOUBLE_EQ(list[1].memory_percent, (25 * page / (1000000.0 * 1024)) * 100);
}

// Many processes are read on several threads: the answer is still that of one pass
// in pid order, and a file that cannot be read fails the listing with the lowest such
// pid, whichever thread read it.
TEST_F(FixtureProc, ManyProcessesListAsOnePassInPidOrder) {
  using namespace std::string_literals;
  constexpr int kPids = 400;
  std::vector<std::pair<int, std::string>> expected;  // pid and name
  for (int pid = 1; pid <= kPids; ++pid) {
    const std::string folder = std::to_string(pid);
    if (pid % 7 == 0) {
      fs::create_directories(root_ / folder);  // vanished: no stat
      continue;
    }
    const bool cut = pid % 5 == 0;  // a name the kernel cut, read whole from the command line
    write(folder + "/stat", stat_line(pid, cut ? "long-named-proc" : "p" + folder, pid % 3 == 0 ? "R" : "S", 7, 3, 4242,
                                      static_cast<unsigned long>(pid)));
    if (cut) write(folder + "/cmdline", "/usr/bin/long-named-process-" + folder + "\0--flag\0"s);
    expected.emplace_back(pid, cut ? "long-named-process-" + folder : "p" + folder);
  }

  hp::CpuHistory history;
  const auto list = hp::list_processes(source(), history);
  ASSERT_EQ(list.size(), expected.size());
  const double page = static_cast<double>(::sysconf(_SC_PAGESIZE));
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto& [pid, name] = expected[i];
    EXPECT_EQ(list[i].pid, pid);
    EXPECT_EQ(list[i].name, name);
    EXPECT_STREQ(list[i].status, pid % 3 == 0 ? "running" : "sleeping") << pid;
    EXPECT_DOUBLE_EQ(list[i].memory_percent, (pid * page / (1000000.0 * 1024)) * 100) << pid;
  }

  // Every process's reading reaches the history, the last thread's as the first's.
  write("1/stat", stat_line(1, "p1", "S", 1000007));
  write("398/stat", stat_line(398, "p398", "S", 1000007, 3, 4242, 398));
  const auto again = hp::list_processes(source(), history);
  ASSERT_EQ(again.size(), expected.size());
  for (const auto& p : again) EXPECT_EQ(p.cpu_percent > 0, p.pid == 1 || p.pid == 398) << p.pid;

  // A stat that is a folder reads as a failure (EISDIR), not as a vanished process.
  for (const char* pid : {"351", "251"}) {
    fs::remove(root_ / pid / "stat");
    fs::create_directories(root_ / pid / "stat");
  }
  try {
    hp::list_processes(source(), history);
    ADD_FAILURE() << "the listing did not fail";
  } catch (const hp::ProbeError& e) {
    EXPECT_EQ(e.what(), "cannot read " + root_.string() + "/251/stat: " + std::strerror(EISDIR));
  }
}

TEST_F(FixtureProc, SystemFiguresAndAvailability) {
  EXPECT_TRUE(hp::probe_available(source()));
  const hp::MemoryFigures m = hp::virtual_memory(source());
  EXPECT_EQ(m.total, 1000000ull * 1024);
  EXPECT_DOUBLE_EQ(m.percent, 40.0);
  EXPECT_EQ(hp::cpu_busy_percent(source(), std::chrono::milliseconds(0)), 0.0);

  write("meminfo", "nonsense\n");
  EXPECT_THROW(hp::virtual_memory(source()), hp::ProbeError);
  write("stat", "nonsense\n");
  EXPECT_THROW(hp::cpu_busy_percent(source(), std::chrono::milliseconds(0)), hp::ProbeError);

  const hp::ProbeSource missing{(root_ / "not-mounted").string()};
  EXPECT_FALSE(hp::probe_available(missing));
  hp::CpuHistory history;
  EXPECT_THROW(hp::list_processes(missing, history), hp::ProbeUnavailable);
}

TEST(RealProc, OwnProcessIsListedAsTheKernelSeesIt) {
  hp::CpuHistory history;
  const hp::ProbeSource source;
  ASSERT_TRUE(hp::probe_available(source));
  const auto list = hp::list_processes(source, history);
  const auto self =
      std::find_if(list.begin(), list.end(), [](const hp::ProcessSample& p) { return p.pid == ::getpid(); });
  ASSERT_NE(self, list.end());
  EXPECT_EQ(self->name, "hostprobe_test");
  EXPECT_STREQ(self->status, "running");
  EXPECT_GT(self->memory_percent, 0.0);
  EXPECT_TRUE(std::is_sorted(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; }));
  const hp::DiskFigures d = hp::disk_usage("/");
  EXPECT_GT(d.total, 0u);
  EXPECT_THROW(hp::disk_usage("/no/such/folder/anywhere"), hp::ProbeError);
  ASSERT_TRUE(hp::logical_cpu_count(source));
  EXPECT_EQ(*hp::logical_cpu_count(source), static_cast<int>(::sysconf(_SC_NPROCESSORS_ONLN)));
}
