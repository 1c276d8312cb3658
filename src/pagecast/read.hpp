#pragma once
// "pdf-read": the text of a PDF file or of a range of its pages, each page's text under
// a header line naming its number, cut to a character limit and marked when cut.

#include <cstdint>
#include <optional>
#include <string>

namespace corvane::pagecast {

struct ReadRequest {
  std::string path;  // as the caller gave it
  std::int64_t page_start = 1;
  std::int64_t page_end = 0;  // 0 or below: the last page
  std::int64_t max_chars = 50000;
  // A page number or limit the caller gave that is no whole number, with the
  // interpreter's TypeError text: the call fails where it first uses that value (the
  // range after opening the file, the limit after reading it).
  std::optional<std::string> bad_range;
  std::optional<std::string> bad_limit;
};

struct ReadResult {
  std::optional<std::string> error;  // the whole error text of a failed call
  std::string path;                  // resolved
  std::string output;
  std::string message;
  std::int64_t total_pages = 0;
  std::int64_t pages_read = 0;
};

// Reads the file with poppler. Thread-safe; never throws for a file's content.
ReadResult read_pdf(const ReadRequest& request);

// The pages read, as indexes from 0: `first` up to `end` - 1.
struct PageRange {
  std::int64_t first = 0, end = 0;
};
PageRange page_range(std::int64_t page_start, std::int64_t page_end, std::int64_t total);

// The text cut to `max_chars` characters (code points) and marked, when longer; a
// negative limit keeps all but that many of the last characters.
std::string cut_text(const std::string& text, std::int64_t max_chars);

}  // namespace corvane::pagecast
