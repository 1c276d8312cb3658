#include "ooxml/text_cut.hpp"

#include <algorithm>
#include <limits>

#include "common/utf8.hpp"
#include "ooxml/limits.hpp"

namespace corvane::ooxml {
namespace {

// Counts of hostile documents can be absurd; they stop at the largest figure.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace

TextCut::TextCut(std::uint64_t keep, std::size_t max_bytes) : keep_(keep), max_bytes_(max_bytes) {}

void TextCut::append(std::string_view text) {
  if (count_ >= keep_) {
    count_ = saturating_add(count_, utf8::length(text));
    return;
  }
  append(text, utf8::length(text));
}

void TextCut::append(std::string_view text, std::uint64_t code_points) {
  if (count_ < keep_) {
    const std::uint64_t room = keep_ - count_;
    const std::string_view part = room >= code_points ? text : utf8::prefix(text, static_cast<std::size_t>(room));
    if (kept_.size() + part.size() > max_bytes_) throw Error("the document's text is too large to answer");
    kept_.append(part);
  }
  count_ = saturating_add(count_, code_points);
}

void TextCut::repeat(char ascii, std::uint64_t count) {
  if (count_ < keep_) {
    const std::uint64_t take = std::min(count, keep_ - count_);
    if (kept_.size() + take > max_bytes_) throw Error("the document's text is too large to answer");
    kept_.append(static_cast<std::size_t>(take), ascii);
  }
  count_ = saturating_add(count_, count);
}

CutResult cut_text(std::int64_t max_chars, const std::function<void(TextCut&)>& render, std::size_t max_bytes) {
  CutResult result;
  if (max_chars >= 0) {
    // Everything is counted; only what the answer holds is kept.
    TextCut cut(static_cast<std::uint64_t>(max_chars), max_bytes);
    render(cut);
    result.total = cut.code_points();
    result.cut = result.total > static_cast<std::uint64_t>(max_chars);
    result.text = cut.take();
    return result;
  }
  TextCut counting(0, max_bytes);
  render(counting);
  result.total = counting.code_points();
  result.cut = true;  // every length is above a negative limit
  const std::uint64_t drop = max_chars == std::numeric_limits<std::int64_t>::min()
                                 ? std::numeric_limits<std::uint64_t>::max()
                                 : static_cast<std::uint64_t>(-max_chars);
  if (drop >= result.total) return result;
  TextCut keeping(result.total - drop, max_bytes);
  render(keeping);
  result.text = keeping.take();
  return result;
}

}  // namespace corvane::ooxml
