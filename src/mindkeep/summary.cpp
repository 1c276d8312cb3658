#include "mindkeep/summary.hpp"

#include "calendar/iso.hpp"
#include "common/utf8.hpp"

namespace corvane::mindkeep::summary {
namespace {

bool is_plain_reply(std::string_view key) { return key.empty() || key == "reply"; }

std::string cut(std::string_view text) { return std::string(utf8::prefix(text, kCharsPerMessage)); }

// Microseconds on one scale for both texts: UTC when zoned, the wall clock when naive.
std::int64_t instant(const calendar::IsoDateTime& t) { return t.wall.micros() - t.offset_micros.value_or(0); }

}  // namespace

std::string user_text(std::string_view content) {
  std::string kept;
  bool first = true;
  std::size_t begin = 0;
  while (begin <= content.size()) {
    std::size_t end = content.find('\n', begin);
    if (end == std::string_view::npos) end = content.size();
    const std::string_view line = content.substr(begin, end - begin);
    const std::string_view trimmed = utf8::trim(line);
    if (!trimmed.empty() && !trimmed.starts_with(kPlatformTag)) {
      if (!first) kept += ' ';
      kept += line;
      first = false;
      // Nothing past the cut is ever shown.
      if (kept.size() >= kCharsPerMessage * 4) break;
    }
    begin = end + 1;
  }
  return cut(kept);
}

std::vector<std::string> transcript_lines(std::span<const RecentMessage> messages) {
  std::vector<std::string> lines;
  for (const auto& message : messages) {
    if (message.role == "user") {
      lines.push_back("[user] " + user_text(message.content));
    } else if (message.role == "assistant" && is_plain_reply(message.key)) {
      lines.push_back("[assistant] " + cut(message.content));
    }
  }
  return lines;
}

bool is_recent(std::string_view stored_at, std::string_view now) {
  const auto stored = calendar::parse_iso_datetime(stored_at);
  const auto current = calendar::parse_iso_datetime(now);
  if (!stored || !current) return false;
  if (stored->offset_micros.has_value() != current->offset_micros.has_value()) return false;
  return instant(*current) - instant(*stored) < kDuplicateWindowMicros;
}

std::string insight_content(std::string_view session_id, std::string_view points) {
  std::string content = "[";
  content.append(utf8::prefix(session_id, kSessionChars)).append("] ").append(points);
  return content;
}

std::string insight_summary(std::string_view points) { return std::string(utf8::prefix(points, kInsightSummaryChars)); }

std::string result_text(std::string_view summary, std::optional<std::string_view> points) {
  std::string out(summary);
  if (points) out.append("\nkey points: ").append(*points);
  return out;
}

}  // namespace corvane::mindkeep::summary
