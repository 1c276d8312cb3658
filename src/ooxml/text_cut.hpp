#pragma once
// The text a read skill answers, cut to `max_chars` code points: the readers render a
// document's text into a TextCut, which counts every code point but keeps only those
// the answer can hold. A document whose text repeats (merged table cells name their
// text again in every row they span) so costs the count, not the memory.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace corvane::ooxml {

class TextCut {
 public:
  // Keeps at most `keep` code points; throws Error when what must be kept passes
  // `max_bytes`.
  TextCut(std::uint64_t keep, std::size_t max_bytes);

  void append(std::string_view text);
  void append(std::string_view text, std::uint64_t code_points);  // length known already
  void repeat(char ascii, std::uint64_t count);

  std::uint64_t code_points() const { return count_; }
  std::string take() { return std::move(kept_); }

 private:
  std::uint64_t keep_;
  std::size_t max_bytes_;
  std::uint64_t count_ = 0;
  std::string kept_;
};

struct CutResult {
  std::string text;         // the kept text, marker not added
  std::uint64_t total = 0;  // code points of the whole text
  bool cut = false;         // the whole text was longer than max_chars
};

// The interpreter's `text[:max_chars] if len(text) > max_chars else text`, with
// `render` writing the whole text into the cut it is given (called twice for a negative
// max_chars, which counts from the end).
CutResult cut_text(std::int64_t max_chars, const std::function<void(TextCut&)>& render,
                   std::size_t max_bytes = 256u << 20);

}  // namespace corvane::ooxml
