// The plain cores of the stealth browser: how evaluate shapes a script, the locator
// syntax, key combinations, the HTML text fallback, and reading Chrome's profile
// and process facts, private files and an Xvfb of our own.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "veilor/browser/script_shape.hpp"
#include "veilor/chrome/launch.hpp"
#include "veilor/chrome/probe.hpp"
#include "veilor/chrome/processes.hpp"
#include "veilor/driver/html_text.hpp"
#include "veilor/driver/keys.hpp"
#include "veilor/driver/locator.hpp"
#include "veilor/files/private.hpp"
#include "veilor/files/xvfb.hpp"

namespace vb = corvane::veilor::browser;
namespace vc = corvane::veilor::chrome;
namespace vd = corvane::veilor::driver;
namespace fs = std::filesystem;

namespace {

struct ShapeCase {
  const char* script;
  const char* shaped;
};

class ScriptShape : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(ScriptShape, WrapsOnlyWhatHasNoReturn) { EXPECT_EQ(vb::shape_script(GetParam().script), GetParam().shaped); }

INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptShape,
    ::testing::Values(
        ShapeCase{"  return document.title  ", "return document.title"}, ShapeCase{"return\n1", "return\n1"},
        ShapeCase{"x = 1\nreturn x", "x = 1\nreturn x"}, ShapeCase{"x = 1\r\nreturn x", "x = 1\r\nreturn x"},
        // Indented, "return;" and "return(x)" are no markers; a CR after return neither.
        ShapeCase{"x = 1\n  return x", "(function() {\nx = 1\n  return x\n})()"},
        ShapeCase{"return;", "(function() {\nreturn;\n})()"}, ShapeCase{"return(1)", "(function() {\nreturn(1)\n})()"},
        ShapeCase{"x\nreturn\r\n1", "(function() {\nx\nreturn\r\n1\n})()"},
        ShapeCase{"const x = 1 + 1", "(function() {\nconst x = 1 + 1\nreturn x;\n})()"},
        ShapeCase{"a()\nconst total = items.length;",
                  "(function() {\na()\nconst total = items.length;\nreturn total;\n})()"},
        ShapeCase{"const x = 5; const y = 6;", "(function() {\nconst x = 5; const y = 6;\nreturn x;\n})()"},
        ShapeCase{"let x;", "(function() {\nlet x;\nreturn x;;\n})()"},
        ShapeCase{"let a, b = 2", "(function() {\nlet a, b = 2\n})()"},
        ShapeCase{"const {x} = obj", "(function() {\nconst {x} = obj\n})()"},
        ShapeCase{"var [a] = arr", "(function() {\nvar [a] = arr\n})()"},
        ShapeCase{"document.title", "(function() {\ndocument.title\n})()"}));

TEST(Locator, DriverSyntaxForms) {
  using K = vd::Query::Kind;
  struct Case {
    const char* locator;
    K kind;
    const char* tag;
    const char* name;
    const char* value;
    char match;
  } cases[] = {
      {"css:div > a", K::css, "", "div > a", "", '='},
      {"xpath://a[@id='x']", K::xpath, "", "//a[@id='x']", "", '='},
      {"//a", K::xpath, "", "//a", "", '='},
      {"#login", K::attribute, "", "id", "login", '='},
      {".btn", K::attribute, "", "class", "btn", '~'},
      {"#a > b", K::css_or_text, "", "#a > b", "#a > b", ':'},
      {"@name=q", K::attribute, "", "name", "q", '='},
      {"@placeholder:Sea", K::attribute, "", "placeholder", "Sea", ':'},
      {"@disabled", K::attribute, "", "disabled", "", '?'},
      {"tag:div", K::attribute, "div", "", "", '?'},
      {"tag:a@href^https", K::attribute, "a", "href", "https", '^'},
      {"tag:button@text()=Go", K::text, "button", "", "Go", '='},
      {"text:Sign", K::text, "", "", "Sign", ':'},
      {"text=Sign in", K::text, "", "", "Sign in", '='},
      {"Sign in", K::css_or_text, "", "Sign in", "Sign in", ':'},
  };
  for (const auto& c : cases) {
    const vd::Query q = vd::parse_locator(c.locator);
    EXPECT_EQ(q.kind, c.kind) << c.locator;
    EXPECT_EQ(q.tag, c.tag) << c.locator;
    EXPECT_EQ(q.name, c.name) << c.locator;
    EXPECT_EQ(q.value, c.value) << c.locator;
    EXPECT_EQ(q.match, c.match) << c.locator;
  }
  // Odd bytes never break the query text handed to the page.
  EXPECT_NO_THROW(vd::query_json(vd::parse_locator("text:\xff\xfe")));
}

