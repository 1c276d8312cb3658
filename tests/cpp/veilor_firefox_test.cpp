// The Firefox mode's plain C++ core: the mozLz4 container, the session-store walk and
// search, the cookie database and the profile and runtime-folder checks.

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/process.hpp"
#include "veilor/firefox/cookies.hpp"
#include "veilor/firefox/launch.hpp"
#include "veilor/firefox/mozlz4.hpp"
#include "veilor/firefox/sessionstore.hpp"

namespace fs = std::filesystem;
using namespace corvane::veilor::firefox;

namespace {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "veilor_ff_XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  std::string operator/(const std::string& rel) const { return (fs::path(path_) / rel).string(); }
  const std::string& str() const { return path_; }

 private:
  std::string path_;
};

void write_file(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string session_json(const std::string& tabs) { return R"({"windows":[{"tabs":[)" + tabs + "]}]}"; }

}  // namespace

// ---- mozLz4 ----

TEST(MozLz4, RoundTripsAndChecksTheHeader) {
  for (const std::string& plain : {std::string(), std::string("{}"), std::string(100000, 'x')}) {
    const std::string file = encode_mozlz4(plain);
    ASSERT_TRUE(has_mozlz4_header(file));
    EXPECT_EQ(mozlz4_declared_length(file), plain.size());
    const auto r = decode_mozlz4(file);
    ASSERT_EQ(r.status, MozLz4Status::kOk) << r.error;
    EXPECT_EQ(r.data, plain);
  }
  EXPECT_EQ(decode_mozlz4("mozLz40").status, MozLz4Status::kNotMozLz4);  // too short
  EXPECT_EQ(decode_mozlz4(std::string("mozLz41\0\0\0\0\0", 12)).status, MozLz4Status::kNotMozLz4);
  EXPECT_EQ(decode_mozlz4("{\"windows\":[]} plain json").status, MozLz4Status::kNotMozLz4);
}

TEST(MozLz4, DamagedOrOversizedBlocksFailWithoutReadingPastTheData) {
  const std::string good = encode_mozlz4(std::string(5000, 'a') + "tail");
  // Cut short, wrong declared length, garbage block.
  EXPECT_EQ(decode_mozlz4(good.substr(0, good.size() - 3)).status, MozLz4Status::kDecompressFailed);
  std::string longer = good;
  longer[8] = static_cast<char>(longer[8] + 1);
  EXPECT_EQ(decode_mozlz4(longer).status, MozLz4Status::kDecompressFailed);
  EXPECT_EQ(decode_mozlz4(std::string("mozLz40\0\x10\0\0\0\xff\xff\xff\xff", 16)).status,
            MozLz4Status::kDecompressFailed);
  // A header that claims 4 GiB is refused before any memory is taken.
  const auto huge = decode_mozlz4(std::string("mozLz40\0\xff\xff\xff\xff\x00", 13));
  EXPECT_EQ(huge.status, MozLz4Status::kDecompressFailed);
  EXPECT_NE(huge.error.find("exceeds the limit of 67108864 bytes"), std::string::npos) << huge.error;
  EXPECT_EQ(decode_mozlz4(encode_mozlz4(std::string(2000, 'b')), 1000).status, MozLz4Status::kDecompressFailed);
}

// ---- the tab walk ----

