// The memory agent's core on its own: recall's time points, the summary's transcript
// and duplicate guard, the records filed, the memory context text and the prompt.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "common/utf8.hpp"
#include "mindkeep/actions.hpp"
#include "mindkeep/context_text.hpp"
#include "mindkeep/recall.hpp"
#include "mindkeep/records.hpp"
#include "mindkeep/summary.hpp"
#include "mindkeep/texts.hpp"

using namespace corvane;
using namespace corvane::mindkeep;

namespace {

// --- recall: time points --------------------------------------------------------------

struct TimePointCase {
  const char* time_point;
  const char* start;  // expected start time, "" for none
  bool invalid = false;
};
void PrintTo(const TimePointCase& c, std::ostream* os) { *os << c.time_point; }

class TimePoint : public ::testing::TestWithParam<TimePointCase> {};

TEST_P(TimePoint, NamesItsStartTime) {
  const auto& c = GetParam();
  const auto start = recall::start_time_of(c.time_point);
  EXPECT_EQ(start.text, c.start);
  EXPECT_EQ(!start.error.empty(), c.invalid) << start.error;
}

INSTANTIATE_TEST_SUITE_P(
    Recall, TimePoint,
    ::testing::Values(TimePointCase{"2025-01", "2025-01-01 00:00:00"}, TimePointCase{"2025-1-5", "2025-01-05 00:00:00"},
                      TimePointCase{"2025year3month", "2025-03-01 00:00:00"},
                      TimePointCase{"2025year12month and later", "2025-12-01 00:00:00"},
                      TimePointCase{"2025-01-15 10:30", "2025-01-15 00:00:00"},
                      TimePointCase{"2025-01-15T10:30:00", "2025-01-15 00:00:00"},
                      // Anchored at the start only; at most two digits are read, the rest ignored.
                      TimePointCase{"2025-123", "2025-12-01 00:00:00"},
                      TimePointCase{"2025-01-155", "2025-01-15 00:00:00"},
                      TimePointCase{"2025-01-", "2025-01-01 00:00:00"},
                      TimePointCase{"2025-01-x", "2025-01-01 00:00:00"},
                      TimePointCase{"2024-02-29", "2024-02-29 00:00:00"},
                      // Neither form: no start time, and no error either.
                      TimePointCase{"", ""}, TimePointCase{"2025", ""}, TimePointCase{"2025-", ""},
                      TimePointCase{"20251-01", ""}, TimePointCase{" 2025-01", ""}, TimePointCase{"Jan 2025", ""},
                      TimePointCase{"2025year123month", ""}, TimePointCase{"2025year3", ""},
                      TimePointCase{"2025/01/15", ""}, TimePointCase{"yesterday", ""}, TimePointCase{"\xFF\xFE", ""},
                      // Any decimal digits are digits; the year stays as written.
                      TimePointCase{"\xEF\xBC\x92\xEF\xBC\x90\xEF\xBC\x92\xEF\xBC\x95-\xEF\xBC\x91",
                                    "\xEF\xBC\x92\xEF\xBC\x90\xEF\xBC\x92\xEF\xBC\x95-01-01 00:00:00"},
                      // Dates the calendar lacks are refused rather than handed to the store.
                      TimePointCase{"2025-13", "", true}, TimePointCase{"2025-00", "", true},
                      TimePointCase{"2025year13month", "", true}, TimePointCase{"2025-02-29", "", true},
                      TimePointCase{"2025-04-31", "", true}, TimePointCase{"2025-01-0", "", true},
                      TimePointCase{"0000-01", "", true}));

TEST(Recall, RefusalNamesWhatIsWrong) {
  EXPECT_EQ(recall::start_time_of("2025-13 and then").error, "invalid time_point \"2025-13\": month 13 does not exist");
  EXPECT_EQ(recall::start_time_of("2025-2-30").error,
            "invalid time_point \"2025-2-30\": day 30 does not exist in 2025-02");
}

TEST(Recall, SearchesByTimeFirstAndByMeaningOnlyForAKeyword) {
  struct Case {
    bool start, keyword, time_range, hybrid;
  };
  for (const auto c : {Case{false, false, false, false}, Case{true, false, true, false}, Case{false, true, true, true},
                       Case{true, true, true, true}}) {
    const auto plan = recall::plan(c.start, c.keyword);
    EXPECT_EQ(plan.search_time_range, c.time_range);
    EXPECT_EQ(plan.hybrid_if_none, c.hybrid);
  }
}

// --- summary: transcript ------------------------------------------------------------------

using summary::RecentMessage;

TEST(Transcript, KeepsUsersAndPlainRepliesOnly) {
  const std::vector<RecentMessage> messages{
      {"user", "hi", ""},
      {"assistant", "plain", ""},
      {"assistant", "also plain", "reply"},
      {"assistant", "calls a tool", "tool_call"},
      {"tool", "tool output", ""},
      {"system", "a note", ""},
      {"User", "wrong case", ""},
      {"", "no text role", ""},
  };
  EXPECT_EQ(summary::transcript_lines(messages),
            (std::vector<std::string>{"[user] hi", "[assistant] plain", "[assistant] also plain"}));
}

TEST(Transcript, DropsBlankAndPlatformLinesJoiningTheRestUntrimmed) {
  EXPECT_EQ(summary::user_text("hello\n   \n  [ZOLT reminder\n world"), "hello  world");
  EXPECT_EQ(summary::user_text("[ZOLT a\n\t[ZOLT b"), "");
  EXPECT_EQ(summary::user_text(""), "");
  EXPECT_EQ(summary::user_text("a\r\nb"), "a\r b");  // only line feeds split
  // Full-width spaces are white space too.
  EXPECT_EQ(summary::user_text("\xE3\x80\x80\n x"), " x");
  const std::vector<RecentMessage> tagged{{"user", "[ZOLT only", ""}};
  EXPECT_EQ(summary::transcript_lines(tagged), std::vector<std::string>{"[user] "});
}

TEST(Transcript, CutsEachMessageAt500Characters) {
  std::string long_text;
  for (int i = 0; i < 600; ++i) long_text += "\xE4\xB8\xAD";  // 中
  const std::vector<RecentMessage> messages{{"user", long_text, ""}, {"assistant", long_text, ""}};
  const auto lines = summary::transcript_lines(messages);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "[user] " + std::string(utf8::prefix(long_text, 500)));
  EXPECT_EQ(lines[1], "[assistant] " + std::string(utf8::prefix(long_text, 500)));
  // The cut is made after joining, so short lines still add up to the limit.
  std::string many;
  for (int i = 0; i < 400; ++i) many += "ab\n";
  EXPECT_EQ(utf8::length(summary::user_text(many)), 500u);
}

