#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "common/json_text.hpp"
#include "common/process.hpp"
#include "common/regular_file.hpp"
#include "common/shares.hpp"
#include "common/utf8.hpp"
#include "common/worker_pool.hpp"

#include <grp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

using namespace corvane;

TEST(Utf8, LengthAndPrefixCountCodePoints) {
  // 5 code points in 11 bytes, so a helper that counted bytes would show at once. The first three
  // take 1 + 2 + 3 bytes.
  const std::string text = "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80z";  // a é 中 😀 z
  EXPECT_EQ(utf8::length(text), 5u);
  EXPECT_EQ(utf8::prefix(text, 3), "a\xC3\xA9\xE4\xB8\xAD");
  EXPECT_EQ(utf8::prefix(text, 99), text);
  EXPECT_EQ(utf8::prefix(text, 0), "");
}

TEST(Utf8, PrefixBytesEndsOnACodePointBoundary) {
  const std::string text = "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80z";  // 1 + 2 + 3 + 4 + 1 bytes
  // Pairs of a byte limit and the size expected. The third character fills bytes 4 to 6, so a
  // limit of 5 falls back to 3; the fourth fills 7 to 10, so a limit of 9 falls back to 6. A limit
  // beyond the text gives all 11 bytes.
  const std::pair<std::size_t, std::size_t> cases[] = {{0, 0}, {1, 1}, {2, 1},   {3, 3},   {5, 3},
                                                       {6, 6}, {9, 6}, {10, 10}, {11, 11}, {99, 11}};
  for (const auto& [limit, size] : cases) EXPECT_EQ(utf8::prefix_bytes(text, limit).size(), size) << limit;
}

TEST(Utf8, MalformedBytesNeverReadPastTheEnd) {
  // Two sequences cut short, two bytes that can't occur in UTF-8, an encoded surrogate and a cut
  // sequence after plain text. The results are only bounded, since how many characters such bytes
  // make is left open.
  for (const std::string bad : {"\xF0\x9F", "\xC3", "\xFF\xFE", "\xED\xA0\x80", "ab\xE4"}) {
    EXPECT_LE(utf8::length(bad), bad.size());
    EXPECT_LE(utf8::prefix(bad, 10).size(), bad.size());
    // A limit larger than the text gives it back unchanged, so malformed bytes are neither dropped
    // nor replaced.
    EXPECT_EQ(utf8::prefix_bytes(bad, 99), bad);
    EXPECT_LE(utf8::prefix_bytes(bad, 1).size(), 1u);
  }
}

TEST(Utf8, AsciiLowerLeavesOtherBytes) {
  EXPECT_EQ(corvane::utf8::ascii_lower("LocalHost.TAR.GZ"), "localhost.tar.gz");
  // The first two bytes are a capital letter outside ASCII and must stay. The characters @ [ ` {
  // are the direct neighbours of A-Z and a-z, so a range wrong by one would change them.
  EXPECT_EQ(corvane::utf8::ascii_lower("\xc3\x84Z@[`{"), "\xc3\x84z@[`{");
}

TEST(Utf8, TrimRemovesUnicodeSpaceOnly) {
  // Removes the ideographic space and the no-break space at the ends as well as blank, tab and
  // newline. The blank between x and y stays.
  EXPECT_EQ(utf8::trim("\xE3\x80\x80 \t x y\n\xC2\xA0"), "x y");
  EXPECT_EQ(utf8::trim("   "), "");
  EXPECT_EQ(utf8::trim("\xE4\xB8\xAD"), "\xE4\xB8\xAD");
}

struct FloatCase {
  double value;
  const char* text;
};

// GoogleTest finds this by argument type and prints the expected text for a case, in place of the
// raw bytes of the struct.
void PrintTo(const FloatCase& c, std::ostream* os) { *os << c.text; }

class FloatRepr : public testing::TestWithParam<FloatCase> {};

TEST_P(FloatRepr, MatchesTheInterpreter) { EXPECT_EQ(json_text::float_repr(GetParam().value), GetParam().text); }

// Floats are written with the fewest digits that read back to the same value. Whole numbers keep
// ".0" and the exponent form begins at 1e16 and below 0.0001, with at least two exponent digits.
// The sign of negative zero, the largest double and the smallest one above zero are the edge
// cases.
INSTANTIATE_TEST_SUITE_P(Cases, FloatRepr,
                         testing::Values(FloatCase{2.5, "2.5"}, FloatCase{1e3, "1000.0"}, FloatCase{16.0, "16.0"},
                                         FloatCase{0.1, "0.1"}, FloatCase{1e16, "1e+16"},
                                         FloatCase{1e15, "1000000000000000.0"}, FloatCase{0.0001, "0.0001"},
                                         FloatCase{1e-5, "1e-05"}, FloatCase{1.5e-7, "1.5e-07"},
                                         FloatCase{-0.0, "-0.0"}, FloatCase{123456789.125, "123456789.125"},
                                         FloatCase{1.7976931348623157e308, "1.7976931348623157e+308"},
                                         FloatCase{5e-324, "5e-324"}));