TEST(Keys, NamesAndCombinations) {
  auto enter = vd::parse_key_combo("enter");
  ASSERT_TRUE(enter);
  EXPECT_EQ(enter->key.key, "Enter");
  EXPECT_EQ(enter->key.key_code, 13);
  auto select_all = vd::parse_key_combo("Ctrl+A");
  ASSERT_TRUE(select_all);
  EXPECT_EQ(select_all->modifiers, 2);
  ASSERT_EQ(select_all->modifier_keys.size(), 1u);
  EXPECT_EQ(select_all->modifier_keys[0].key, "Control");
  auto back = vd::parse_key_combo("Shift+Tab");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->modifiers, 8);
  EXPECT_EQ(back->key.key, "Tab");
  for (const char* bad : {"", "Ctrl+", "NoSuchKey", "Ctrl+Alt+Nope"}) {
    EXPECT_FALSE(vd::parse_key_combo(bad)) << bad;
  }
}

TEST(HtmlText, PiecesInOrderWithoutScriptsAndComments) {
  EXPECT_EQ(vd::html_to_text("<html><head><title> T </title><style>p{}</style>"
                             "<script>var a = '</p>';</script></head><body><p>Hello &amp; "
                             "<b>world</b></p><!-- hidden --><div>caf&eacute; &#233;&#x4e2d;</div>"
                             "</body></html>"),
            "T\nHello &\nworld\ncafé é中");
  EXPECT_EQ(vd::html_to_text(""), "");
  EXPECT_EQ(vd::html_to_text("<p>cut <b"), "cut");
  EXPECT_EQ(vd::html_to_text("<script>never closed"), "");
  // Unknown names stay as written; references to no character are dropped.
  EXPECT_EQ(vd::html_to_text("a &bogus; &#xFFFFFFFF; &#0; b"), "a &bogus;   b");
}

TEST(HtmlText, EveryEntityAndMarkupAsABrowserReadsIt) {
  // Every named reference, quoted '>' in attributes, tags in any case, unclosed
  // elements and stray end tags.
  EXPECT_EQ(vd::html_to_text("<P>&hearts; &euro;&nbsp;&Omega; &frac12;<p>next</P></p></div>"),
            "\u2665 \u20ac\u00a0\u03a9 \u00bd\nnext");
  EXPECT_EQ(vd::html_to_text("<a title=\"1 > 0\" data-x='<b>'>link</a><img alt=\"no text\">"), "link");
  EXPECT_EQ(vd::html_to_text("<SCRIPT type=module>x = '<p>no</p>'</SCRIPT><Style>p{}</Style>"
                             "<noscript>off</noscript><textarea> typed </textarea>"),
            "typed");
  // A charset the page once declared does not change how its UTF-8 text reads.
  EXPECT_EQ(vd::html_to_text("<meta charset=\"iso-8859-1\"><p>caf\u00e9</p>"), "caf\u00e9");
  // Nesting far deeper than any page is walked without recursion.
  std::string deep;
  for (int i = 0; i < 20000; ++i) deep += "<div>";
  EXPECT_EQ(vd::html_to_text(deep + "bottom"), "bottom");
}