struct TabsCase {
  const char* name;
  std::string json;
  std::vector<std::string> urls;  // of the tabs found
};
class SessionTabs : public testing::TestWithParam<TabsCase> {};
TEST_P(SessionTabs, TakesTheCurrentEntryOfUsableTabs) {
  std::vector<std::string> urls;
  for (const auto& t : parse_session_tabs(GetParam().json)) urls.push_back(t.url);
  EXPECT_EQ(urls, GetParam().urls);
}
INSTANTIATE_TEST_SUITE_P(
    Cases, SessionTabs,
    testing::Values(
        TabsCase{"IndexTwo", session_json(R"({"entries":[{"url":"a"},{"url":"b"}],"index":2})"), {"b"}},
        TabsCase{"IndexOutOfRange", session_json(R"({"entries":[{"url":"a"},{"url":"b"}],"index":3})"), {}},
        TabsCase{"IndexZero", session_json(R"({"entries":[{"url":"a"}],"index":0})"), {}},
        TabsCase{"NoIndexTakesFirst", session_json(R"({"entries":[{"url":"a"},{"url":"b"}]})"), {"a"}},
        TabsCase{"NoEntries", session_json(R"({"index":1},{"entries":[]})"), {}},
        TabsCase{"WindowThenTabOrder",
                 R"({"windows":[{"tabs":[{"entries":[{"url":"1"}]},{"entries":[{"url":"2"}]}]},)"
                 R"({"tabs":[{"entries":[{"url":"3"}]}]}],"_closedWindows":[{"tabs":[{"entries":[{"url":"x"}]}]}]})",
                 {"1", "2", "3"}},
        TabsCase{"FractionalIndexOutOfRange",
                 session_json(R"({"entries":[{"url":"a"}],"index":2.5},{"entries":[],"index":1.0})"),
                 {}},
        TabsCase{"MissingMembersAreEmpty", R"({"session":{}})", {}},
        TabsCase{
            "NestedNoiseIsSkipped",
            session_json(R"({"entries":[{"url":"a","children":[{"url":"c","x":[[[{}]]]}]}],"attributes":{"a":[1]}})"),
            {"a"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SessionTabs, DocumentsOfAnotherShapeAreErrors) {
  for (const std::string& json :
       {std::string(R"({"windows":{}})"), std::string("[]"), session_json(R"({"entries":[{"url":"a"}],"index":"1"})"),
        session_json(R"({"entries":[{"url":"a"}],"index":null})"),
        session_json(R"({"entries":[{"url":"a"}],"index":1.0})"), session_json(R"({"entries":["a"],"index":1})"),
        std::string("{\"windows\":[")}) {
    EXPECT_THROW(parse_session_tabs(json), std::exception) << json;
  }
  // Deep nesting costs no stack.
  const std::string deep = "{\"x\":" + std::string(200000, '[') + std::string(200000, ']') + "}";
  EXPECT_TRUE(parse_session_tabs(deep).empty());
  const auto tabs = parse_session_tabs(session_json(R"({"entries":[{"url":"u","title":"Tï"}]})"));
  ASSERT_EQ(tabs.size(), 1u);
  EXPECT_EQ(tabs[0].title, "Tï");
}

TEST(SessionTabs, AStoreWrittenByFirefoxReads) {
  // Written by Firefox ESR after it opened a page on 127.0.0.1 (also a fuzz seed).
  const char* src = std::getenv("CORVANE_SOURCE_DIR");
  ASSERT_NE(src, nullptr);
  std::ifstream in(std::string(src) + "/fuzz/corpus/veilor_mozlz4/firefox_recovery.jsonlz4", std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)), {});
  const auto decoded = decode_mozlz4(file);
  ASSERT_EQ(decoded.status, MozLz4Status::kOk) << decoded.error;
  bool seen = false;
  for (const auto& t : parse_session_tabs(decoded.data)) seen = seen || t.url == "http://127.0.0.1:8765/one.html";
  EXPECT_TRUE(seen);
}

// ---- finding and reading the store ----

TEST(SessionStore, SearchesProfileThenUserProfilesInOrder) {
  TempDir home;
  const std::string moz = home / ".mozilla/firefox";
  write_file(moz + "/default/prefs.js", "");
  write_file(moz + "/abc.default-release/prefs.js", "");
  write_file(moz + "/other/user.js", "");
  fs::create_directories(moz + "/noprefs");
  const auto dirs = candidate_directories("/nowhere/profile", home.str());
  ASSERT_EQ(dirs.size(), 5u);
  EXPECT_EQ(dirs[0], "/nowhere/profile");
  EXPECT_EQ(dirs[1], moz + "/default");
  EXPECT_EQ(dirs[2], moz);
  EXPECT_EQ(std::count(dirs.begin(), dirs.end(), moz + "/noprefs"), 0);

  const std::string p = moz + "/default";
  write_file(p + "/sessionstore.jsonlz4", "x");
  write_file(p + "/sessionstore-backups/previous.jsonlz4", "x");
  write_file(p + "/sessionstore-backups/recovery.jsonlz4", "x");
  EXPECT_EQ(candidate_files({p}),
            (std::vector<std::string>{p + "/sessionstore-backups/recovery.jsonlz4",
                                      p + "/sessionstore-backups/previous.jsonlz4", p + "/sessionstore.jsonlz4",
                                      p + "/sessionstore-backups/recovery.jsonlz4"}));
}

struct Logged {
  std::vector<std::pair<LogLevel, std::string>> lines;
  LogFn fn() {
    return [this](LogLevel l, const std::string& t) { lines.emplace_back(l, t); };
  }
};

TEST(SessionStore, NoFileWaitsThenWarnsWithTheFoldersSearched) {
  TempDir home;
  fs::create_directories(home / ".mozilla/firefox");
  Logged log;
  int sleeps = 0;
  SessionStoreOptions o;
  o.profile_dir = home / "prof";
  o.home = home.str();
  o.max_wait = 1.0;
  o.log = log.fn();
  o.sleep = [&](double s) {
    ++sleeps;
    std::this_thread::sleep_for(std::chrono::duration<double>(s));
  };
  const SessionStore s = read_session_store(o);
  EXPECT_TRUE(s.url.empty() && s.title.empty() && s.tabs.empty());
  EXPECT_GE(sleeps, 2);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0].first, LogLevel::kWarning);
  EXPECT_EQ(log.lines[0].second,
            "[_firefox_read_sessionstore] Not found sessionstore File (Search 2 directory/directories: "
            "['~/prof', '~/.mozilla/firefox'])");

  // max_wait 0: one scan, no sleep; nothing at all to search gives "[]".
  sleeps = 0;
  log.lines.clear();
  o.profile_dir.clear();
  o.home = home / "nohome";
  o.max_wait = 0;
  read_session_store(o);
  EXPECT_EQ(sleeps, 0);
  EXPECT_EQ(log.lines.at(0).second,
            "[_firefox_read_sessionstore] Not found sessionstore File (Search 0 directory/directories: [])");
}