TEST(JsonText, IndentedLikeJsonDumps) {
  // The keys are deliberately not in alphabetical order, and 2.0 has to stay a float. The string
  // holds a non-ASCII character, a quote, a newline and a control character, which are escaped in
  // different ways.
  const auto value =
      json_text::Json::parse(R"({"b": [1, 2.0, {"x": null}], "a": "\u4e2d\"\n\u0001", "e": {}, "l": []})");
  EXPECT_EQ(json_text::dumps(value),
            "{\n  \"b\": [\n    1,\n    2.0,\n    {\n      \"x\": null\n    }\n  ],\n"
            "  \"a\": \"\xE4\xB8\xAD\\\"\\n\\u0001\",\n  \"e\": {},\n  \"l\": []\n}");
  EXPECT_EQ(json_text::dumps(value, {-1, true}),
            "{\"b\": [1, 2.0, {\"x\": null}], \"a\": \"\\u4e2d\\\"\\n\\u0001\", \"e\": {}, \"l\": []}");
}

// Objects of every size keep their members in the order they came and find each one:
// small ones are searched in place, larger ones through their index.
class JsonObjectSize : public testing::TestWithParam<int> {};

TEST_P(JsonObjectSize, KeepsOrderAndFindsEveryMember) {
  const int n = GetParam();
  json_text::Json object = json_text::Json::object();
  std::vector<std::string> names;
  for (int i = 0; i < n; ++i) {
    // 10007 is prime, so the names are distinct for the sizes used, up to 3000. They begin m0,
    // m7919, m5831.
    names.push_back("m" + std::to_string((i * 7919) % 10007));  // not in sorted order
    object[names.back()] = i;
  }
  ASSERT_EQ(object.size(), static_cast<std::size_t>(n));
  int i = 0;
  for (const auto& [key, value] : object.items()) {
    EXPECT_EQ(key, names[i]);
    EXPECT_EQ(value, i);
    ++i;
  }
  for (int k = 0; k < n; ++k) {
    const auto it = object.find(names[k]);
    ASSERT_NE(it, object.end()) << names[k];
    EXPECT_EQ(*it, k);
    EXPECT_TRUE(object.contains(std::string_view(names[k])));
  }
  EXPECT_FALSE(object.contains("absent"));
  // A copy has its own index over its own members.
  json_text::Json copy;
  // Assigns over an existing value and then clears the source. An index that still referred to the
  // source's members would find nothing afterwards.
  copy = object;
  object.clear();
  EXPECT_EQ(copy.size(), static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) EXPECT_EQ(copy.at(names[k]), k);
}

INSTANTIATE_TEST_SUITE_P(Sizes, JsonObjectSize, testing::Values(1, 8, 9, 17, 3000));

// A repeated key keeps its first position and takes the last value, as json.loads
// has it, through every reader and for objects small and large.
TEST(JsonObject, RepeatedKeyKeepsFirstPlaceLastValue) {
  // The two widths give objects of 3 and 51 members, as small and large ones are looked up in
  // different ways.
  for (int width : {2, 50}) {
    std::string text = "{\"dup\": 1";
    std::vector<std::string> order = {"dup"};
    for (int i = 0; i < width; ++i) {
      text += ", \"k" + std::to_string(i) + "\": " + std::to_string(i);
      order.push_back("k" + std::to_string(i));
    }
    // The repeated key comes last and changes the value from a number to an object, which itself
    // repeats a key. "dup" must stay in first place and hold {"x":[2]}.
    text += ", \"dup\": {\"x\": 1, \"x\": [2]}}";
    std::string error;
    const auto bounded = json_text::parse_bounded(text, error);
    ASSERT_TRUE(bounded) << error;
    for (const json_text::Json& value : {*bounded, json_text::Json::parse(text)}) {
      ASSERT_EQ(value.size(), order.size());
      std::size_t i = 0;
      for (const auto& [key, item] : value.items()) EXPECT_EQ(key, order[i++]);
      EXPECT_EQ(value["dup"].dump(), R"({"x":[2]})");
    }
  }
}

TEST(JsonObject, EraseKeepsOrderAndTheIndex) {
  json_text::Json object = json_text::Json::object();
  for (int i = 0; i < 40; ++i) object["k" + std::to_string(i)] = i;
  EXPECT_EQ(object.erase("k3"), 1u);
  // Erasing a name that is no longer there reports zero and changes nothing.
  EXPECT_EQ(object.erase("k3"), 0u);
  object.erase(object.find("k0"));
  // Down to a few members, then grown again: every member stays found.
  for (int i = 10; i < 40; ++i) object.erase("k" + std::to_string(i));
  std::vector<std::string> left;
  for (const auto& [key, item] : object.items()) left.push_back(key);
  EXPECT_EQ(left, (std::vector<std::string>{"k1", "k2", "k4", "k5", "k6", "k7", "k8", "k9"}));
  object["k3"] = 33;  // an erased name comes back at the end
  for (int i = 100; i < 130; ++i) object["k" + std::to_string(i)] = i;
  // 8 members were left, k3 was added again and 30 new ones followed: 39. Stepping back 31 from
  // the end passes the 30 new ones and reaches k3 at index 8.
  EXPECT_EQ(object.size(), 39u);
  EXPECT_EQ(std::prev(object.end(), 31).key(), "k3");
  EXPECT_EQ(object["k3"], 33);
  // Names from before and after the erasures, at both ends of the object, to catch an index that
  // still points at shifted positions.
  for (int i : {1, 2, 4, 9, 100, 129}) EXPECT_EQ(object.at("k" + std::to_string(i)), i);
  EXPECT_FALSE(object.contains("k0"));
}