class TempDir {
 public:
  TempDir() {
    path_ =
        fs::temp_directory_path() / ("veilor-core-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    fs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  void write(const std::string& name, const std::string& text) const {
    std::ofstream(path_ / name, std::ios::binary) << text;
  }

 private:
  fs::path path_;
  static inline int counter_ = 0;
};

TEST(ChromeProfile, DevToolsActivePortIsReadStrictly) {
  TempDir dir;
  EXPECT_EQ(vc::read_devtools_active_port(dir.path().string()), 0);
  struct Case {
    const char* text;
    std::uint16_t port;
    const char* path;
  } cases[] = {
      {"9222\n/devtools/browser/b5e31060-fddf-45a2-8286-a938919290e5", 9222,
       "/devtools/browser/b5e31060-fddf-45a2-8286-a938919290e5"},
      // Half-written: the port may be read, the path is not given.
      {"9222\n/devtools/browser/b5e31060-fddf-45a2-8286-a9389", 9222, ""},
      {"9222\n/devtools/browser/abc\n", 9222, ""},
      {"9222", 9222, ""},
      {"9222\n/elsewhere\n", 9222, ""},
      {"0\n/devtools/browser/x", 0, ""},
      {"70000\n", 0, ""},
      {"92a2\n", 0, ""},
      {"\n", 0, ""},
  };
  for (const auto& c : cases) {
    dir.write("DevToolsActivePort", c.text);
    std::string path = "unset";
    EXPECT_EQ(vc::read_devtools_active_port(dir.path().string(), &path), c.port) << c.text;
    if (c.port) {
      EXPECT_EQ(path, c.path) << c.text;
    }
  }
}

TEST(ChromeProcesses, CommandLineFacts) {
  const std::vector<std::string> argv = {"/usr/lib/chromium/chromium", "--user-data-dir=/a/b/",
                                         "--remote-debugging-port", "9333"};
  EXPECT_EQ(vc::flag_value(argv, "--user-data-dir"), "/a/b/");
  EXPECT_EQ(vc::flag_value(argv, "--remote-debugging-port"), "9333");
  EXPECT_FALSE(vc::flag_value(argv, "--user-data"));
  EXPECT_TRUE(vc::same_directory("/a/b/", "/a/./b"));
  EXPECT_FALSE(vc::same_directory("/a/b", "/a/bc"));
  EXPECT_FALSE(vc::same_directory("", ""));
  EXPECT_TRUE(vc::is_chrome_main({1, "chromium", argv}));
  EXPECT_FALSE(vc::is_chrome_main({1, "chromium", {"/usr/lib/chromium/chromium", "--type=renderer"}}));
  // A helper whose command line was rewritten as one text, as Chromium's are on Linux.
  EXPECT_FALSE(vc::is_chrome_main({1,
                                   "chromium",
                                   {"/usr/lib/chromium/chromium --type=zygote --enable-crash-reporter=,built on Debian "
                                    "--user-data-dir=/tmp/p"}}));
  EXPECT_FALSE(vc::is_chrome_main({1, "python3", {"python3", "chromium"}}));
  // This test itself is a process of this machine that /proc shows.
  bool found_self = false;
  for (const auto& p : vc::list_processes()) found_self = found_self || p.pid == ::getpid();
  EXPECT_TRUE(found_self);
  EXPECT_TRUE(vc::process_exists(::getpid()));
}

TEST(ChromeLaunch, FlagsKeepDebuggingLocalAndNetworkQuiet) {
  vc::LaunchOptions o;
  o.browser_path = "/usr/bin/chromium";
  o.user_data_dir = "/p";
  o.headless = true;
  const auto a = vc::launch_arguments(o);
  auto has = [&](const std::string& flag) { return std::find(a.begin(), a.end(), flag) != a.end(); };
  for (const char* flag :
       {"--remote-debugging-address=127.0.0.1", "--disable-background-networking", "--disable-component-update",
        "--disable-sync", "--headless=new", "--user-data-dir=/p", "--remote-debugging-port=0"}) {
    EXPECT_TRUE(has(flag)) << flag;
  }
  EXPECT_FALSE(has("--no-sandbox"));
  o.no_sandbox = true;
  o.headless = false;
  const auto b = vc::launch_arguments(o);
  EXPECT_NE(std::find(b.begin(), b.end(), "--no-sandbox"), b.end());
  EXPECT_EQ(std::find(b.begin(), b.end(), "--headless=new"), b.end());
}

TEST(ChromeProbe, SnapWrappersAndExecutables) {
  TempDir dir;
  dir.write("snapped", "#!/bin/sh\nexec /snap/bin/firefox\n");
  dir.write("comment", "/* SNAP_NAME */");
  dir.write("plain", "#!/bin/sh\nexec /usr/bin/firefox\n");
  dir.write("elf", std::string("\x7f"
                               "ELF snap",
                               8));
  dir.write("late", "#!/bin/sh\n" + std::string(3000, 'x') + "snap\n");
  EXPECT_TRUE(vc::is_snap_wrapper((dir.path() / "snapped").string()));
  EXPECT_TRUE(vc::is_snap_wrapper((dir.path() / "comment").string()));
  EXPECT_FALSE(vc::is_snap_wrapper((dir.path() / "plain").string()));
  EXPECT_FALSE(vc::is_snap_wrapper((dir.path() / "elf").string()));
  EXPECT_FALSE(vc::is_snap_wrapper((dir.path() / "late").string()));  // past 2048 characters
  EXPECT_FALSE(vc::is_snap_wrapper((dir.path() / "missing").string()));
  EXPECT_FALSE(vc::is_snap_wrapper(dir.path().string()));
  EXPECT_FALSE(vc::is_executable_file((dir.path() / "plain").string()));
  fs::permissions(dir.path() / "plain", fs::perms::owner_exec, fs::perm_options::add);
  EXPECT_TRUE(vc::is_executable_file((dir.path() / "plain").string()));
  EXPECT_FALSE(vc::port_in_use(80, "not-an-address"));
}

}  // namespace

