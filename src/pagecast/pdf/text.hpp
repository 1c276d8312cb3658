#pragma once
// Paragraph text set into lines with pango, as plain text (never as markup, so "<",
// ">" and "&" print as themselves), in the document's font families with pango's own
// fallback for characters they lack.

#include <pango/pangocairo.h>

#include <map>
#include <memory>
#include <string>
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
  GObjectPtr<PangoLayout> layout;     // owns the lines
  std::vector<PangoLayoutLine*> lines;
  std::vector<double> offsets;        // each line's start from the left edge
  double baseline = 0;                // from the top of a line's box to its baseline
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

 private:
  struct Metrics {
    double ascent, descent;
  };
  Metrics metrics(double size);

  GObjectPtr<PangoContext> context_;
  PangoFontDescription* font_ = nullptr;
  std::map<double, Metrics> metrics_;
};

// One text to set, and the texts of a whole story set at once (on up to kFontMapSlots
// threads), the answers in the order of the jobs.
struct TextJob {
  const std::string* text;
  const TextStyle* style;
  double width;
};
std::vector<SetText> set_all(const std::vector<TextJob>& jobs, const std::string& families);

// Texts reach the layout as valid UTF-8 without control characters other than line
// feeds and tabs.
std::string plain_text(const std::string& text);

}  // namespace corvane::pagecast::pdf