// --- summary: duplicate guard ----------------------------------------------------------------

struct RecentCase {
  const char* stored;
  const char* now;
  bool recent;
};
void PrintTo(const RecentCase& c, std::ostream* os) { *os << c.stored << " / " << c.now; }

class DuplicateGuard : public ::testing::TestWithParam<RecentCase> {};
TEST_P(DuplicateGuard, SkipsOnlyWithinFiveMinutes) {
  EXPECT_EQ(summary::is_recent(GetParam().stored, GetParam().now), GetParam().recent);
}
INSTANTIATE_TEST_SUITE_P(
    Summary, DuplicateGuard,
    ::testing::Values(RecentCase{"2025-01-15T10:00:01", "2025-01-15T10:05:00", true},   // 4 min 59 s
                      RecentCase{"2025-01-15T10:00:00", "2025-01-15T10:05:00", false},  // exactly 5 min
                      RecentCase{"2025-01-15T10:00:00.000001", "2025-01-15T10:05:00", true},
                      RecentCase{"2025-01-15 10:04:00", "2025-01-15T10:05:00.123456", true},
                      RecentCase{"2025-01-15T10:10:00", "2025-01-15T10:05:00", true},  // stored ahead
                      RecentCase{"2025-01-14T23:58:00", "2025-01-15T00:01:00", true},
                      // Zoned times compare as the moments they name.
                      RecentCase{"2025-01-15T10:04:00+08:00", "2025-01-15T02:05:00+00:00", true},
                      RecentCase{"2025-01-15T10:04:00+00:00", "2025-01-15T10:05:00+08:00", true},
                      RecentCase{"2025-01-15T18:04:00+08:00", "2025-01-15T10:10:00Z", false},
                      // A zoned and a naive time cannot be compared; unreadable texts are no summary.
                      RecentCase{"2025-01-15T10:04:00+08:00", "2025-01-15T10:05:00", false},
                      RecentCase{"", "2025-01-15T10:05:00", false},
                      RecentCase{"not a time", "2025-01-15T10:05:00", false},
                      RecentCase{"2025-01-15T10:04:00", "not a time", false}));

// --- summary: records ------------------------------------------------------------------------

