#include "slidecraft/deck.hpp"

#include <algorithm>
#include <filesystem>
#include <utility>
#include <vector>

#include "ooxml/limits.hpp"
#include "ooxml/picture.hpp"
#include "ooxml/presentation_template.hpp"
#include "slidecraft/shapes.hpp"
#include "slidecraft/themes.hpp"

namespace corvane::slidecraft {
namespace {

namespace db = corvane::docblocks;
namespace ox = corvane::ooxml;
using db::Json;

const Rgb kWhite{255, 255, 255};
const Rgb kGrey{200, 200, 200};

const Json* field(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// A key's value as text (its text form when it is no text), or `fallback` when missing.
std::string text_field(const Json& object, const char* key, const db::TextForm& form, const char* fallback = "") {
  const Json* v = field(object, key);
  return v ? form.of(*v) : std::string(fallback);
}

Box at(double left, double top, double width, double height) {
  return {inches(left), inches(top), inches(width), inches(height)};
}

class DeckDrawer {
 public:
  DeckDrawer(const DeckOptions& options, const db::TextForm& form)
      : options_(options), form_(form), palette_(palette_for(options.theme)) {}

  ox::pptx::SlidePart slide(const Json& object, const std::string& type, std::size_t number, std::size_t total) {
    SlideWriter w(options_.font);
    if (palette_.slide_background) w.background(*palette_.slide_background);
    if (type != "cover") {
      text(w, at(12.2, 7.0, 1, 0.4), std::to_string(number) + "/" + std::to_string(total),
           {10, false, palette_.muted, Align::kRight});
    }
    if (type == "cover")
      cover(w, object);
    else if (type == "toc")
      toc(w, object);
    else if (type == "section")
      section(w, object);
    else if (type == "content")
      content(w, object);
    else if (type == "summary")
      summary(w, object);
    return w.finish();
  }

 private:
  void text(SlideWriter& w, const Box& box, std::string_view value, const TextStyle& style) {
    w.text_box(box, value, style);
  }
  TextStyle plain(int size) const { return {size, false, palette_.text, Align::kLeft}; }
  void whole_slide(SlideWriter& w, const Rgb& fill) {
    w.rectangle({0, 0, inches(kDeckWidthInches), inches(kDeckHeightInches)}, fill);
  }
  void accent_line(SlideWriter& w, double left, double top, double width) {
    w.rectangle(at(left, top, width, 0.06), palette_.accent);
  }

  void cover(SlideWriter& w, const Json& s) {
    whole_slide(w, palette_.title_surface);
    accent_line(w, 2, 3.0, 2);
    text(w, at(2, 3.3, 9, 1.5), text_field(s, "title", form_), {40, true, kWhite, Align::kLeft});
    if (const Json* subtitle = field(s, "subtitle"); subtitle && db::truthy(*subtitle)) {
      text(w, at(2, 5.0, 9, 0.8), form_.of(*subtitle), {18, false, kGrey, Align::kLeft});
    }
    if (const Json* author = field(s, "author"); author && db::truthy(*author)) {
      text(w, at(2, 6.0, 9, 0.6), form_.of(*author), {14, false, palette_.muted, Align::kLeft});
    }
  }

  void toc(SlideWriter& w, const Json& s) {
    text(w, at(0.8, 0.5, 8, 0.8), text_field(s, "title", form_, "Directory"),
         {28, true, palette_.primary, Align::kLeft});
    accent_line(w, 0.8, 1.4, 1.5);
    const Json* items = field(s, "items");
    if (items == nullptr) return;
    std::size_t i = 0;
    for (const Json& item : db::walk(*items)) {
      text(w, at(1.2, 2.0 + 0.7 * static_cast<double>(i), 8, 0.6), std::to_string(i + 1) + ".  " + form_.of(item),
           plain(18));
      ++i;
    }
  }

  void section(SlideWriter& w, const Json& s) {
    whole_slide(w, palette_.title_surface);
    text(w, at(1, 2.5, 11, 2), text_field(s, "title", form_), {36, true, kWhite, Align::kCenter});
  }

  void content(SlideWriter& w, const Json& s) {
    w.rectangle({0, 0, inches(kDeckWidthInches), inches(1.2)}, palette_.title_surface);
    text(w, at(0.8, 0.2, 11, 0.8), text_field(s, "title", form_), {24, true, kWhite, Align::kLeft});
    if (const Json* body = field(s, "body"); body && body->is_array()) {
      std::size_t i = 0;
      for (const Json& point : *body) {
        const double top = 1.6 + 0.7 * static_cast<double>(i++);
        if (top > 6.8) break;
        text(w, at(1.0, top, 11, 0.6), "\xE2\x97\x8F  " + form_.of(point), plain(16));  // ●
      }
    }
    if (const Json* table = field(s, "table"); table && table->is_object() && !table->empty()) content_table(w, *table);
    if (const Json* image = field(s, "image"); image && image->is_object() && !image->empty())
      content_picture(w, *image);
  }

  void content_table(SlideWriter& w, const Json& table) {
    const Json* headers = field(table, "headers");
    if (headers == nullptr || !db::truthy(*headers)) return;
    const std::vector<Json> header_values = db::walk(*headers);
    const Json* rows_value = field(table, "rows");
    const std::vector<Json> rows = rows_value ? db::walk(*rows_value) : std::vector<Json>{};
    const std::size_t columns = header_values.size();
    const double row_count = static_cast<double>(rows.size() + 1);

    std::vector<std::vector<TableCell>> cells(rows.size() + 1, std::vector<TableCell>(columns));
    for (std::size_t j = 0; j < columns; ++j) {
      cells[0][j] = {form_.of(header_values[j]), {12, true, kWhite, Align::kLeft}, palette_.title_surface};
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
      std::size_t j = 0;
      for (const Json& value : db::walk(rows[i])) {
        if (j >= columns) break;
        TableCell& cell = cells[i + 1][j++];
        cell.text = form_.of(value);
        cell.style = {11, false, palette_.text, Align::kLeft};
        if (i % 2 == 0)
          cell.fill = palette_.light;
        else if (palette_.plain_row_fill)
          cell.fill = palette_.plain_row_fill;
      }
    }
    w.table(at(0.8, 1.6, 11.7, std::min(0.5 * row_count + 0.5, 5.0)), cells, columns);
  }

  void content_picture(SlideWriter& w, const Json& image) {
    const Json* path = field(image, "path");
    const std::string file = path && path->is_string() ? path->get<std::string>() : std::string();
    std::error_code ec;
    if (!file.empty() && std::filesystem::is_regular_file(file, ec)) {
      try {
        std::string bytes = ox::read_picture_file(file);
        const ox::Picture picture = ox::inspect_picture(bytes);
        const std::int64_t width = inches(9);
        w.picture({inches(2), inches(1.8), width, ox::height_for_width(picture, width)}, std::move(bytes), picture,
                  std::filesystem::path(file).filename().string());
      } catch (const ox::Error&) {
        text(w, at(2, 3, 9, 1), "[ImageLoad failed]", {14, false, palette_.muted, Align::kCenter});
      }
    }
    if (const Json* caption = field(image, "caption"); caption && db::truthy(*caption)) {
      text(w, at(2, 6.2, 9, 0.6), form_.of(*caption), {12, false, palette_.muted, Align::kCenter});
    }
  }

  void summary(SlideWriter& w, const Json& s) {
    text(w, at(0.8, 0.5, 11, 0.8), text_field(s, "title", form_, "Summary"),
         {28, true, palette_.primary, Align::kLeft});
    accent_line(w, 0.8, 1.4, 1.5);
    const Json* points = field(s, "points");
    if (points == nullptr) return;
    std::size_t i = 0;
    for (const Json& point : db::walk(*points)) {
      const double top = 2.0 + 0.8 * static_cast<double>(i++);
      if (top > 6.5) break;
      text(w, at(1.2, top, 10, 0.6), "\xE2\x9C\x93  " + form_.of(point), plain(17));  // ✓
    }
  }

  const DeckOptions& options_;
  const db::TextForm& form_;
  Palette palette_;
};

}  // namespace

Json slide_list(Json value, const db::TextForm& form) {
  if (value.is_array()) return value;
  Json slide = Json::object();
  slide["type"] = "content";
  slide["title"] = form.of(value);
  return Json::array({std::move(slide)});
}

std::string build_deck(const Json& slides, const DeckOptions& options, const db::TextForm& form) {
  DeckDrawer drawer(options, form);
  std::vector<ox::pptx::SlidePart> parts;
  const std::size_t total = slides.size();
  for (std::size_t i = 0; i < total; ++i) {
    const Json& object = slides[i];
    if (!object.is_object()) continue;  // skipped, its number used up all the same
    const Json* type = field(object, "type");
    const std::string name = type == nullptr ? "content" : type->is_string() ? type->get<std::string>() : "";
    parts.push_back(drawer.slide(object, name, i + 1, total));
  }
  ox::CoreProperties core;
  core.created_unix = options.now_unix;
  return ox::pptx::write_presentation(std::move(parts), inches(kDeckWidthInches), inches(kDeckHeightInches), core);
}

}  // namespace corvane::slidecraft
