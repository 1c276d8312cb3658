#include "veilor/driver/html_text.hpp"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <climits>
#include <cstring>
#include <memory>
#include <mutex>

#include "common/utf8.hpp"

namespace corvane::veilor::driver {

namespace {

struct DocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using Doc = std::unique_ptr<xmlDoc, DocFree>;

// Elements whose content is no text of the page.
bool skipped(const xmlNode* node) {
  if (node->type != XML_ELEMENT_NODE || node->name == nullptr) return false;
  const char* name = reinterpret_cast<const char*>(node->name);
  for (const char* raw : {"script", "style", "template", "noscript"}) {
    if (std::strcmp(name, raw) == 0) return true;
  }
  return false;
}

void add_piece(std::string& out, const xmlChar* content) {
  if (content == nullptr) return;
  const std::string_view piece = utf8::trim(reinterpret_cast<const char*>(content));
  if (piece.empty()) return;
  if (!out.empty()) out += '\n';
  out += piece;
}

}  // namespace

std::string html_to_text(std::string_view html) {
  if (html.empty() || html.size() > static_cast<std::size_t>(INT_MAX)) return {};
  static std::once_flag init;
  std::call_once(init, [] { xmlInitParser(); });
  // The browser hands the page over as UTF-8, whatever its <meta> once said; nothing is
  // fetched, and the parser's complaints about broken markup stay out of the host's log.
  // The page is in memory already, so its depth and text sizes need no limit of the
  // parser's (which would drop everything below the 256th level).
  const int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET |
                      HTML_PARSE_IGNORE_ENC | HTML_PARSE_NODEFDTD | XML_PARSE_HUGE;
  const Doc doc(htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "UTF-8", options));
  if (!doc) return {};

  // Document order without recursion: nesting is bounded only by the page.
  std::string out;
  const xmlNode* node = doc->children;
  while (node != nullptr) {
    if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) add_piece(out, node->content);
    if (node->children != nullptr && node->type == XML_ELEMENT_NODE && !skipped(node)) {
      node = node->children;
      continue;
    }
    while (node != nullptr && node->next == nullptr) {
      node = node->parent;
      if (node == nullptr || node->type == XML_DOCUMENT_NODE || node->type == XML_HTML_DOCUMENT_NODE) {
        node = nullptr;
      }
    }
    if (node != nullptr) node = node->next;
  }
  return out;
}

}  // namespace corvane::veilor::driver
