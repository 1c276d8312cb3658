// The administration skill's rules: paths as the server routes them, the refused and
// guarded routes, agent creation, time-outs, where the token may go, and the texts.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helmcall/guard.hpp"
#include "helmcall/texts.hpp"

namespace hc = corvane::helmcall;

namespace {

// Each entry here also stands in kGuarded, so a path that matches this list matches that one too.
// Keep it so when a route is added.
const std::vector<std::string> kBlocked = {"/api/shutdown", "/api/config/export", "/api/config/import",
                                           "/api/config/safe-save"};
const std::vector<std::string> kGuarded = {"/api/shutdown",         "/api/config/export", "/api/config/import",
                                           "/api/config/safe-save", "/api/config/set",    "/api/update/apply"};

// One raw path and the form routed_path must give it. The route checks below compare that second
// form, so a spelling missed here would slip past them as well.
struct RouteCase {
  const char* given;
  const char* routed;
};

class RoutedPath : public testing::TestWithParam<RouteCase> {};

TEST_P(RoutedPath, AsTheServerRoutesIt) { EXPECT_EQ(hc::routed_path(GetParam().given), GetParam().routed); }

// The order of the steps shows in the results. The query is cut before decoding, so /api/a%3Fb
// keeps its decoded question mark. Decoding repeats: %252F becomes %2F, then a slash. Backslashes
// become slashes and runs collapse before dots are resolved: /api/%5C%5C..%5Cx turns into
// /api/../x and then /x, where an empty segment left in place would have given /api/x. A broken
// escape stays as written. Case folding also takes the long s and the Kelvin sign to s and k, but
// leaves the accented capital alone.
INSTANTIATE_TEST_SUITE_P(
    Paths, RoutedPath,
    testing::Values(
        RouteCase{"/api/agents", "/api/agents"}, RouteCase{"/api/config/export?full=1", "/api/config/export"},
        RouteCase{"/api/config/export#part", "/api/config/export"},
        RouteCase{"/api/x/../config/import", "/api/config/import"}, RouteCase{"/api/./shutdown/.", "/api/shutdown/"},
        RouteCase{"/api//config///safe-save", "/api/config/safe-save"}, RouteCase{"/api/%73hutdown", "/api/shutdown"},
        RouteCase{"/api/config%2Fexport", "/api/config/export"},
        RouteCase{"/api/config%252Fexport", "/api/config/export"}, RouteCase{"/api/%2e%2E/%2e/x", "/x"},
        RouteCase{"/api/a%3Fb", "/api/a?b"}, RouteCase{"/api/bad%zzescape%4", "/api/bad%zzescape%4"},
        RouteCase{"/api/../../..", "/"}, RouteCase{"/api/a/b/..", "/api/a/"}, RouteCase{"/api/", "/api/"},
        RouteCase{"/api/SHUTDOWN", "/api/shutdown"}, RouteCase{"/api\\shutdown", "/api/shutdown"},
        RouteCase{"/api/x\\..\\shutdown", "/api/shutdown"}, RouteCase{"/api/config%5cexport", "/api/config/export"},
        RouteCase{"/api/%5C%5C..%5Cx", "/x"}, RouteCase{"/api/\xC5\xBFhutdown", "/api/shutdown"},
        RouteCase{"/api/\xE2\x84\xAA"
                  "ey",
                  "/api/key"},
        RouteCase{"/api/caf\xC3\x89", "/api/caf\xC3\x89"}));

// The list entry carries the capitals here, since routed_path has already lowered the path. Both
// sides have to be folded for the first check to hold.
TEST(Guard, EntriesAreComparedWithoutCase) {
  EXPECT_TRUE(hc::matches_any(hc::routed_path("/api/shutdown"), {"/API/Shutdown"}));
  EXPECT_FALSE(hc::matches_any(hc::routed_path("/api/shutdowns"), {"/API/Shutdown"}));
}

TEST(Guard, BlockedRoutesAndTheirSubpaths) {
  for (const char* path : {"/api/shutdown", "/api/shutdown/now", "/api/config/export?full=1", "/api/x/../config/import",
                           "/api//config/safe-save/", "/api/config%2Fexport", "/api/%2e%2e/api/shutdown",
                           "/api/SHUTDOWN", "/api/Config/Export", "/api/x\\..\\shutdown", "/api/config%5cexport",
                           "/api\\shutdown", "/api/CONFIG%5CSAFE-SAVE/x"}) {
    EXPECT_TRUE(hc::matches_any(hc::routed_path(path), kBlocked)) << path;
  }
  // Near misses: a match must end at a segment boundary, so export-all and shutdowns fall outside,
  // and the parent /api/config is not caught by its children.
  for (const char* path :
       {"/api/config/set", "/api/config/export-all", "/api/shutdowns", "/api/agents", "/api/config"}) {
    EXPECT_FALSE(hc::matches_any(hc::routed_path(path), kBlocked)) << path;
  }
}

TEST(Guard, TokenRoutes) {
  for (const char* path : {"/api/config/set", "/api/config/set/model", "/api/update/apply/now", "/api/config/set?key=a",
                           "/api/x/../config/set", "/api/Config/Set", "/api/update\\apply"}) {
    EXPECT_TRUE(hc::matches_any(hc::routed_path(path), kGuarded)) << path;
  }
  for (const char* path : {"/api/config/settings", "/api/agents", "/api/update"}) {
    EXPECT_FALSE(hc::matches_any(hc::routed_path(path), kGuarded)) << path;
  }
}

TEST(Guard, StillUnderTheApi) {
  EXPECT_TRUE(hc::under_api(hc::routed_path("/api/agents")));
  // The prefix is tested after the dots are resolved; the raw text of these three paths does begin
  // with /api/.
  EXPECT_FALSE(hc::under_api(hc::routed_path("/api/../feishu/webhook")));
  EXPECT_FALSE(hc::under_api(hc::routed_path("/api/%2e%2e/index.html")));
  EXPECT_FALSE(hc::under_api(hc::routed_path("/api/..")));
}

TEST(Guard, AgentCreationHoweverSpelled) {
  // routed_path keeps a trailing slash, so creates_agent has to accept both /api/agents and
  // /api/agents/.
  for (const char* path : {"/api/agents", "/api/agents/", "/api/agents?x=1", "/api//agents", "/api/agents//",
                           "/api/%61gents", "/api/x/../agents#top", "/api/Agents", "/api\\agents\\"}) {
    EXPECT_TRUE(hc::creates_agent("POST", hc::routed_path(path))) << path;
  }
  EXPECT_FALSE(hc::creates_agent("GET", hc::routed_path("/api/agents")));
  EXPECT_FALSE(hc::creates_agent("PUT", hc::routed_path("/api/agents")));
  EXPECT_FALSE(hc::creates_agent("POST", hc::routed_path("/api/agents/abc")));
  EXPECT_FALSE(hc::creates_agent("POST", hc::routed_path("/api/agentsx")));
}

TEST(Guard, UploadsGetTheLongerTimeOut) {
  EXPECT_EQ(hc::timeout_seconds("/api/knowledge/upload"), 120);
  // The path goes in unrouted here, and a match inside the query is enough for the longer limit.
  EXPECT_EQ(hc::timeout_seconds("/api/x?to=/uploads"), 120);
  EXPECT_EQ(hc::timeout_seconds("/api/agents"), 60);
}

TEST(Guard, TokenGoesToLoopbackOrListedHosts) {
  for (const char* host :
       {"127.0.0.1", "127.8.9.10", "localhost", "LOCALHOST", "::1", "::ffff:127.0.0.1", "api.localhost"}) {
    EXPECT_TRUE(hc::token_may_go_to(host, "")) << host;
  }
  // 127.0.0.1.example.com begins like a loopback address but is a name, and 127.0.0 has three
  // parts instead of four. With an empty list neither gets the token.
  for (const char* host :
       {"10.0.0.5", "128.0.0.1", "127.0.0.1.example.com", "127.0.0", "1270.0.0.1", "::2", "example.com", ""}) {
    EXPECT_FALSE(hc::token_may_go_to(host, "")) << host;
  }
  // The list is split at commas, blanks around an entry are dropped and case is ignored.
  EXPECT_TRUE(hc::token_may_go_to("admin.internal", "other.example, Admin.Internal"));
  EXPECT_TRUE(hc::token_may_go_to("10.0.0.5", "10.0.0.5"));
  // Entries are compared whole, so a longer name that starts with the host does not count, nor do
  // the blank entries between commas.
  EXPECT_FALSE(hc::token_may_go_to("admin.internal", "admin.internal.evil, ,"));
}

TEST(Texts, AgentLimitAndRefusedCreation) {
  EXPECT_EQ(hc::texts::agent_limit("5", "5"),
            "Agent count limit reached (5/5). Cannot create more agents. Maximum 5 agents allowed.");
  EXPECT_EQ(hc::texts::precheck_failed("HTTP 500"), "Cannot check the agent count (HTTP 500). No agent was created.");
}

}  // namespace