TEST(JsonObject, NestedValuesReadBackAsWritten) {
  const std::string text =
      R"({"z": {"b": [1, {"y": [], "x": {}}], "a": null}, "list": [{"q": 1}, {}, [[]]], "s": "t"})";
  std::string error;
  const auto value = json_text::parse_bounded(text, error);
  ASSERT_TRUE(value) << error;
  EXPECT_EQ(json_text::dumps(*value, {-1, false}), text);
  EXPECT_EQ(*value, json_text::Json::parse(text));
  // Order is kept in nested objects too: y was written before x.
  EXPECT_EQ((*value)["z"]["b"][1].begin().key(), "y");
  // Equality follows member order, as it did with nlohmann's own ordered map.
  EXPECT_NE(json_text::Json::parse(R"({"a": 1, "b": 2})"), json_text::Json::parse(R"({"b": 2, "a": 1})"));
  // A long list of objects reads whole.
  std::string many = "[";
  for (int i = 0; i < 5000; ++i) many += i ? ",{}" : "{}";
  many += "]";
  const auto list = json_text::parse_bounded(many, error);
  ASSERT_TRUE(list) << error;
  EXPECT_EQ(list->size(), 5000u);
}

struct DepthCase {
  // With 2 and a scalar the text is [[1]], without one it is [[]].
  int arrays;        // arrays nested around the innermost value
  bool with_scalar;  // the innermost array holds a number
  bool accepted;
};

class JsonDepth : public testing::TestWithParam<DepthCase> {};

// More than the limit of arrays and objects holding a value is refused; an empty
// container counts as held by those around it.
TEST_P(JsonDepth, ParseBoundedRefusesDeeperNesting) {
  const DepthCase c = GetParam();
  const std::string text = std::string(c.arrays, '[') + (c.with_scalar ? "1" : "") + std::string(c.arrays, ']');
  std::string error;
  const auto value = json_text::parse_bounded(text, error, 64);
  EXPECT_EQ(value.has_value(), c.accepted);
  if (!c.accepted) {
    // The refusal for depth has a text of its own, unlike syntax errors, which pass on the
    // parser's message.
    EXPECT_EQ(error, "JSON nested deeper than 64 levels");
  }
  // The same depth built from objects. Without a scalar the innermost value is an extra {}, so
  // here c.arrays counts the objects that really hold something and the limit applies to it
  // directly: 65 is refused with or without a scalar.
  const std::string object_text = [&] {
    std::string t;
    for (int i = 0; i < c.arrays; ++i) t += "{\"k\":";
    t += c.with_scalar ? "1" : "{}";
    return t + std::string(c.arrays, '}');
  }();
  EXPECT_EQ(json_text::parse_within_depth(object_text, 64).has_value(), c.arrays <= 64);
}

// 65 empty arrays pass because the innermost holds nothing, which leaves 64 that hold a value; 66
// are one too many. With 100000 levels a reader that went down by recursion without a limit could
// run out of stack.
INSTANTIATE_TEST_SUITE_P(Cases, JsonDepth,
                         testing::Values(DepthCase{64, true, true}, DepthCase{65, true, false},
                                         DepthCase{65, false, true}, DepthCase{66, false, false},
                                         DepthCase{100000, false, false}));

// Texts that are not JSON give nlohmann's own message, whatever reads them.
TEST(JsonText, ParseErrorsKeepTheParsersMessages) {
  // A missing value, a text cut short, an empty text, text after the end, a number too large for a
  // double and half of a surrogate pair.
  for (const std::string text : {"{\"a\": }", "[1, 2", "", "{\"a\": 1} x", "[1e999]", "\"\\ud800\""}) {
    std::string expected;
    // The expected message is taken from the library itself, so the test does not depend on its
    // wording.
    try {
      const json_text::Json read = json_text::Json::parse(text);
    } catch (const json_text::Json::exception& e) {
      expected = e.what();
    }
    std::string error;
    EXPECT_FALSE(json_text::parse_bounded(text, error)) << text;
    EXPECT_EQ(error, expected) << text;
    // parse_within_depth has two ways to say no: an empty result for nesting too deep, and an
    // exception for text that is not JSON.
    EXPECT_THROW((void)json_text::parse_within_depth(text, 64), json_text::Json::exception);
  }
}

TEST(Process, CapturesOutputAndStatus) {
  process::Options o;
  // printf adds no newline, so the two streams compare exactly. A non-zero exit still counts as a
  // program that started.
  o.argv = {"sh", "-c", "printf out; printf err >&2; exit 3"};
  const auto r = process::run(o);
  EXPECT_TRUE(r.started);
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.out, "out");
  EXPECT_EQ(r.err, "err");
}

