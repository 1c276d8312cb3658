#include "pagecast/pdf/text.hpp"

#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "common/shares.hpp"
#include "common/utf8.hpp"
#include "pagecast/font_registry.hpp"

namespace corvane::pagecast::pdf {
namespace {

// One font map for the process: reading every font's face again for each document
// would cost more than the document. It reads fontconfig's set again when new fonts
// were registered.
PangoFontMap* font_map(std::size_t slot) {
  struct Slot {
    PangoFontMap* map = nullptr;
    std::uint64_t seen = 0;
  };
  static Slot slots[kFontMapSlots];
  Slot& s = slots[slot % kFontMapSlots];
  const std::uint64_t now = fonts::registry_generation();
  if (!s.map) {
    s.map = pango_cairo_font_map_new();
    s.seen = now;
  } else if (now != s.seen) {
    s.seen = now;
    if (PANGO_IS_FC_FONT_MAP(s.map)) pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(s.map));
  }
  return s.map;
}

// Fewer texts than this to a thread are set on the calling thread alone.
constexpr std::size_t kJobsPerThread = 64;

}  // namespace

// The line breaker's work grows with the square of a run that offers it no break (a
// hash, a long URL, text without blanks): such runs get a break opportunity, an
// invisible zero-width space, every so many characters. Chinese text breaks between
// any two characters and needs none.
constexpr int kLongestUnbrokenRun = 100;

bool offers_no_break(char32_t c) { return c < 0x2E80 && !utf8::is_space(c); }

std::string plain_text(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  int run = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = utf8::next(text, pos);
    if (c == '\r') {
      if (pos < text.size() && text[pos] == '\n') continue;  // CR LF is one break
      out += '\n';
    } else if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F) {
      continue;
    } else {
      if (offers_no_break(c)) {
        if (++run > kLongestUnbrokenRun) {
          utf8::append(out, 0x200B);
          run = 1;
        }
      } else {
        run = 0;
      }
      utf8::append(out, c);
      continue;
    }
    run = 0;
  }
  return out;
}

TextSetter::TextSetter(const std::string& families, std::size_t slot) {
  context_.reset(pango_font_map_create_context(font_map(slot)));
  // Outlines as designed: no hinting to a pixel grid on a page that has none.
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  pango_cairo_context_set_font_options(context_.get(), options);
  cairo_font_options_destroy(options);
  pango_cairo_context_set_resolution(context_.get(), 72);  // sizes in points
  pango_context_set_round_glyph_positions(context_.get(), FALSE);
  // Han characters in their Simplified Chinese forms where a font has several.
  pango_context_set_language(context_.get(), pango_language_from_string("zh-cn"));
  font_ = pango_font_description_new();
  pango_font_description_set_family(font_, families.c_str());
}

TextSetter::~TextSetter() { pango_font_description_free(font_); }

TextSetter::Metrics TextSetter::metrics(double size) {
  auto it = metrics_.find(size);
  if (it != metrics_.end()) return it->second;
  pango_font_description_set_absolute_size(font_, size * PANGO_SCALE);
  PangoFontMetrics* m = pango_context_get_metrics(context_.get(), font_, nullptr);
  const Metrics out{pango_font_metrics_get_ascent(m) / double(PANGO_SCALE),
                    pango_font_metrics_get_descent(m) / double(PANGO_SCALE)};
  pango_font_metrics_unref(m);
  return metrics_.emplace(size, out).first->second;
}

SetText TextSetter::set(const std::string& text, const TextStyle& style, double width) {
  return set_plain(plain_text(text), style, width, true);
}

