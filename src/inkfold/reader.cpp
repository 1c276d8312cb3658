#include "inkfold/reader.hpp"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "common/utf8.hpp"
#include "ooxml/package_writer.hpp"
#include "ooxml/text_cut.hpp"
#include "ooxml/xml_read.hpp"

namespace corvane::inkfold {
namespace {

namespace ox = corvane::ooxml;

// Merged cells name their text again in every grid cell they cover; past this many
// grid cells a document is refused rather than expanded.
constexpr std::size_t kMaxGridCells = 10'000'000;

bool word_type(std::string_view type) {
  for (const std::string_view known :
       {"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml",
        "application/vnd.openxmlformats-officedocument.wordprocessingml.template.main+xml",
        "application/vnd.ms-word.document.macroEnabled.main+xml",
        "application/vnd.ms-word.template.macroEnabledTemplate.main+xml"}) {
    if (type == known) return true;
  }
  return false;
}

struct Styles {
  std::unordered_map<std::string, std::string> paragraph_names;  // id -> shown name
  std::string default_name;                                      // of the default paragraph style
};

Styles read_styles(ox::PackageReader& package, const std::string& main) {
  Styles styles;
  for (const ox::Relationship& r : package.relationships(main)) {
    if (r.external || r.type != ox::rel::kStyles || !package.contains(r.target)) continue;
    pugi::xml_document doc;
    package.read_xml(doc, r.target);
    for (pugi::xml_node s = ox::child(doc, "styles").first_child(); s; s = s.next_sibling()) {
      if (!ox::is(s, "style")) continue;
      const char* type = ox::attribute(s, "type");
      if (type != nullptr && std::string_view(type) != "paragraph") continue;
      const char* id = ox::attribute(s, "styleId");
      const char* name = ox::attribute(ox::child(s, "name"), "val");
      const std::string shown = shown_style_name(name ? name : "");
      if (id != nullptr) styles.paragraph_names.emplace(id, shown);
      const char* is_default = ox::attribute(s, "default");
      if (is_default != nullptr && (std::string_view(is_default) == "1" || std::string_view(is_default) == "true")) {
        styles.default_name = shown;
      }
    }
    break;
  }
  return styles;
}

void run_text(const pugi::xml_node& run, std::string& out) {
  for (pugi::xml_node c = run.first_child(); c; c = c.next_sibling()) {
    if (ox::is(c, "t"))
      out += c.text().get();
    else if (ox::is(c, "tab"))
      out += '\t';
    else if (ox::is(c, "br") || ox::is(c, "cr"))
      out += '\n';
    else if (ox::is(c, "noBreakHyphen"))
      out += '-';
  }
}

// Runs, also those inside links, tracked insertions, fields and content controls.
void paragraph_text(const pugi::xml_node& node, std::string& out) {
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
    if (ox::is(c, "r")) {
      run_text(c, out);
    } else if (ox::is(c, "hyperlink") || ox::is(c, "ins") || ox::is(c, "smartTag") || ox::is(c, "fldSimple") ||
               ox::is(c, "customXml") || ox::is(c, "dir") || ox::is(c, "bdo") || ox::is(c, "moveTo")) {
      paragraph_text(c, out);
    } else if (ox::is(c, "sdt")) {
      paragraph_text(ox::child(c, "sdtContent"), out);
    }
  }
}

struct Paragraph {
  Prefix prefix;
  std::string text;  // trimmed; empty ones add nothing
};

struct Cell {
  std::string text;
  std::uint64_t length = 0;
};

struct Table {
  std::vector<std::vector<std::uint32_t>> rows;  // grid cells, as indexes into `cells`
};

struct Body {
  std::uint64_t paragraph_count = 0;
  std::vector<Paragraph> paragraphs;
  std::vector<Table> tables;
  std::vector<Cell> cells;
  std::size_t grid_cells = 0;
};

std::string cell_text(const pugi::xml_node& tc) {
  std::string out;
  bool first = true;
  for (pugi::xml_node p = tc.first_child(); p; p = p.next_sibling()) {
    if (!ox::is(p, "p")) continue;
    if (!first) out += '\n';
    first = false;
    paragraph_text(p, out);
  }
  return std::string(utf8::trim(out));
}

std::uint64_t count_of(const char* text, std::uint64_t fallback) {
  if (text == nullptr || *text == '\0') return fallback;
  std::uint64_t value = 0;
  for (const char* c = text; *c; ++c) {
    if (*c < '0' || *c > '9') return fallback;
    value = std::min<std::uint64_t>(value * 10 + static_cast<std::uint64_t>(*c - '0'), 1u << 30);
  }
  return value;
}

// Every grid cell of every row: a cell spanning columns stands in each of them, and a
// cell continuing a vertical merge shows the text of the cell above it.
Table read_table(const pugi::xml_node& tbl, Body& body) {
  std::size_t grid = 0;
  for (pugi::xml_node col = ox::child(tbl, "tblGrid").first_child(); col; col = col.next_sibling()) {
    grid += ox::is(col, "gridCol");
  }
  const std::uint64_t widest = std::max<std::size_t>(grid, 1);
  Table table;
  for (pugi::xml_node tr = tbl.first_child(); tr; tr = tr.next_sibling()) {
    if (!ox::is(tr, "tr")) continue;
    std::vector<std::uint32_t> row;
    const std::vector<std::uint32_t>* above = table.rows.empty() ? nullptr : &table.rows.back();
    for (pugi::xml_node tc = tr.first_child(); tc; tc = tc.next_sibling()) {
      if (!ox::is(tc, "tc")) continue;
      const pugi::xml_node properties = ox::child(tc, "tcPr");
      const std::uint64_t span = std::min(
          std::max<std::uint64_t>(count_of(ox::attribute(ox::child(properties, "gridSpan"), "val"), 1), 1), widest);
      const pugi::xml_node merge = ox::child(properties, "vMerge");
      const char* merge_value = merge ? ox::attribute(merge, "val") : nullptr;
      const bool continues = merge && (merge_value == nullptr || std::string_view(merge_value) == "continue");
      std::uint32_t own = 0;
      bool made = false;
      for (std::uint64_t k = 0; k < span; ++k) {
        if (++body.grid_cells > kMaxGridCells) throw ox::Error("the document's tables are too large to read");
        const std::size_t column = row.size();
        if (continues && above != nullptr && column < above->size()) {
          row.push_back((*above)[column]);
          continue;
        }
        if (!made) {
          std::string text = cell_text(tc);
          const std::uint64_t length = utf8::length(text);
          body.cells.push_back({std::move(text), length});
          own = static_cast<std::uint32_t>(body.cells.size() - 1);
          made = true;
        }
        row.push_back(own);
      }
    }
    table.rows.push_back(std::move(row));
  }
  return table;
}

Body read_body(ox::PackageReader& package, const std::string& main) {
  const Styles styles = read_styles(package, main);
  pugi::xml_document doc;
  package.read_xml(doc, main);
  Body body;
  const pugi::xml_node content = ox::child(ox::child(doc, "document"), "body");
  for (pugi::xml_node node = content.first_child(); node; node = node.next_sibling()) {
    if (ox::is(node, "p")) {
      ++body.paragraph_count;
      std::string text;
      paragraph_text(node, text);
      const std::string_view trimmed = utf8::trim(text);
      if (trimmed.empty()) continue;
      const char* id = ox::attribute(ox::child(ox::child(node, "pPr"), "pStyle"), "val");
      const auto found = id ? styles.paragraph_names.find(id) : styles.paragraph_names.end();
      const std::string& style = found != styles.paragraph_names.end() ? found->second : styles.default_name;
      body.paragraphs.push_back({paragraph_prefix(style), std::string(trimmed)});
    } else if (ox::is(node, "tbl")) {
      body.tables.push_back(read_table(node, body));
    }
  }
  return body;
}

void render(const Body& body, ox::TextCut& out) {
  bool first = true;
  const auto next_piece = [&] {
    if (!first) out.append("\n", 1);
    first = false;
  };
  for (const Paragraph& p : body.paragraphs) {
    next_piece();
    if (p.prefix.heading_marks > 0) {
      out.append("[", 1);
      out.repeat('#', p.prefix.heading_marks);
      out.append("] ", 2);
    } else {
      out.append(p.prefix.text, p.prefix.text.size());
    }
    out.append(p.text);
  }
  const auto row_line = [&](const std::vector<std::uint32_t>& row) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i > 0) out.append(" | ", 3);
      const Cell& cell = body.cells[row[i]];
      out.append(cell.text, cell.length);
    }
  };
  for (std::size_t t = 0; t < body.tables.size(); ++t) {
    const Table& table = body.tables[t];
    if (table.rows.empty()) continue;
    next_piece();
    out.append("\n[Table " + std::to_string(t + 1) + "]");
    out.append("\n", 1);
    row_line(table.rows[0]);
    if (table.rows.size() < 2) continue;
    std::uint64_t width = table.rows[0].empty() ? 0 : 3 * (table.rows[0].size() - 1);
    for (const std::uint32_t cell : table.rows[0]) width += body.cells[cell].length;
    out.append("\n", 1);
    out.repeat('-', width);
    for (std::size_t r = 1; r < table.rows.size(); ++r) {
      out.append("\n", 1);
      row_line(table.rows[r]);
    }
  }
}

}  // namespace

