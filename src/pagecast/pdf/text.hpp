#pragma once
// Paragraph text set into lines with pango, as plain text (never as markup, so "<",
// ">" and "&" print as themselves), in the document's font families with pango's own
// fallback for characters they lack.

#include <pango/pangocairo.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pagecast/pdf/document.hpp"

namespace corvane::pagecast::pdf {

template <typename T>
struct GObjectFree {
  void operator()(T* p) const { g_object_unref(p); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectFree<T>>;

struct SetText {
  GObjectPtr<PangoLayout> layout;  // owns the lines
  std::vector<PangoLayoutLine*> lines;
  std::vector<double> offsets;  // each line's start from the left edge
  double baseline = 0;          // from the top of a line's box to its baseline
};

// Font maps are not thread-safe: each thread that sets text at the same time uses a
// slot of its own, below kFontMapSlots, and the writer's lock keeps two documents from
// sharing one.
inline constexpr std::size_t kFontMapSlots = 4;

class TextSetter {
 public:
  TextSetter(const std::string& families, std::size_t slot);
  ~TextSetter();
  TextSetter(const TextSetter&) = delete;
  TextSetter& operator=(const TextSetter&) = delete;

  SetText set(const std::string& text, const TextStyle& style, double width);
  // Text already made plain; `indent` false sets its first line without the style's
  // first-line indent (it goes on a line of an earlier piece).
  SetText set_plain(std::string_view plain, const TextStyle& style, double width, bool indent);

 private:
  struct Metrics {
    double ascent, descent;
  };
  Metrics metrics(double size);

  GObjectPtr<PangoContext> context_;
  PangoFontDescription* font_ = nullptr;
  std::map<double, Metrics> metrics_;
};

// Pango keeps some 60 bytes per character of a layout: a text longer than this is
// never laid out whole but piece by piece, as the writer draws it.
inline constexpr std::size_t kPieceBytes = 64 * 1024;

// The lines of one long text, set a piece at a time. A piece ends after a line feed
// where it can (pango starts a paragraph there, so the lines are those of the whole
// text); otherwise its last line is set again as the start of the next piece, since
// only the end of a piece cut mid-paragraph can differ from the whole text's lines.
class LineSource {
 public:
  LineSource(TextSetter& setter, const std::string& text, const TextStyle& style, double width);
  explicit LineSource(SetText whole);  // a text set at once already

  // How many lines are ready, once up to `n` are (fewer only at the text's end).
  std::size_t ready(std::size_t n);
  // Hands the next `n` ready lines on as runs of one set piece each:
  // draw(piece, first line, count, lines handed on before in this call).
  template <class Draw>
  void take(std::size_t n, Draw&& draw) {
    std::size_t given = 0;
    while (given < n && !pieces_.empty()) {
      Piece& p = pieces_.front();
      const std::size_t count = std::min(n - given, p.set.lines.size() - p.next);
      draw(static_cast<const SetText&>(p.set), p.next, count, given);
      p.next += count;
      given += count;
      buffered_ -= count;
      if (p.next == p.set.lines.size()) pieces_.erase(pieces_.begin());
    }
  }

 private:
  void set_next_piece();

  struct Piece {
    SetText set;
    std::size_t next = 0;
  };
  TextSetter* setter_ = nullptr;
  std::string plain_;
  const TextStyle* style_ = nullptr;
  double width_ = 0;
  std::size_t pos_ = 0;  // where the next piece starts in plain_
  bool mid_paragraph_ = false;
  bool done_ = false;
  std::vector<Piece> pieces_;
  std::size_t buffered_ = 0;  // lines set and not yet handed on
};

// One text to set, and the texts of a whole story set at once (on up to kFontMapSlots
// threads), the answers in the order of the jobs.
struct TextJob {
  const std::string* text;
  const TextStyle* style;
  double width;
  bool in_pieces() const { return text->size() > kPieceBytes; }  // left to a LineSource
};
std::vector<SetText> set_all(const std::vector<TextJob>& jobs, const std::string& families);

// Texts reach the layout as valid UTF-8 without control characters other than line
// feeds and tabs.
std::string plain_text(const std::string& text);

}  // namespace corvane::pagecast::pdf
