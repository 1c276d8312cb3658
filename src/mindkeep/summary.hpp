#pragma once
// The conversation summary: which recent messages make the transcript the model reads,
// when a stored summary is too recent to ask again, and the texts filed from the
// model's digest.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::mindkeep::summary {

inline constexpr std::size_t kFewestMessages = 5;
inline constexpr std::size_t kFewestLines = 3;
inline constexpr std::size_t kCharsPerMessage = 500;
inline constexpr std::string_view kPlatformTag = "[ZOLT";  // the platform's own chat lines
inline constexpr std::int64_t kDuplicateWindowMicros = 5LL * 60 * 1'000'000;
inline constexpr std::size_t kSessionChars = 8;  // of the id, in an insight record
inline constexpr std::size_t kInsightSummaryChars = 200;

struct RecentMessage {
  std::string role;     // empty when the stored role is no text
  std::string content;  // the message's text form; empty when it had none
  std::string key;      // empty when absent
};

// One line per kept message, in order: users' messages (without the platform's own
// lines) and the assistant's plain replies; tool output, tool calls and notes are left out.
std::vector<std::string> transcript_lines(std::span<const RecentMessage> messages);

// A user's message as the transcript shows it: its lines that are not blank and not the
// platform's own, joined with spaces, cut to kCharsPerMessage.
std::string user_text(std::string_view content);

// True when `stored_at` (a stored summary's created_at) lies less than five minutes
// before `now`, both ISO 8601 texts. Unreadable texts, or one zoned and one naive, are
// no reason to skip: false.
bool is_recent(std::string_view stored_at, std::string_view now);

// The key-point record: "[" + the session id's first 8 characters + "] " + the points.
std::string insight_content(std::string_view session_id, std::string_view points);
std::string insight_summary(std::string_view points);

// What the caller reads back: the summary, then the key points when there are any.
std::string result_text(std::string_view summary, std::optional<std::string_view> points);

}  // namespace corvane::mindkeep::summary