std::string shown_style_name(std::string_view stored) {
  if (stored == "caption") return "Caption";
  if (stored == "header") return "Header";
  if (stored == "footer") return "Footer";
  if (stored.size() == 9 && stored.substr(0, 8) == "heading " && stored[8] >= '1' && stored[8] <= '9') {
    return "Heading " + std::string(1, stored[8]);
  }
  return std::string(stored);
}

Prefix paragraph_prefix(std::string_view name) {
  if (name.find("Heading") != std::string_view::npos) {
    std::string rest;
    for (std::size_t at = 0; at < name.size();) {
      if (name.compare(at, 7, "Heading") == 0) {
        at += 7;
      } else {
        rest += name[at++];
      }
    }
    const std::string_view level = utf8::trim(rest);
    const bool digits = !level.empty() &&
                        std::all_of(level.begin(), level.end(), [](char c) { return c >= '0' && c <= '9'; });
    std::uint64_t marks = 1;
    if (digits) {
      marks = 0;
      // A hostile style name can ask for any number of marks; they are counted, not kept.
      for (const char c : level)
        marks = std::min<std::uint64_t>(marks * 10 + static_cast<std::uint64_t>(c - '0'), 1ull << 40);
    }
    // "Heading 0" asks for no mark at all.
    return {marks, marks == 0 ? std::string_view("[] ") : std::string_view()};
  }
  if (name.find("Bullet") != std::string_view::npos) return {0, "  * "};
  if (name.find("Number") != std::string_view::npos || name.find("List") != std::string_view::npos) return {0, "  - "};
  return {};
}

DocumentText read_document_text(ox::PackageReader& package, std::int64_t max_chars) {
  const std::string main = package.main_part();
  const std::string type = package.content_type(main);
  if (!word_type(type)) throw ox::Error("not a Word file, content type is '" + type + "'");
  const Body body = read_body(package, main);
  DocumentText document;
  document.paragraphs = body.paragraph_count;
  document.tables = body.tables.size();
  const ox::CutResult cut = ox::cut_text(max_chars, [&](ox::TextCut& out) { render(body, out); });
  document.output = cut.text;
  if (cut.cut) {
    document.output += "\n\n... (Truncated\xEF\xBC\x8Ctotal " + std::to_string(cut.total) + " characters)";
  }
  return document;
}

DocumentText read_document_file(const std::string& path, std::int64_t max_chars) {
  ox::PackageReader package = ox::PackageReader::open_file(path);
  return read_document_text(package, max_chars);
}

}  // namespace corvane::inkfold