TEST(SessionStore, LateFileIsFoundAndBadCandidatesAreSkipped) {
  TempDir dir;
  Logged log;
  SessionStoreOptions o;
  o.profile_dir = dir.str();
  o.home = dir / "home";
  o.max_wait = 30;
  o.log = log.fn();
  const std::string title(60, 'T');
  int scans = 0;
  o.sleep = [&](double) {
    if (++scans != 2) return;
    // Written while the reader waits: plain JSON under the first name, a header that
    // claims too much under the second, a damaged block, then the real store.
    write_file(dir / "sessionstore-backups/recovery.jsonlz4", "{\"windows\":[]} not lz4");
    write_file(dir / "sessionstore-backups/recovery.baklz4", std::string("mozLz40\0\xff\xff\xff\x7f", 12) + "x");
    write_file(dir / "sessionstore-backups/previous.jsonlz4", encode_mozlz4("{\"windows\":").substr(0, 16));
    write_file(dir / "sessionstore.jsonlz4",
               encode_mozlz4(session_json(R"({"entries":[{"url":"http://127.0.0.1/","title":")" + title + "\"}]}")));
  };
  const SessionStore s = read_session_store(o);
  EXPECT_EQ(scans, 2);
  EXPECT_EQ(s.url, "http://127.0.0.1/");
  EXPECT_EQ(s.title, title);
  ASSERT_EQ(s.tabs.size(), 1u);
  int debug = 0;
  for (const auto& [level, text] : log.lines) debug += level == LogLevel::kDebug;
  EXPECT_EQ(debug, 2);  // the oversized header and the damaged block
  EXPECT_EQ(log.lines.back().second,
            "[_firefox_read_sessionstore] ReadSuccess: 1 tab(s), whenfront: " + std::string(50, 'T'));
}

TEST(SessionStore, AStoreWithoutUsableTabsEndsTheSearch) {
  TempDir dir;
  write_file(dir / "sessionstore-backups/recovery.jsonlz4", encode_mozlz4(session_json(R"({"entries":[]})")));
  write_file(dir / "sessionstore.jsonlz4", encode_mozlz4(session_json(R"({"entries":[{"url":"later"}]})")));
  Logged log;
  SessionStoreOptions o;
  o.profile_dir = dir.str();
  o.home = dir / "home";
  o.max_wait = 0;
  o.log = log.fn();
  const SessionStore s = read_session_store(o);
  EXPECT_TRUE(s.tabs.empty());
  EXPECT_EQ(log.lines.back().second, "[_firefox_read_sessionstore] ReadSuccess: 0 tab(s), whenfront: ");
}

// ---- cookies ----

namespace {

sqlite3* open_db(const std::string& path) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  return db;
}

void exec(sqlite3* db, const char* sql) {
  ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
}

// The reader's scratch copies go to the temporary folder; each test points that at a
// folder of its own, so that tests running side by side do not count each other's.
class PrivateTmp {
 public:
  PrivateTmp() {
    const char* old = std::getenv("TMPDIR");
    if (old != nullptr) old_ = old;
    ::setenv("TMPDIR", dir_.str().c_str(), 1);
  }
  ~PrivateTmp() {
    if (old_) {
      ::setenv("TMPDIR", old_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }
  std::size_t copies() const {
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(dir_.str())) {
      const std::string name = e.path().filename().string();
      n += name.rfind("tmp", 0) == 0 && name.size() > 7 && name.substr(name.size() - 7) == ".sqlite";
    }
    return n;
  }

 private:
  TempDir dir_;
  std::optional<std::string> old_;
};

}  // namespace

TEST(Cookies, ReadsTheRowsOfACopyAndRemovesIt) {
  TempDir dir;
  EXPECT_FALSE(read_cookies(dir.str()).found);
  sqlite3* db = open_db(dir / "cookies.sqlite");
  exec(db, "CREATE TABLE moz_cookies (id INTEGER PRIMARY KEY, name TEXT, value TEXT, host TEXT, path, expiry INTEGER)");
  exec(db,
       "INSERT INTO moz_cookies (name, value, host, path) VALUES ('a','1','.example.org','/'),"
       "('b','2','127.0.0.1','/x'),('c',NULL,'h',3)");
  sqlite3_close(db);
  PrivateTmp tmp;
  const CookieRead r = read_cookies(dir.str());
  EXPECT_TRUE(r.found);
  ASSERT_EQ(r.rows.size(), 3u);
  EXPECT_EQ(r.rows[1].host.bytes, "127.0.0.1");
  EXPECT_EQ(r.rows[1].path.bytes, "/x");
  EXPECT_EQ(r.rows[2].value.type, SqlValue::Type::kNull);
  EXPECT_EQ(r.rows[2].path.type, SqlValue::Type::kInteger);
  EXPECT_EQ(tmp.copies(), 0u);
}

TEST(Cookies, RecentRowsInTheWriteAheadLogAreSeen) {
  TempDir dir;
  sqlite3* db = open_db(dir / "cookies.sqlite");
  exec(db, "PRAGMA journal_mode=WAL");
  exec(db, "PRAGMA wal_autocheckpoint=0");
  exec(db, "CREATE TABLE moz_cookies (name TEXT, value TEXT, host TEXT, path TEXT)");
  exec(db, "INSERT INTO moz_cookies VALUES ('fresh','v','h','/')");
  ASSERT_TRUE(fs::exists(dir / "cookies.sqlite-wal"));  // held open, as Firefox does
  const CookieRead r = read_cookies(dir.str());
  sqlite3_close(db);
  ASSERT_EQ(r.rows.size(), 1u);
  EXPECT_EQ(r.rows[0].name.bytes, "fresh");
}

TEST(Cookies, DamagedDatabaseFailsAndClearingDeletesOnce) {
  TempDir dir;
  write_file(dir / "cookies.sqlite", "this is not a database, just some text that goes on for a while........");
  PrivateTmp tmp;
  try {
    read_cookies(dir.str());
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("not a database"), std::string::npos) << e.what();
  }
  EXPECT_EQ(tmp.copies(), 0u);
  sqlite3* db = open_db(dir / "other.sqlite");
  sqlite3_close(db);
  fs::rename(dir / "other.sqlite", dir / "cookies.sqlite");
  EXPECT_THROW(read_cookies(dir.str()), std::exception);  // no moz_cookies table
  EXPECT_TRUE(delete_cookie_database(dir.str()));
  EXPECT_FALSE(delete_cookie_database(dir.str()));
}

// ---- our own Firefox, and its runtime folder ----

TEST(Profile, CommandLineMustNameTheProfileFolder) {
  TempDir dir;
  const std::string p = dir.str();
  EXPECT_TRUE(command_line_uses_profile({"firefox-esr", "--profile", p, "--no-remote"}, p));
  EXPECT_TRUE(command_line_uses_profile({"firefox", "-profile", p + "/"}, p));
  EXPECT_TRUE(command_line_uses_profile({"firefox", "--profile=" + p + "/./"}, p));
  EXPECT_FALSE(command_line_uses_profile({"firefox", "--profile", p + "x"}, p));
  EXPECT_FALSE(command_line_uses_profile({"firefox", p}, p));
  EXPECT_FALSE(command_line_uses_profile({"firefox-esr", "-contentproc", "--profile"}, p));
  EXPECT_FALSE(command_line_uses_profile({"firefox", "--profile", ""}, ""));
}

TEST(Profile, OnlyAFirefoxOnOurProfileIsFound) {
  TempDir ours, theirs;
  auto decoy = [](std::vector<std::string> tail) {
    corvane::process::Options o;
    o.argv = {"/bin/sh", "-c", "sleep 30; :"};
    o.argv.insert(o.argv.end(), tail.begin(), tail.end());
    auto s = corvane::process::start(o);
    EXPECT_TRUE(s.child) << s.error;
    return std::move(s.child);
  };
  corvane::process::Child mine = decoy({"firefox", "--profile", ours.str()});
  corvane::process::Child other = decoy({"firefox", "--profile", theirs.str()});
  corvane::process::Child plain = decoy({"firefox"});
  const auto found = find_profile_firefox(ours.str(), std::chrono::seconds(3));
  EXPECT_EQ(found, std::vector<int>{mine.pid()});
  TempDir none;
  EXPECT_TRUE(find_profile_firefox(none.str(), std::chrono::seconds(3)).empty());
  for (auto* child : {&mine, &other, &plain}) child->kill_and_wait(std::chrono::seconds(10));
}

TEST(RuntimeDir, ModeIsNarrowedOnlyOnAFolderWeCreatedOrOwn) {
  TempDir dir;
  auto mode = [](const std::string& p) { return fs::status(p).permissions() & fs::perms::all; };
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  const std::string keep = saved ? saved : "";

  ::setenv("XDG_RUNTIME_DIR", (dir / "new/run").c_str(), 1);
  EXPECT_EQ(prepare_runtime_dir(), dir / "new/run");
  EXPECT_EQ(mode(dir / "new/run"), fs::perms::owner_all);

  fs::create_directories(dir / "mine");
  fs::permissions(dir / "mine", fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  ::setenv("XDG_RUNTIME_DIR", (dir / "mine").c_str(), 1);
  prepare_runtime_dir();
  EXPECT_EQ(mode(dir / "mine"), fs::perms::owner_all);

  // A shared sticky folder and the target of a link are left alone.
  fs::create_directories(dir / "shared");
  ::chmod((dir / "shared").c_str(), 01777);
  ::setenv("XDG_RUNTIME_DIR", (dir / "shared").c_str(), 1);
  prepare_runtime_dir();
  EXPECT_EQ(fs::status(dir / "shared").permissions() & fs::perms::mask, fs::perms::all | fs::perms::sticky_bit);
  fs::create_directories(dir / "target");
  fs::permissions(dir / "target", fs::perms::owner_all | fs::perms::group_read);
  fs::create_directory_symlink(dir / "target", dir / "link");
  ::setenv("XDG_RUNTIME_DIR", (dir / "link").c_str(), 1);
  prepare_runtime_dir();
  EXPECT_EQ(mode(dir / "target"), fs::perms::owner_all | fs::perms::group_read);

  if (saved) {
    ::setenv("XDG_RUNTIME_DIR", keep.c_str(), 1);
  } else {
    ::unsetenv("XDG_RUNTIME_DIR");
  }
}

TEST(Executable, FirefoxEsrIsFoundAfterFirefox) {
  EXPECT_EQ(kFirefoxNames, (std::vector<std::string>{"firefox", "firefox-esr", "corvane-browser"}));
  TempDir bin;
  write_file(bin / "firefox-esr", "#!/bin/sh\n");
  ::chmod((bin / "firefox-esr").c_str(), 0755);
  write_file(bin / "firefox", "#!/bin/sh\nexec /snap/bin/firefox \"$@\"\n");
  ::chmod((bin / "firefox").c_str(), 0755);
  const std::string path = std::getenv("PATH");
  ::setenv("PATH", bin.str().c_str(), 1);
  std::vector<std::string> skipped;
  ExecutableSearch s;
  s.is_snap_wrapper = looks_like_snap_wrapper;
  s.on_snap_skipped = [&](const std::string& name, const std::string&) { skipped.push_back(name); };
  const auto found = find_firefox_executable(s);
  EXPECT_EQ(find_firefox_on_path(), bin / "firefox");  // no snap test there
  ::setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(found, bin / "firefox-esr");
  EXPECT_EQ(skipped, std::vector<std::string>{"firefox"});
}