TEST(Digest, InsightAndResultTexts) {
  EXPECT_EQ(summary::insight_content("session-123456", "a; b"), "[session-] a; b");
  EXPECT_EQ(summary::insight_content("s1", "a; b"), "[s1] a; b");
  EXPECT_EQ(summary::insight_content("\xE4\xBC\x9A\xE8\xAF\x9D"
                                     "abcdefgh",
                                     "p"),
            "[\xE4\xBC\x9A\xE8\xAF\x9D"
            "abcdef] p");
  const std::string points(300, 'k');
  EXPECT_EQ(summary::insight_summary(points), std::string(200, 'k'));
  EXPECT_EQ(summary::insight_summary("a; b"), "a; b");
  EXPECT_EQ(summary::result_text("S", std::string_view("a; b")), "S\nkey points: a; b");
  EXPECT_EQ(summary::result_text("S", std::nullopt), "S");
}

TEST(Texts, SummaryPromptIsTheFixedEighteenLines) {
  const std::string_view prompt = texts::kSummaryPrompt;
  EXPECT_EQ(std::count(prompt.begin(), prompt.end(), '\n'), 17);
  EXPECT_FALSE(prompt.ends_with("\n"));
  EXPECT_TRUE(prompt.starts_with("You are a memory summarization expert\xE3\x80\x82Please"));
  EXPECT_NE(prompt.find("5. \xE3\x80\x90important\xE3\x80\x91If the user"), std::string_view::npos);
  EXPECT_NE(prompt.find("\n  \"importance\": 0.8\n}"), std::string_view::npos);
  EXPECT_EQ(texts::summary_request("[user] hi"), "Please summarize the following conversation:\n\n[user] hi");
}

// --- actions and records ------------------------------------------------------------------------

TEST(Actions, NamedExactly) {
  ASSERT_TRUE(action_named("search"));
  EXPECT_EQ(action_named("search")->method, "_search");
  EXPECT_EQ(action_named("get_relevant")->action, Action::get_relevant);
  EXPECT_FALSE(action_named("Search"));
  EXPECT_FALSE(action_named(""));
  EXPECT_FALSE(action_named("search "));
}

TEST(Records, ConversationRoles) {
  for (const char* role : {"user", "assistant", "system", "tool"}) {
    EXPECT_TRUE(is_conversation_role(role)) << role;
  }
  for (const char* role : {"function", "User", "", "tool "}) {
    EXPECT_FALSE(is_conversation_role(role)) << role;
  }
  EXPECT_EQ(conversation_key("assistant"), "conv_assistant");
}

TEST(Records, PreferenceNeedsANameAndAValueOfAnyKind) {
  const auto dark = requested_preference("theme", "dark");
  ASSERT_TRUE(dark);
  EXPECT_EQ(dark->content, "theme: dark");
  EXPECT_EQ(dark->summary, "theme=dark");
  // 0, False and "" are values a user may well mean.
  for (const char* value : {"0", "False", ""}) {
    const auto record = requested_preference("sound", value);
    ASSERT_TRUE(record) << value;
    EXPECT_EQ(record->content, std::string("sound: ") + value);
  }
  EXPECT_FALSE(requested_preference("theme", std::nullopt));
  EXPECT_FALSE(requested_preference("", "dark"));
  EXPECT_FALSE(requested_preference(std::nullopt, "dark"));
  EXPECT_EQ(digest_preference("lang", "en"), "lang: en");
}

TEST(Records, ErrorPatternNeedsAnError) {
  EXPECT_TRUE(files_error_pattern("E"));
  EXPECT_FALSE(files_error_pattern(""));
  EXPECT_FALSE(files_error_pattern(std::nullopt));
}

// --- memory context text ------------------------------------------------------------------------------

TEST(ContextText, SectionsInOrderSetApartByEmptyLines) {
  EXPECT_EQ(memory_context_text({{"lang: en"}, {"E1"}, {"S1"}}),
            "## user preferences\n- lang: en\n\n## Historical errors (avoid repeating)\n- E1\n"
            "\n## Related experience\n- S1");
  EXPECT_EQ(memory_context_text({{}, {"E1"}, {}}), "\n## Historical errors (avoid repeating)\n- E1");
  EXPECT_EQ(memory_context_text({{"a", "b"}, {}, {"x"}}),
            "## user preferences\n- a\n- b\n\n## Related experience\n- x");
  EXPECT_EQ(memory_context_text({}), std::nullopt);
}

}  // namespace