TEST(ScriptShape, TopLevelReturnIsSeenOnlyWhenSure) {
  struct Case {
    const char* code;
    bool sure;
  } cases[] = {
      {"return document.title", true},
      {"x = 1\nreturn x", true},
      {"const a = {b: [1, 2]};\nreturn a.b.length / 2", true},
      {"// return 1\nreturn 2", true},
      {"if (x) {\nreturn 1\n}", false},             // inside braces
      {"function f() {\nreturn 1\n}\nf()", false},  // a function's own
      {"/* \nreturn 1 */ 2", false},                // in a comment
      {"'\\\nreturn 1'", false},                    // in a string
      {"return `t`", false},                        // a template literal: not judged
      {"const r = /{/;\nreturn 1", false},          // a regular expression: not judged
      {"  return 1", false},                        // indented: no marker
      {"document.title", false},
  };
  for (const auto& c : cases) EXPECT_EQ(vb::surely_top_level_return(c.code), c.sure) << c.code;
}

TEST(ScriptShape, OutputIsWrittenFromTheProtocolsJson) {
  using J = corvane::json_text::Json;
  EXPECT_EQ(vb::output_text(J{{"type", "undefined"}}), "");
  EXPECT_EQ(vb::output_text(J{{"type", "object"}, {"value", nullptr}}), "");
  EXPECT_EQ(vb::output_text(J{{"value", "undefined"}}), "");
  EXPECT_EQ(vb::output_text(J{{"value", true}}), "True");
  EXPECT_EQ(vb::output_text(J{{"value", 0}}), "0");
  EXPECT_EQ(vb::output_text(J{{"value", 2.5}}), "2.5");
  EXPECT_EQ(vb::output_text(J{{"value", 1e21}}), "1e+21");
  EXPECT_EQ(vb::output_text(J{{"unserializableValue", "-Infinity"}}), "-inf");
  EXPECT_EQ(vb::output_text(J{{"unserializableValue", "12n"}}), "12");
  EXPECT_EQ(vb::output_text(J{{"value", J::parse(R"({"b":[1,{"c":null}],"a":"\u00e9"})")}}),
            "{\"b\": [1, {\"c\": null}], \"a\": \"\u00e9\"}");
  EXPECT_EQ(vb::output_text(J{{"value", J::array()}}), "[]");
}

namespace {

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

}  // namespace

