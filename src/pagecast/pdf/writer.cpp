#include "pagecast/pdf/writer.hpp"

#include <cairo-pdf.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>

#include "pagecast/pdf/text.hpp"

namespace corvane::pagecast::pdf {
namespace {

// A single block's text beyond this is no document anyone reads; the layout's own
// counters are ints.
constexpr std::size_t kMaxText = 16u << 20;

std::mutex& write_lock() {
  static std::mutex* m = new std::mutex;
  return *m;
}

cairo_status_t write_to(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<std::FILE*>(closure);
  return std::fwrite(data, 1, length, out) == length ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

void set_color(cairo_t* cr, const Rgb& c) { cairo_set_source_rgb(cr, c.r, c.g, c.b); }

// The frame cursor: where the next element goes on the current page.
class Pager {
 public:
  Pager(cairo_t* cr, const Document& d) : cr_(cr), doc_(d), y_(d.margin) { paint_page(); }

  double left() const { return doc_.margin; }
  double width() const { return doc_.frame_width(); }
  double frame_height() const { return doc_.frame_height(); }
  double y() const { return y_; }
  double room() const { return doc_.size.height - doc_.margin - y_; }
  bool at_top() const { return at_top_; }
  int pages() const { return pages_; }

  // A page break waiting for the next element, so that none leaves a blank page.
  void request_break() { pending_break_ = true; }
  void begin_element() {
    if (pending_break_ && !at_top_) new_page();
    pending_break_ = false;
  }
  // Space before an element is dropped at the top of the frame.
  void space_before(double s) {
    if (!at_top_) y_ += s;
  }
  void advance(double h) {
    y_ += h;
    at_top_ = false;
  }
  void new_page() {
    cairo_show_page(cr_);
    ++pages_;
    y_ = doc_.margin;
    at_top_ = true;
    paint_page();
  }
  // Whole lines of `line` height that fit below the cursor, `extra` kept free; at
  // least one on an empty page, which can hold no more.
  int lines_that_fit(double line, double extra) const {
    const int n = static_cast<int>(std::floor((room() - extra) / line + 1e-6));
    return at_top_ ? std::max(n, 1) : std::max(n, 0);
  }

 private:
  void paint_page() {
    if (!doc_.page_color) return;
    set_color(cr_, *doc_.page_color);
    cairo_rectangle(cr_, 0, 0, doc_.size.width, doc_.size.height);
    cairo_fill(cr_);
  }

  cairo_t* cr_;
  const Document& doc_;
  double y_;
  bool at_top_ = true;
  bool pending_break_ = false;
  int pages_ = 1;
};

// Every text of the story, in the order the writer takes them: a paragraph's, then
// a table's cells row by row.
std::vector<TextJob> text_jobs(const Document& d) {
  std::vector<TextJob> jobs;
  for (const Element& e : d.story) {
    if (const auto* p = std::get_if<Paragraph>(&e)) {
      if (p->text.size() > kMaxText) throw WriteError("a text of more than 16 MiB in one block");
      jobs.push_back({&p->text, &p->style, d.frame_width() - p->style.left_indent - p->style.right_indent});
    } else if (const auto* t = std::get_if<Table>(&e)) {
      for (std::size_t r = 0; r < t->rows.size(); ++r) {
        for (const auto& cell : t->rows[r]) {
          if (cell.size() > kMaxText) throw WriteError("a text of more than 16 MiB in one block");
          jobs.push_back({&cell, r == 0 ? &t->header : &t->cell, t->column_width - 2 * t->side_padding});
        }
      }
    }
  }
  return jobs;
}

class Writer {
 public:
  Writer(cairo_t* cr, const Document& d, std::vector<TextJob> jobs, std::vector<SetText> texts)
      : cr_(cr), pager_(cr, d), families_(d.families), jobs_(std::move(jobs)), texts_(std::move(texts)) {}

  void place(const Element& e) {
    std::visit([this](const auto& x) { place(x); }, e);
  }
  int pages() const { return pager_.pages(); }

 private:
  // The lines [from, from + count) of a set text, the first line's box at `top`. The
  // PDF writer's cost is mostly per drawing call, so the glyphs of all these lines go
  // out in one call per font, with the text they stand for (what readers extract).
  void draw_lines(const SetText& t, std::size_t from, std::size_t count, double x, double top, double leading,
                  const Rgb& color) {
    set_color(cr_, color);
    const char* text = pango_layout_get_text(t.layout.get());
    batches_.clear();
    for (std::size_t i = 0; i < count; ++i) {
      double pen = x + t.offsets[from + i];
      const double baseline = top + static_cast<double>(i) * leading + t.baseline;
      for (GSList* r = t.lines[from + i]->runs; r; r = r->next) {
        auto* run = static_cast<PangoGlyphItem*>(r->data);
        const double width = pango_glyph_string_get_width(run->glyphs) / double(PANGO_SCALE);
        if (run->item->analysis.level % 2) {
          // Right to left: its clusters run backwards, drawn as pango draws them.
          cairo_move_to(cr_, pen, baseline);
          pango_cairo_show_glyph_item(cr_, text, run);
        } else {
          batch_for(run->item->analysis.font).add(text, run, pen, baseline);
        }
        pen += width;
      }
    }
    for (GlyphBatch& b : batches_) {
      cairo_set_scaled_font(cr_, pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(b.font)));
      cairo_show_text_glyphs(cr_, b.utf8.data(), static_cast<int>(b.utf8.size()), b.glyphs.data(),
                             static_cast<int>(b.glyphs.size()), b.clusters.data(), static_cast<int>(b.clusters.size()),
                             cairo_text_cluster_flags_t(0));
    }
  }

  struct GlyphBatch {
    PangoFont* font = nullptr;
    std::string utf8;
    std::vector<cairo_glyph_t> glyphs;
    std::vector<cairo_text_cluster_t> clusters;

    // A left-to-right run with its pen at `pen`: every cluster with its text; glyphs
    // that draw nothing (empty, or missing from every font) are left out of it.
    void add(const char* text, PangoGlyphItem* run, double pen, double baseline) {
      const PangoGlyphString* g = run->glyphs;
      std::vector<double> at(static_cast<std::size_t>(g->num_glyphs));
      for (int k = 0; k < g->num_glyphs; ++k) {
        at[static_cast<std::size_t>(k)] = pen;
        pen += g->glyphs[k].geometry.width / double(PANGO_SCALE);
      }
      PangoGlyphItemIter it;
      for (gboolean more = pango_glyph_item_iter_init_start(&it, run, text); more;
           more = pango_glyph_item_iter_next_cluster(&it)) {
        int drawn = 0;
        for (int k = it.start_glyph; k < it.end_glyph; ++k) {
          const PangoGlyphInfo& gi = g->glyphs[k];
          if (gi.glyph == PANGO_GLYPH_EMPTY || (gi.glyph & PANGO_GLYPH_UNKNOWN_FLAG)) continue;
          glyphs.push_back({gi.glyph, at[static_cast<std::size_t>(k)] + gi.geometry.x_offset / double(PANGO_SCALE),
                            baseline + gi.geometry.y_offset / double(PANGO_SCALE)});
          ++drawn;
        }
        utf8.append(text + it.start_index, static_cast<std::size_t>(it.end_index - it.start_index));
        clusters.push_back({it.end_index - it.start_index, drawn});
      }
    }
  };

  GlyphBatch& batch_for(PangoFont* font) {
    for (GlyphBatch& b : batches_) {
      if (b.font == font) return b;
    }
    batches_.push_back(GlyphBatch{font, {}, {}, {}});
    return batches_.back();
  }

  // The next text's lines: set already, or set piece by piece from here on (the
  // threads of set_all are done; their first font map serves this thread now).
  LineSource take() {
    const std::size_t i = next_text_++;
    const TextJob& job = jobs_.at(i);
    if (!job.in_pieces()) return LineSource(std::move(texts_.at(i)));
    if (!setter_) setter_ = std::make_unique<TextSetter>(families_, 0);
    return LineSource(*setter_, *job.text, *job.style, job.width);
  }

  void place(const Paragraph& p) {
    const TextStyle& s = p.style;
    pager_.begin_element();
    pager_.space_before(s.space_before);
    const double text_width = pager_.width() - s.left_indent - s.right_indent;
    LineSource t = take();
    const bool boxed = s.background || s.border;
    const double pad = boxed ? s.padding : 0;
    while (t.ready(1) > 0) {
      const int fit = pager_.lines_that_fit(s.leading, 2 * pad);
      if (fit == 0) {
        pager_.new_page();
        continue;
      }
      const std::size_t n = t.ready(static_cast<std::size_t>(fit));
      const double height = static_cast<double>(n) * s.leading + 2 * pad;
      if (boxed) box(s, pager_.left() + s.left_indent - pad, pager_.y(), text_width + 2 * pad, height);
      const double top = pager_.y() + pad;
      t.take(n, [&](const SetText& piece, std::size_t from, std::size_t count, std::size_t before) {
        draw_lines(piece, from, count, pager_.left() + s.left_indent, top + static_cast<double>(before) * s.leading,
                   s.leading, s.color);
      });
      pager_.advance(height);
      if (t.ready(1) > 0) pager_.new_page();
    }
    pager_.advance(s.space_after);
  }

  void box(const TextStyle& s, double x, double y, double w, double h) {
    cairo_rectangle(cr_, x, y, w, h);
    if (s.background) {
      set_color(cr_, *s.background);
      cairo_fill_preserve(cr_);
    }
    if (s.border && s.border_width > 0) {
      set_color(cr_, *s.border);
      cairo_set_line_width(cr_, s.border_width);
      cairo_stroke(cr_);
    } else {
      cairo_new_path(cr_);
    }
  }

  void place(const Space& s) {
    pager_.begin_element();
    pager_.advance(std::clamp(s.height, 0.0, std::max(0.0, pager_.room())));
  }

  void place(const Rule& r) {
    pager_.begin_element();
    pager_.space_before(r.space_before);
    if (r.thickness > pager_.room() && !pager_.at_top()) pager_.new_page();
    const double w = pager_.width() * r.width_fraction;
    set_color(cr_, r.color);
    cairo_rectangle(cr_, pager_.left() + (pager_.width() - w) / 2, pager_.y(), w, r.thickness);
    cairo_fill(cr_);
    pager_.advance(r.thickness + r.space_after);
  }

  void place(const PageBreak&) { pager_.request_break(); }

  void place(const Picture& p) {
    pager_.begin_element();
    if (p.height > pager_.room() && !pager_.at_top()) pager_.new_page();
    const double x = pager_.left() + (pager_.width() - p.width) / 2;
    cairo_surface_t* img = p.image.get();
    const int iw = cairo_image_surface_get_width(img);
    const int ih = cairo_image_surface_get_height(img);
    if (iw > 0 && ih > 0 && p.width > 0 && p.height > 0) {
      cairo_save(cr_);
      cairo_translate(cr_, x, pager_.y());
      cairo_scale(cr_, p.width / iw, p.height / ih);
      cairo_set_source_surface(cr_, img, 0, 0);
      cairo_paint(cr_);
      cairo_restore(cr_);
    }
    pager_.advance(p.height);
  }

  void place(const Table& t) {
    pager_.begin_element();
    if (t.rows.empty()) return;
    const std::size_t columns = t.rows.front().size();
    const double table_width = t.column_width * static_cast<double>(columns);
    const double x0 = pager_.left() + (pager_.width() - table_width) / 2;
    for (std::size_t r = 0; r < t.rows.size(); ++r) {
      const bool header = r == 0;
      const TextStyle& style = header ? t.header : t.cell;
      const double pad = header ? t.header_padding : t.cell_padding;
      const Rgb& fill = header ? t.header_background : ((r - 1) % 2 == 0 ? t.row_even : t.row_odd);
      std::vector<LineSource> cells;
      for (std::size_t c = 0; c < t.rows[r].size(); ++c) cells.push_back(take());
      // The row's lines, counted up to one more than a page holds.
      const auto tallest = [&](std::size_t up_to) {
        std::size_t most = 0;
        for (LineSource& cell : cells) most = std::max(most, cell.ready(up_to));
        return most;
      };
      const double page_lines = std::floor((pager_.frame_height() - 2 * pad) / style.leading);
      const std::size_t over_a_page = page_lines > 0 ? static_cast<std::size_t>(page_lines) + 1 : 1;
      const std::size_t lines = std::max<std::size_t>(1, tallest(over_a_page));
      // A row goes whole to the next page when it fits there; one taller than a page
      // is cut between lines.
      const double whole = static_cast<double>(lines) * style.leading + 2 * pad;
      if (whole > pager_.room() && !pager_.at_top() && whole <= pager_.frame_height()) pager_.new_page();
      for (bool drawn = false; !drawn || tallest(1) > 0; drawn = true) {
        int fit = pager_.lines_that_fit(style.leading, 2 * pad);
        while (fit == 0) {
          pager_.new_page();
          fit = pager_.lines_that_fit(style.leading, 2 * pad);
        }
        const std::size_t n = std::max<std::size_t>(1, tallest(static_cast<std::size_t>(fit)));
        const double height = static_cast<double>(n) * style.leading + 2 * pad;
        set_color(cr_, fill);
        cairo_rectangle(cr_, x0, pager_.y(), table_width, height);
        cairo_fill(cr_);
        for (std::size_t c = 0; c < cells.size(); ++c) {
          const double x = x0 + static_cast<double>(c) * t.column_width + t.side_padding;
          const double top = pager_.y() + pad;
          cells[c].take(cells[c].ready(n),
                        [&](const SetText& piece, std::size_t from, std::size_t count, std::size_t before) {
                          draw_lines(piece, from, count, x, top + static_cast<double>(before) * style.leading,
                                     style.leading, style.color);
                        });
        }
        set_color(cr_, t.grid);
        cairo_set_line_width(cr_, t.grid_width);
        for (std::size_t c = 0; c < columns; ++c) {
          cairo_rectangle(cr_, x0 + static_cast<double>(c) * t.column_width, pager_.y(), t.column_width, height);
        }
        cairo_stroke(cr_);
        pager_.advance(height);
        if (tallest(1) > 0) pager_.new_page();
      }
    }
  }

  cairo_t* cr_;
  Pager pager_;
  std::string families_;
  std::vector<TextJob> jobs_;
  std::unique_ptr<TextSetter> setter_;
  std::vector<SetText> texts_;
  std::size_t next_text_ = 0;
  std::vector<GlyphBatch> batches_;
};

struct SurfaceClose {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextClose {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};

}  // namespace

Written write_pdf(const Document& document, std::FILE* out) {
  std::lock_guard<std::mutex> hold(write_lock());
  std::unique_ptr<cairo_surface_t, SurfaceClose> surface(
      cairo_pdf_surface_create_for_stream(write_to, out, document.size.width, document.size.height));
  std::unique_ptr<cairo_t, ContextClose> cr(cairo_create(surface.get()));
  Written written;
  {
    std::vector<TextJob> jobs = text_jobs(document);
    std::vector<SetText> texts = set_all(jobs, document.families);
    Writer writer(cr.get(), document, std::move(jobs), std::move(texts));
    for (const Element& e : document.story) writer.place(e);
    written.pages = writer.pages();
  }
  const cairo_status_t drawn = cairo_status(cr.get());
  cr.reset();
  cairo_surface_finish(surface.get());
  const cairo_status_t status = drawn != CAIRO_STATUS_SUCCESS ? drawn : cairo_surface_status(surface.get());
  if (status != CAIRO_STATUS_SUCCESS) throw WriteError(cairo_status_to_string(status));
  return written;
}

}  // namespace corvane::pagecast::pdf