SetText TextSetter::set_plain(std::string_view plain, const TextStyle& style, double width, bool indent) {
  const Metrics m = metrics(style.size);
  SetText out;
  out.baseline = (style.leading - (m.ascent + m.descent)) / 2 + m.ascent;
  out.layout.reset(pango_layout_new(context_.get()));
  PangoLayout* layout = out.layout.get();
  pango_font_description_set_absolute_size(font_, style.size * PANGO_SCALE);
  pango_layout_set_font_description(layout, font_);
  pango_layout_set_width(layout, static_cast<int>(std::max(1.0, width) * PANGO_SCALE));
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  pango_layout_set_alignment(layout, style.align == TextStyle::Align::kCenter ? PANGO_ALIGN_CENTER : PANGO_ALIGN_LEFT);
  pango_layout_set_justify(layout, style.align == TextStyle::Align::kJustify);
  pango_layout_set_indent(layout, indent ? static_cast<int>(style.first_line_indent * PANGO_SCALE) : 0);
  pango_layout_set_text(layout, plain.data(), static_cast<int>(plain.size()));

  PangoLayoutIter* it = pango_layout_get_iter(layout);
  do {
    PangoRectangle logical;
    pango_layout_iter_get_line_extents(it, nullptr, &logical);
    out.lines.push_back(pango_layout_iter_get_line_readonly(it));
    out.offsets.push_back(logical.x / double(PANGO_SCALE));
  } while (pango_layout_iter_next_line(it));
  pango_layout_iter_free(it);
  return out;
}

LineSource::LineSource(TextSetter& setter, const std::string& text, const TextStyle& style, double width)
    : setter_(&setter), plain_(plain_text(text)), style_(&style), width_(width) {}

LineSource::LineSource(SetText whole) : done_(true), buffered_(whole.lines.size()) {
  pieces_.push_back({std::move(whole), 0});
}

std::size_t LineSource::ready(std::size_t n) {
  while (buffered_ < n && !done_) set_next_piece();
  return std::min(n, buffered_);
}

void LineSource::set_next_piece() {
  const std::string_view rest = std::string_view(plain_).substr(pos_);
  std::size_t size = std::min(rest.size(), kPieceBytes);
  bool exact = size == rest.size();
  if (!exact) {
    // After a line feed, where there is one: in the piece's second half, or anywhere
    // when the piece goes on a paragraph an earlier piece began.
    const std::size_t feed = rest.substr(0, size).rfind('\n');
    if (feed != std::string_view::npos && (mid_paragraph_ || feed >= size / 2)) {
      size = feed + 1;
      exact = true;
    } else {
      while (size > 0 && (static_cast<unsigned char>(rest[size]) & 0xC0) == 0x80) --size;  // whole characters
    }
  }
  // A line feed that ends the piece would add an empty line of its own.
  const std::string_view piece = rest.substr(0, exact && size < rest.size() ? size - 1 : size);
  SetText set = setter_->set_plain(piece, *style_, width_, !mid_paragraph_);
  if (exact) {
    pos_ += size;
    mid_paragraph_ = false;
    done_ = pos_ >= plain_.size();
  } else if (set.lines.size() > 1) {
    // The last line goes again, whole, at the start of the next piece.
    pos_ += static_cast<std::size_t>(set.lines.back()->start_index);
    set.lines.pop_back();
    set.offsets.pop_back();
    mid_paragraph_ = true;
  } else {
    pos_ += size;  // one line without a break: it ends here
    mid_paragraph_ = true;
  }
  buffered_ += set.lines.size();
  pieces_.push_back({std::move(set), 0});
}

std::vector<SetText> set_all(const std::vector<TextJob>& jobs, const std::string& families) {
  std::vector<SetText> out(jobs.size());
  std::atomic<std::size_t> next{0};
  run_shares(share_count(jobs.size(), kJobsPerThread, kFontMapSlots), [&](std::size_t slot) {
    try {
      TextSetter setter(families, slot);
      for (std::size_t i = next++; i < jobs.size(); i = next++) {
        if (!jobs[i].in_pieces()) out[i] = setter.set(*jobs[i].text, *jobs[i].style, jobs[i].width);
      }
    } catch (const std::exception&) {
      next = jobs.size();  // the others stop too
      throw;
    }
  });
  return out;
}

}  // namespace corvane::pagecast::pdf