TEST(PrivateFiles, FoldersAndFilesAreTheOwnersAlone) {
  TempDir dir;
  fs::permissions(dir.path(), fs::perms(0755));
  // Missing parents are created private; an existing folder of ours is narrowed.
  const fs::path deep = dir.path() / "a" / "b" / "c";
  ASSERT_TRUE(corvane::veilor::files::make_private_dir(deep.string()));
  EXPECT_EQ(mode_of(dir.path() / "a"), 0700u);
  EXPECT_EQ(mode_of(deep), 0700u);
  fs::permissions(deep, fs::perms(0755));
  ASSERT_TRUE(corvane::veilor::files::make_private_dir(deep.string()));
  EXPECT_EQ(mode_of(deep), 0700u);
  EXPECT_EQ(mode_of(dir.path()), 0755u);  // an existing parent is left alone

  // A link is used, never changed through; a sticky shared folder is left alone.
  const fs::path shared = dir.path() / "shared";
  fs::create_directory(shared);
  fs::permissions(shared, fs::perms(01777));
  fs::create_directory_symlink(shared, dir.path() / "link");
  EXPECT_TRUE(corvane::veilor::files::make_private_dir((dir.path() / "link").string()));
  EXPECT_TRUE(corvane::veilor::files::make_private_dir(shared.string()));
  EXPECT_EQ(mode_of(shared), 01777u);

  const fs::path file = deep / "shot.png";
  {
    const corvane::Fd fd(corvane::veilor::files::open_private_file(file.string()));
    ASSERT_TRUE(fd);
  }
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_FALSE(corvane::veilor::files::make_private_dir((file / "x").string()));
}

// Two hosts starting their own server at once both find the same display free. The
// Xvfb on PATH here is the real one, except that the second to start waits until the
// first has locked the display and then stays a while before it fails: the first's
// server then answers on the display the second asked for.
TEST(OwnXvfb, TwoStartedAtOnceEachGetTheirOwnServer) {
  const std::string real = "/usr/bin/Xvfb";
  if (::access(real.c_str(), X_OK) != 0) GTEST_SKIP() << "no Xvfb";
  const fs::path bin = fs::temp_directory_path() / ("own_xvfb_" + std::to_string(::getpid()));
  fs::remove_all(bin);
  fs::create_directories(bin);
  {
    std::ofstream script(bin / "Xvfb");
    const std::string first = (bin / "first").string(), slowed = (bin / "slowed").string();
    script << "#!/bin/sh\n"
           << "n=${1#:}\n"
           << "if mkdir '" << first << "' 2>/dev/null; then sleep 0.2; exec " << real << " \"$@\"; fi\n"
           << "if mkdir '" << slowed << "' 2>/dev/null; then\n"
           << "  i=0; while [ ! -e /tmp/.X$n-lock ] && [ $i -lt 100 ]; do sleep 0.05; i=$((i+1)); done\n"
           << "  sleep 2\n"
           << "fi\n"
           << "exec " << real << " \"$@\"\n";
  }
  fs::permissions(bin / "Xvfb", fs::perms::owner_all);
  const char* old_path = std::getenv("PATH");
  const std::string saved = old_path ? old_path : "";
  ::setenv("PATH", (bin.string() + ":" + saved).c_str(), 1);

  corvane::veilor::files::OwnXvfb first, second;
  std::string display_first, display_second;
  std::thread other([&] { display_second = second.start(); });
  display_first = first.start();
  other.join();
  ::setenv("PATH", saved.c_str(), 1);

  EXPECT_NE(display_first, display_second);
  EXPECT_EQ(first.display(), display_first);
  EXPECT_EQ(second.display(), display_second);  // its own server still runs
  first.stop();
  EXPECT_TRUE(corvane::veilor::files::x_socket_exists(display_second));
  second.stop();
  fs::remove_all(bin);
}

TEST(OwnXvfb, StartsOnAFreeDisplayAndEndsWithItsSocket) {
  corvane::veilor::files::OwnXvfb xvfb;
  const std::string display = xvfb.start();
  ASSERT_EQ(display.rfind(':', 0), 0u);
  EXPECT_TRUE(corvane::veilor::files::x_socket_exists(display));
  EXPECT_EQ(xvfb.start(), display);  // the running one
  EXPECT_EQ(xvfb.display(), display);
  xvfb.stop();
  EXPECT_EQ(xvfb.display(), "");
  EXPECT_FALSE(corvane::veilor::files::x_socket_exists(display));
  EXPECT_FALSE(corvane::veilor::files::x_socket_exists(":x"));
  EXPECT_FALSE(corvane::veilor::files::x_socket_exists(":1."));
}
