#include "slidecraft/reader.hpp"

#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/utf8.hpp"
#include "ooxml/package_writer.hpp"
#include "ooxml/text_cut.hpp"
#include "ooxml/xml_read.hpp"

namespace corvane::slidecraft {
namespace {

namespace ox = corvane::ooxml;

bool presentation_type(std::string_view type) {
  constexpr std::string_view prefix = "application/vnd.openxmlformats-officedocument.presentationml.";
  constexpr std::string_view macro_prefix = "application/vnd.ms-powerpoint.";
  for (const std::string_view kind : {"presentation.main+xml", "slideshow.main+xml", "template.main+xml"}) {
    if (type.size() == prefix.size() + kind.size() && type.substr(0, prefix.size()) == prefix &&
        type.substr(prefix.size()) == kind) {
      return true;
    }
  }
  for (const std::string_view kind :
       {"presentation.macroEnabled.main+xml", "slideshow.macroEnabled.main+xml", "template.macroEnabled.main+xml"}) {
    if (type.size() == macro_prefix.size() + kind.size() && type.substr(0, macro_prefix.size()) == macro_prefix &&
        type.substr(macro_prefix.size()) == kind) {
      return true;
    }
  }
  return false;
}

void paragraph_text(const pugi::xml_node& paragraph, std::string& out) {
  for (pugi::xml_node piece = paragraph.first_child(); piece; piece = piece.next_sibling()) {
    if (ox::is(piece, "r") || ox::is(piece, "fld")) {
      out += ox::child(piece, "t").text().get();
    } else if (ox::is(piece, "br")) {
      out += '\n';
    }
  }
}

// A text frame's paragraphs joined by line feeds.
std::string frame_text(const pugi::xml_node& body) {
  std::string out;
  bool first = true;
  for (pugi::xml_node p = body.first_child(); p; p = p.next_sibling()) {
    if (!ox::is(p, "p")) continue;
    if (!first) out += '\n';
    first = false;
    paragraph_text(p, out);
  }
  return out;
}

std::vector<std::string> slide_texts(ox::PackageReader& package, const std::string& part) {
  pugi::xml_document doc;
  package.read_xml(doc, part);
  const pugi::xml_node slide = ox::child(doc, "sld");
  if (!slide) throw ox::Error("part '" + part + "' is no slide");
  std::vector<std::string> texts;
  const pugi::xml_node tree = ox::child(ox::child(slide, "cSld"), "spTree");
  for (pugi::xml_node shape = tree.first_child(); shape; shape = shape.next_sibling()) {
    if (!ox::is(shape, "sp")) continue;
    const std::string text = frame_text(ox::child(shape, "txBody"));
    const std::string_view trimmed = utf8::trim(text);
    if (!trimmed.empty()) texts.emplace_back(trimmed);
  }
  return texts;
}

}  // namespace

DeckText read_deck_text(ox::PackageReader& package, std::int64_t max_chars) {
  const std::string main = package.main_part();
  const std::string type = package.content_type(main);
  if (!presentation_type(type)) throw ox::Error("not a PowerPoint file, content type is '" + type + "'");
  pugi::xml_document doc;
  package.read_xml(doc, main);
  std::unordered_map<std::string, std::string> slide_parts;
  for (ox::Relationship& r : package.relationships(main)) {
    if (!r.external) slide_parts.emplace(std::move(r.id), std::move(r.target));
  }

  // The deck's order is the presentation's list, whatever the slide parts are called.
  std::vector<std::vector<std::string>> slides;
  const pugi::xml_node list = ox::child(ox::child(doc, "presentation"), "sldIdLst");
  for (pugi::xml_node id = list.first_child(); id; id = id.next_sibling()) {
    if (!ox::is(id, "sldId")) continue;
    const char* rel_id = ox::prefixed_attribute(id, "id");
    const auto target = slide_parts.find(rel_id ? rel_id : "");
    if (target == slide_parts.end()) {
      throw ox::Error("the presentation lists a slide it does not hold (" + std::string(rel_id ? rel_id : "") + ")");
    }
    slides.push_back(slide_texts(package, target->second));
  }

  DeckText deck;
  deck.slides = slides.size();
  const ox::CutResult cut = ox::cut_text(max_chars, [&](ox::TextCut& out) {
    bool first = true;
    const auto line = [&](std::string_view text) {
      if (!first) out.append("\n", 1);
      first = false;
      out.append(text);
    };
    for (std::size_t i = 0; i < slides.size(); ++i) {
      if (slides[i].empty()) continue;
      line("--- Slide " + std::to_string(i + 1) + " ---");
      for (const std::string& text : slides[i]) line(text);
    }
  });
  deck.output = cut.text;
  if (cut.cut) deck.output += "\n...";
  return deck;
}

DeckText read_deck_file(const std::string& path, std::int64_t max_chars) {
  ox::PackageReader package = ox::PackageReader::open_file(path);
  return read_deck_text(package, max_chars);
}

}  // namespace corvane::slidecraft