TEST(Process, TimeOutKillsTheWholeGroup) {
  process::Options o;
  // The grandchild holds the pipes open; it must die with the group.
  o.argv = {"sh", "-c", "sleep 30 & sleep 30"};
  // The shell and its background sleep would both last 30 s. If only the shell were killed,
  // reading the pipes to their end would wait for the grandchild, which the 5 s bound below rules
  // out.
  o.timeout = std::chrono::milliseconds(300);
  const auto start = std::chrono::steady_clock::now();
  const auto r = process::run(o);
  EXPECT_TRUE(r.timed_out);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(Process, MissingProgramIsNotStarted) {
  process::Options o;
  o.argv = {"corvane-no-such-program"};
  const auto r = process::run(o);
  EXPECT_FALSE(r.started);
  // A failure to start is told by started and error; no exit code is looked at.
  EXPECT_FALSE(r.error.empty());
}

TEST(Process, ArgumentWithANulByteIsNotStarted) {
  // Passed on, it would be cut short at the NUL and the child would see another text.
  process::Options o;
  // The length is given because a string made from the literal alone would stop at the NUL.
  o.argv = {"echo", std::string("a\0b", 3)};
  auto r = process::run(o);
  EXPECT_FALSE(r.started);
  EXPECT_EQ(r.error, "embedded null byte");
  // The arguments are in order again, so the refusal below can come from the environment value
  // only.
  o.argv = {"true"};
  o.env_set = {{"PROBE_VAR", std::string("x\0y", 3)}};
  EXPECT_FALSE(process::run(o).started);
  EXPECT_FALSE(process::start(o).child);
}

TEST(Process, EnvironmentWorkingFolderAndInput) {
  process::Options o;
  // Prints the variable, the folder and the input in turn. cat ends at the end of its input, so
  // the run also shows that the pipe is closed once the text has been fed.
  o.argv = {"sh", "-c", "echo \"$PROBE_VAR\"; pwd; cat"};
  o.env_set = {{"PROBE_VAR", "v a l"}};
  o.cwd = "/tmp";
  o.input = std::string("fed");
  const auto r = process::run(o);
  EXPECT_EQ(r.out, "v a l\n/tmp\nfed");
}

TEST(Process, OutputIsCapped) {
  process::Options o;
  // Far more than the cap, and more than the 64 KiB a Linux pipe usually holds. The child can exit
  // with 0 only if the rest is still read and thrown away; otherwise it would block or fail while
  // writing.
  o.argv = {"sh", "-c", "head -c 100000 /dev/zero"};
  o.max_output = 1000;
  const auto r = process::run(o);
  EXPECT_EQ(r.out.size(), 1000u);
  EXPECT_TRUE(r.output_truncated);
  EXPECT_EQ(r.exit_code, 0);
}

#include <signal.h>
#include <unistd.h>

#include <optional>
#include <thread>

TEST(Child, StartedChildRunsOnAndIsPolledWithoutWaiting) {
  using namespace std::chrono_literals;
  process::Options o;
  // Exit code 3 means that the variable arrived, 4 that it didn't.
  o.argv = {"sh", "-c", "test \"$SPAWN_PROBE\" = yes && exit 3; exit 4"};
  o.env_set = {{"SPAWN_PROBE", "yes"}};
  auto quick = process::start(o);
  ASSERT_TRUE(quick.child) << quick.error;
  EXPECT_EQ(quick.child.wait_for(5s), 3);  // found on PATH, environment applied

  o.argv = {"sleep", "30"};
  // The options are used again for each start, so the variable has to be taken out by hand.
  o.env_set.clear();
  auto slow = process::start(o);
  ASSERT_TRUE(slow.child);
  // Empty while the child runs; waiting for it here would take 30 s.
  EXPECT_FALSE(slow.child.poll().has_value());
  EXPECT_EQ(::getpgid(slow.child.pid()), slow.child.pid());  // its own group, so the group can be ended
  EXPECT_TRUE(slow.child.signal_group(SIGTERM));
  // An end by signal is given as the negative signal number, so it can't be confused with an exit
  // code, which is zero or above.
  EXPECT_EQ(slow.child.wait_for(5s), -SIGTERM);

  o.argv = {"no-such-program-anywhere"};
  EXPECT_FALSE(process::start(o).child);
}

namespace {

// The state of `pid` as /proc shows it ('Z' for a zombie), or '\0' when it is gone.
char proc_state(int pid) {
  FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (f == nullptr) return '\0';
  char state = '\0';
  // Skips the pid and the name in parentheses and reads the state letter that follows. A line that
  // can't be read so gives '?', which becomes_gone does not take for gone.
  if (std::fscanf(f, "%*d (%*[^)]) %c", &state) != 1) state = '?';
  std::fclose(f);
  return state;
}

// Looks up to 500 times, 10 ms apart, so for about 5 s. A zombie still has its /proc entry, so the
// answer is true only once the process has been reaped as well.
bool becomes_gone(int pid) {
  for (int i = 0; i < 500; ++i) {
    if (proc_state(pid) == '\0') return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace

TEST(Child, OwnsItsProcessAndReapsIt) {
  using namespace std::chrono_literals;
  process::Options o;
  o.argv = {"sh", "-c", "exit 7"};
  auto quick = process::start(o);
  ASSERT_TRUE(quick.child) << quick.error;
  EXPECT_EQ(quick.child.wait_for(5s), 7);
  EXPECT_EQ(quick.child.poll(), 7);           // the value stays once collected
  EXPECT_FALSE(quick.child.signal(SIGTERM));  // and nothing is sent to a reused pid

  o.argv = {"sleep", "30"};
  auto slow = process::start(o);
  ASSERT_TRUE(slow.child);
  EXPECT_FALSE(slow.child.poll());
  EXPECT_FALSE(slow.child.wait_for(50ms));  // bounded: answers while it still runs
  EXPECT_EQ(::getpgid(slow.child.pid()), slow.child.pid());
  // Kills and collects in one call, within the time given. The result has the same negative form
  // as other ends by signal.
  EXPECT_EQ(slow.child.kill_and_wait(5s), -SIGKILL);

  o.argv = {"/no/such/program"};
  auto missing = process::start(o);
  EXPECT_FALSE(missing.child);
  // The message names the program, so that the user can see what is missing.
  EXPECT_NE(missing.error.find("/no/such/program"), std::string::npos);
}

TEST(Child, DroppedHandleLeavesNoZombie) {
  process::Options o;
  o.argv = {"sh", "-c", "sleep 0.2"};
  // The number is kept outside the block, because the handle is gone when the process is looked
  // up.
  int pid = -1;
  {
    auto started = process::start(o);
    ASSERT_TRUE(started.child);
    pid = started.child.pid();
  }  // dropped while it runs
  // The child ends after the handle has gone, so something other than the handle's owner has to
  // collect it. If nothing did, it would stay in state Z and the wait would run out.
  EXPECT_TRUE(becomes_gone(pid)) << "state " << proc_state(pid);

  o.argv = {"true"};
  {
    auto started = process::start(o);
    pid = started.child.pid();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // ended, not collected
    // A child that ended but was not collected is a zombie. Seeing it here proves that dropping
    // the handle does the reaping, and not something that ran earlier.
    EXPECT_EQ(proc_state(pid), 'Z');
  }
  EXPECT_TRUE(becomes_gone(pid));
}

TEST(Process, WritingToAChildThatClosedItsInputDoesNotRaiseSigpipe) {
  // No handler and no ignore: the default action of SIGPIPE would end this test binary.
  ASSERT_EQ(::signal(SIGPIPE, SIG_DFL), SIG_DFL);
  process::Options o;
  // The shell closes its own input and lives on for 0.2 s, so the parent writes to a pipe without
  // a reader.
  o.argv = {"sh", "-c", "exec 0<&-; sleep 0.2; echo done"};
  // 1048576 bytes can't all fit into the pipe before the child closes its end, so a write is sure
  // to fail.
  o.input = std::string(1 << 20, 'x');  // more than a pipe holds
  const auto r = process::run(o);
  // The broken input is not an error of the run: output and exit code come back as usual.
  EXPECT_EQ(r.out, "done\n");
  EXPECT_EQ(r.exit_code, 0);
}

#include "common/duration.hpp"
#include "common/fd.hpp"

#include <fcntl.h>

#include <cmath>
#include <limits>

TEST(Duration, SecondsFromOutsideNeverOverflow) {
  using std::chrono::milliseconds;
  // Turning a double that is out of range or not a number into an integer is undefined behaviour,
  // so such values have to be cut to the range first. Negative values and NaN become zero, large
  // ones the longest wait.
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(clamp_seconds(1.5), milliseconds(1500));
  EXPECT_EQ(clamp_seconds(0), milliseconds(0));
  EXPECT_EQ(clamp_seconds(-3), milliseconds(0));
  EXPECT_EQ(clamp_seconds(std::nan("")), milliseconds(0));
  EXPECT_EQ(clamp_seconds(inf), clamp_seconds(longest_wait_seconds));
  EXPECT_EQ(clamp_seconds(1e300), clamp_seconds(longest_wait_seconds));
  EXPECT_EQ(clamp_seconds(-inf), milliseconds(0));
  // The second argument sets a lower ceiling: 100 s with a ceiling of 10 give 10000 ms.
  EXPECT_EQ(clamp_seconds(100, 10), milliseconds(10000));
}

TEST(Fd, ClosesOnceWithItsLastOwner) {
  int raw = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(raw, 0);
  {
    Fd a(raw);
    Fd b(std::move(a));
    // The moved-from owner is empty, so its destructor has nothing to close.
    EXPECT_FALSE(a);
    EXPECT_EQ(b.get(), raw);
    // F_GETFD fails on a closed descriptor, which makes it a cheap test for whether the number is
    // still open.
    EXPECT_NE(::fcntl(raw, F_GETFD), -1);
  }
  // b is destroyed before a. The number could be reused by a file opened in between, so nothing
  // may be opened between the block and this check.
  EXPECT_EQ(::fcntl(raw, F_GETFD), -1);  // closed by b, and only once
}

#include <filesystem>

#include "common/self_path.hpp"

TEST(SelfPath, NamesTheLoadedBinary) {
  const std::string path = corvane::own_binary_path();
  ASSERT_FALSE(path.empty());
  // Compares the files and not their names, so a path through a link or in another spelling passes
  // too.
  EXPECT_TRUE(std::filesystem::equivalent(path, "/proc/self/exe"));
}

#include "common/percent.hpp"

TEST(Percent, FormEncodingWritesBlanksAsPlus) {
  // A repeated name is kept, and the pairs stay in the order given.
  EXPECT_EQ(corvane::form_encode({{"a", "1"}, {"a", "2"}, {"b", "x y"}}), "a=1&a=2&b=x+y");
  // Since a blank is written as a plus, a real plus has to become %2B or it would read back as a
  // blank. Bytes outside ASCII are escaped one by one with capital digits, while ~ _ . - stay as
  // they are.
  EXPECT_EQ(corvane::form_encode({{"k y", "+&=\xe5\x90\x8d~_.-"}}), "k+y=%2B%26%3D%E5%90%8D~_.-");
  EXPECT_EQ(corvane::form_encode({}), "");
}

// A child that is to end with us: it outlives the thread that started it, is ended
// when the process that started it ends without a word, and keeps what start() gives
// every child (its own group, the environment, a failure to start reported).
TEST(Child, EndsWithUsNotWithTheThreadThatStartedIt) {
  using namespace std::chrono_literals;
  process::Options o;
  o.argv = {"sleep", "30"};
  o.end_with_us = true;
  process::Started started;
  // The thread has ended by the time join returns. Linux ties a parent-death signal to the thread
  // that created the child, so a child started directly from here with that signal set would be
  // killed now.
  std::thread([&] { started = process::start(o); }).join();
  ASSERT_TRUE(started.child) << started.error;
  // Leaves time for such a signal to arrive before the child is polled.
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(started.child.poll());  // the starting thread has ended; the child runs on
  EXPECT_EQ(::getpgid(started.child.pid()), started.child.pid());
  EXPECT_EQ(started.child.kill_and_wait(5s), -SIGKILL);

  // The script ends with 3 when the variable has arrived and with 4 otherwise.
  o.argv = {"sh", "-c", "test \"$END_PROBE\" = yes && cd / && test \"$(pwd)\" = / && exit 3; exit 4"};
  o.env_set = {{"END_PROBE", "yes"}};
  o.cwd = "/";
  auto quick = process::start(o);
  ASSERT_TRUE(quick.child) << quick.error;
  EXPECT_EQ(quick.child.wait_for(5s), 3);

  o.argv = {"/no/such/program"};
  auto missing = process::start(o);
  EXPECT_FALSE(missing.child);
  EXPECT_NE(missing.error.find("/no/such/program"), std::string::npos);
  o.argv = {"true"};
  o.cwd = "/no/such/folder";
  // A working folder that can't be entered is a failure to start, not a child that ends early.
  EXPECT_FALSE(process::start(o).child);

  // Orphans come to us, so that we can see how the child ended.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  // A middle process plays the host that ends abruptly. It starts the child, sends its number
  // through the pipe and leaves without destructors, so the handle can't do the ending.
  const pid_t middle = ::fork();
  ASSERT_GE(middle, 0);
  if (middle == 0) {
    process::Options in_middle;
    in_middle.argv = {"sleep", "30"};
    in_middle.end_with_us = true;
    auto child = process::start(in_middle);
    // Sends -1 when the start failed, so that the parent stops at its check of the number and
    // doesn't go on to wait for a process that was not there.
    const int pid = child.child ? child.child.pid() : -1;
    // The variable exists to take the result of write, which some C libraries warn about when it
    // is ignored.
    [[maybe_unused]] auto put = ::write(pipe_fds[1], &pid, sizeof pid);
    ::_exit(0);  // no clean-up at all, as a killed host
  }
  ::close(pipe_fds[1]);
  int pid = -1;
  ASSERT_EQ(::read(pipe_fds[0], &pid, sizeof pid), static_cast<ssize_t>(sizeof pid));
  ::close(pipe_fds[0]);
  ASSERT_GT(pid, 0);
  int status = 0;
  // Collects the middle process first. Once it has ended, its child is an orphan and passes to
  // this process, the condition for waiting on it below.
  ASSERT_EQ(::waitpid(middle, &status, 0), middle);
  pid_t reaped = 0;
  // Polls for up to about 5 s, so that a child that outlives its starter gives a failed check and
  // not a test that hangs.
  for (int i = 0; i < 500 && reaped == 0; ++i) {
    reaped = ::waitpid(pid, &status, WNOHANG);
    if (reaped == 0) std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(reaped, pid) << "the child outlived the process that started it";
  // The signal shows that the child was ended; a sleep that ran to its end would have exited
  // normally.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
}

TEST(WorkerPool, RunsEveryJobOnAtMostItsThreads) {
  // The counters and the lock are declared before the pool's block, so they outlive the jobs that
  // refer to them.
  std::atomic<int> done{0};
  std::mutex mutex;
  std::set<std::thread::id> seen;
  {
    corvane::WorkerPool pool(3);
    // Threads are started for submitted jobs and not when the pool is built.
    EXPECT_EQ(pool.threads_started(), 0u);
    for (int i = 0; i < 100; ++i) {
      pool.submit([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::lock_guard lock(mutex);
        seen.insert(std::this_thread::get_id());
        // Raised last and under the lock, so once the count reads 100 the set of thread ids is
        // complete. The wait for 100 is needed, as the end of the pool drops jobs that haven't
        // started.
        ++done;
      });
    }
    while (done < 100) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // 100 jobs, yet no more threads than the pool's size.
    EXPECT_LE(pool.threads_started(), 3u);
  }
  EXPECT_LE(seen.size(), 3u);
  // The submitting thread runs none of the jobs itself.
  EXPECT_FALSE(seen.count(std::this_thread::get_id()));
}

TEST(WorkerPool, EndingDropsJobsNotStartedAndWaitsForTheRunningOne) {
  std::atomic<bool> started{false}, release{false};
  std::atomic<int> ran{0};
  std::thread releaser;
  {
    corvane::WorkerPool pool(1);
    // Holds the pool's single thread until it is released, so the ten jobs submitted next can't
    // start.
    pool.submit([&] {
      started = true;
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ++ran;
    });
    for (int i = 0; i < 10; ++i) pool.submit([&] { ++ran; });
    while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Waiting for started comes first: without it the long job might itself be dropped unstarted.
    // The release then comes from another thread, because this one is about to block in the pool's
    // destructor.
    releaser = std::thread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      release = true;
    });
  }  // the pool's end waits for the running job only
  releaser.join();
  // The running job counts once and the ten queued ones are dropped; 11 would mean that the pool
  // had worked off its queue.
  EXPECT_EQ(ran, 1);
}

TEST(WorkerPool, AJobsErrorLeavesTheThreadWorking) {
  std::atomic<int> ran{0};
  corvane::WorkerPool pool(1);
  // An exception that leaves a thread's function ends the whole program through std::terminate, so
  // the pool has to catch it around each job.
  pool.submit([] { throw std::runtime_error("step failed"); });
  pool.submit([&] { ++ran; });
  while (ran == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Still the first thread: it survived the error and wasn't replaced.
  EXPECT_EQ(pool.threads_started(), 1u);
}

// What each share saw, in the order the shares ran.
struct ShareLog {
  std::mutex mutex;
  std::vector<std::size_t> order;
  std::vector<std::thread::id> thread;
  std::vector<int> runs;
  std::set<std::thread::id> busy;  // threads inside a share now
  bool overlapped = false;

  // Sizes both lists up front, so enter can write by share number. The number must be below count.
  explicit ShareLog(std::size_t count) : thread(count), runs(count) {}
  void enter(std::size_t share) {
    std::lock_guard lock(mutex);
    order.push_back(share);
    thread[share] = std::this_thread::get_id();
    ++runs[share];
    // insert reports false when the thread is already in the set, meaning that it is inside two
    // shares at once. The flag stays set from then on.
    overlapped = overlapped || !busy.insert(std::this_thread::get_id()).second;
  }
  void leave() {
    std::lock_guard lock(mutex);
    busy.erase(std::this_thread::get_id());
  }
  // The shares the calling thread ran, in their order.
  std::vector<std::size_t> on(std::thread::id id) {
    // Reads without the lock, so it is to be called after run_shares has returned and no share can
    // write any more.
    std::vector<std::size_t> out;
    for (std::size_t share : order) {
      if (thread[share] == id) out.push_back(share);
    }
    return out;
  }
};

TEST(RunShares, RunsEveryShareOnceShareZeroOnTheCaller) {
  for (const std::size_t count : {0u, 1u, 2u, 7u}) {
    ShareLog log(count);
    corvane::run_shares(count, [&](std::size_t share) {
      log.enter(share);
      // Keeps the thread inside its share for a moment, so that shares running at the same time
      // really overlap in time.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      log.leave();
    });
    EXPECT_EQ(log.runs, std::vector<int>(count, 1)) << count;
    // With threads to be had, the caller runs share 0 and no other. For a count of zero the body
    // isn't called and the list is empty.
    EXPECT_EQ(log.on(std::this_thread::get_id()), count > 0 ? std::vector<std::size_t>{0} : std::vector<std::size_t>{})
        << count;
    EXPECT_FALSE(log.overlapped) << count;
  }
}

TEST(RunShares, TheLowestFailureComesOutOnceEveryShareEnded) {
  struct Case {
    std::set<std::size_t> failing;
    std::string expected;
  };
  // Shares that fail, and the one whose error must come out. The lowest number wins, not the first
  // to throw, and the caller's own share 0 gets no special treatment.
  for (const Case& c : {Case{{2, 4}, "share 2"}, Case{{0, 3}, "share 0"}, Case{{4, 5}, "share 4"}}) {
    std::atomic<int> ended{0};
    std::string failure = "none";
    try {
      corvane::run_shares(6, [&](std::size_t share) {
        // A share that is slow to end, after the failures.
        if (share == 1) std::this_thread::sleep_for(std::chrono::milliseconds(30));
        // Counted before the throw, so failing shares are included in the six.
        ++ended;
        if (!c.failing.count(share)) return;
        throw std::runtime_error("share " + std::to_string(share));
      });
    } catch (const std::runtime_error& e) {
      failure = e.what();
    }
    EXPECT_EQ(failure, c.expected);
    // Share 1 ends 30 ms after the others. A count of five would mean that run_shares threw while
    // a share was still using the locals of this loop.
    EXPECT_EQ(ended, 6) << c.expected;
  }
}

// In a child process (its own, for the limit), with room for `threads` more threads
// than the one it runs on: root is exempt from RLIMIT_NPROC, so the child first
// becomes a user no other process runs as. Answers what the child wrote, or why it
// could not run.
std::string with_thread_limit(unsigned threads, const std::function<std::string()>& body) {
  if (::geteuid() != 0 && threads > 0) return "skip: only root can leave room for a given number of threads";
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return "no pipe";
  const pid_t pid = ::fork();
  // The child leaves through _exit, so it neither goes on with the remaining tests nor runs the
  // exit handlers of the test binary a second time.
  if (pid == 0) {
    ::close(pipe_fds[0]);
    std::string said;
    const uid_t nobody = 2147000123;  // no process on the machine runs as it
    // Not root: the user's own processes already fill a limit of none.
    const rlim_t tasks = ::geteuid() == 0 ? threads + 1 : 0;
    const rlimit limit{tasks, tasks};
    // Groups first, user last: once the process has given up root it may no longer change its
    // groups.
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0 ||
                             ::setresuid(nobody, nobody, nobody) != 0)) {
      said = "cannot change user";
    } else if (::setrlimit(RLIMIT_NPROC, &limit) != 0) {
      said = "cannot set the limit";
    } else {
      // Runs after the user and the limit are set, so what the body starts is held to them.
      said = body();
    }
    [[maybe_unused]] auto wrote = ::write(pipe_fds[1], said.data(), said.size());
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string said;
  char buf[256];
  // Reads until the end of the pipe, however the answer is split up. The end comes only because
  // the parent has closed its own writing side first; with that open, read would wait forever.
  for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child that crashed or was killed is reported by its signal, which then shows up in the
  // failed comparison in place of a partial answer.
  if (!WIFEXITED(status)) return "the child ended by signal " + std::to_string(WTERMSIG(status));
  return said;
}

// Joins the numbers without a separator, so {0, 3, 4} becomes "034". This stays readable for share
// numbers below 10.
std::string listed(const std::vector<std::size_t>& shares) {
  std::string out;
  for (std::size_t s : shares) out += std::to_string(s);
  return out;
}

TEST(RunShares, SharesWhoseThreadsCannotStartRunOnTheCallerAfterItsOwn) {
  // No thread at all: every share on the caller, in order.
  EXPECT_EQ(with_thread_limit(0,
                              [] {
                                // First proves that the limit works. Were a thread able to start,
                                // the test would fail with this text and not pass without having
                                // tested anything.
                                try {
                                  std::thread([] {}).join();
                                  return std::string("a thread started past the limit");
                                } catch (const std::system_error&) {
                                }
                                ShareLog log(4);
                                corvane::run_shares(4, [&](std::size_t share) {
                                  log.enter(share);
                                  log.leave();
                                });
                                return listed(log.on(std::this_thread::get_id()));
                              }),
            "0123");
  // Room for two: shares 1 and 2 on threads (held until share 0 ran, so that they
  // still count when 3 and 4 are started), 3 and 4 on the caller; the lowest failure
  // still comes out whichever thread ran it.
  const std::string said = with_thread_limit(2, [] {
    ShareLog log(5);
    std::atomic<bool> zero_ran{false};
    std::string failure = "none";
    try {
      corvane::run_shares(5, [&](std::size_t share) {
        log.enter(share);
        // Opens the gate for the shares held on threads. Share 0 runs on the caller before 3 and 4
        // do, so none of them waits for something that can't happen.
        if (share == 0) zero_ran = true;
        while (!zero_ran) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        log.leave();
        // One failure on a thread and one on the caller. 2 is the lower, so it must come out
        // although the two run in different places.
        if (share == 2 || share == 3) throw std::runtime_error(std::to_string(share));
      });
    } catch (const std::runtime_error& e) {
      failure = e.what();
    }
    std::string runs;
    for (int n : log.runs) runs += std::to_string(n);
    return "caller " + listed(log.on(std::this_thread::get_id())) + ", runs " + runs + ", overlapped " +
           (log.overlapped ? "yes" : "no") + ", failure " + failure;
  });
  // Without root the limit can't leave room for exactly two threads, so the case is marked as
  // skipped and not as passed.
  if (said.starts_with("skip: ")) GTEST_SKIP() << said;
  // The caller ran its own share 0 and then 3 and 4, in order; the five ones say that each share
  // ran exactly once.
  EXPECT_EQ(said, "caller 034, runs 11111, overlapped no, failure 2");
}

class RegularFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name are part of the folder's name, so tests that run side by
    // side don't share files.
    folder_ =
        std::filesystem::temp_directory_path() / ("regular_file_" + std::to_string(::getpid()) + "_" +
                                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::string at(const char* name) const { return (folder_ / name).string(); }
  std::filesystem::path folder_;
};

TEST_F(RegularFile, ReadsARegularFileThroughItsDescriptor) {
  std::ofstream(at("a.txt")) << "hello";
  corvane::Fd fd = corvane::open_regular(at("a.txt"));
  EXPECT_EQ(corvane::read_all(fd, 100), "hello");
  // Opened afresh, so that the second read starts at the beginning of the file. Its five bytes
  // exceed the limit of 4, which throws and doesn't return a shortened text.
  corvane::Fd again = corvane::open_regular(at("a.txt"));
  EXPECT_THROW(corvane::read_all(again, 4), std::length_error);
}

TEST_F(RegularFile, RefusesAFifoAtOnceAndOtherKinds) {
  // A plain open of a FIFO for reading blocks until a writer comes. None ever does here, so a wait
  // would show as a hanging test.
  ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sock_path = at("sock");
  // sun_path is a small fixed array. A long temporary folder has to stop the test here, or the
  // path would be cut and the socket bound under another name.
  ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock_path.c_str());
  // Binding creates the socket's entry in the folder, which is the file that the refusal below is
  // tried on.
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

  // Turns the three outcomes into one text each, so the kinds can be compared line by line.
  // "opened" stands for a file that was accepted and fits none of the expectations.
  const auto refusal = [](const std::string& path) -> std::string {
    try {
      corvane::open_regular(path);
    } catch (const corvane::NotRegularFile& e) {
      return e.what();
    } catch (const std::system_error& e) {
      return "errno " + std::to_string(e.code().value());
    }
    return "opened";
  };
  EXPECT_EQ(refusal(at("fifo")), "not a regular file: it is a FIFO");  // no writer, yet no wait
  EXPECT_EQ(refusal("/dev/null"), "not a regular file: it is a character device");
  // Linux itself refuses to open a socket by its path, so this arrives as a system error and not
  // as a message about the kind of file. The directory and the missing file are reported by errno
  // as well.
  EXPECT_EQ(refusal(sock_path), "errno " + std::to_string(ENXIO));
  EXPECT_EQ(refusal(folder_.string()), "errno " + std::to_string(EISDIR));
  EXPECT_EQ(refusal(at("missing")), "errno " + std::to_string(ENOENT));
  ::close(sock);
}
