#include "veilor/driver/locator.hpp"

#include <nlohmann/json.hpp>

namespace corvane::veilor::driver {

namespace {

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

bool plain_name(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '_' || static_cast<unsigned char>(c) >= 0x80;
    if (!ok) return false;
  }
  return true;
}

// "name=v", "name:v", "name^v", "name$v" or "name".
void parse_condition(std::string_view s, Query& q) {
  const std::size_t at = s.find_first_of("=:^$");
  if (at == std::string_view::npos) {
    q.name = std::string(s);
    q.match = '?';
    return;
  }
  q.name = std::string(s.substr(0, at));
  q.match = s[at];
  q.value = std::string(s.substr(at + 1));
}

void text_condition(std::string_view rest, char match, Query& q) {
  q.kind = Query::Kind::text;
  q.match = match;
  q.value = std::string(rest);
}

}  // namespace

Query parse_locator(std::string_view loc) {
  Query q;
  if (starts_with(loc, "css:") || starts_with(loc, "css=")) {
    q.name = std::string(loc.substr(4));
  } else if (starts_with(loc, "c:") || starts_with(loc, "c=")) {
    q.name = std::string(loc.substr(2));
  } else if (starts_with(loc, "xpath:") || starts_with(loc, "xpath=")) {
    q.kind = Query::Kind::xpath;
    q.name = std::string(loc.substr(6));
  } else if (starts_with(loc, "x:") || starts_with(loc, "x=")) {
    q.kind = Query::Kind::xpath;
    q.name = std::string(loc.substr(2));
  } else if (starts_with(loc, "/") || starts_with(loc, "(/")) {
    q.kind = Query::Kind::xpath;
    q.name = std::string(loc);
  } else if (loc.size() > 1 && (loc[0] == '#' || loc[0] == '.') && plain_name(loc.substr(1))) {
    q.kind = Query::Kind::attribute;
    q.name = loc[0] == '#' ? "id" : "class";
    q.match = loc[0] == '#' ? '=' : '~';
    q.value = std::string(loc.substr(1));
  } else if (loc.size() > 1 && loc[0] == '@') {
    q.kind = Query::Kind::attribute;
    parse_condition(loc.substr(1), q);
  } else if (starts_with(loc, "tag:") || starts_with(loc, "tag=") || starts_with(loc, "t:")) {
    std::string_view rest = loc.substr(starts_with(loc, "t:") ? 2 : 4);
    const std::size_t at = rest.find('@');
    q.kind = Query::Kind::attribute;
    q.tag = std::string(rest.substr(0, at));
    q.match = '?';
    if (at != std::string_view::npos) {
      std::string_view cond = rest.substr(at + 1);
      if (starts_with(cond, "text()")) {
        const char m = cond.size() > 6 ? cond[6] : '=';
        q.kind = Query::Kind::text;
        q.match = m;
        q.value = std::string(cond.size() > 7 ? cond.substr(7) : std::string_view());
      } else {
        parse_condition(cond, q);
      }
    }
  } else if (starts_with(loc, "text:") || starts_with(loc, "text=") || starts_with(loc, "text^") ||
             starts_with(loc, "text$")) {
    text_condition(loc.substr(5), loc[4], q);
  } else if (starts_with(loc, "tx:") || starts_with(loc, "tx=")) {
    text_condition(loc.substr(3), loc[2], q);
  } else {
    q.kind = Query::Kind::css_or_text;
    q.name = std::string(loc);
    q.value = std::string(loc);
    q.match = ':';
  }
  if (q.match == ':' && q.kind == Query::Kind::attribute && q.name.empty()) q.match = '?';
  return q;
}

std::string query_json(const Query& q, const std::string* fallback) {
  static const char* kinds[] = {"css", "xpath", "text", "attribute", "css_or_text"};
  nlohmann::json j = {{"kind", kinds[static_cast<int>(q.kind)]},
                      {"tag", q.tag},
                      {"name", q.name},
                      {"value", q.value},
                      {"match", std::string(1, q.match)}};
  if (fallback != nullptr) j["fallback"] = *fallback;
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

const std::string& finder_function() {
  // Text matches pick the innermost element: the first whose own text nodes match,
  // else the deepest element whose whole text does.
  static const std::string fn = R"JS(function(q) {
  const test = (s) => {
    if (s == null) return false;
    switch (q.match) {
      case '=': return s === q.value;
      case ':': return s.includes(q.value);
      case '^': return s.startsWith(q.value);
      case '$': return s.endsWith(q.value);
      case '~': return s.split(/\s+/).includes(q.value);
      default: return true;
    }
  };
  const tagOk = (el) => !q.tag || el.localName === q.tag.toLowerCase();
  const byText = () => {
    const all = document.querySelectorAll(q.tag ? q.tag : '*');
    const norm = (s) => s.replace(/\s+/g, ' ').trim();
    for (const el of all) {
      if (el.localName === 'script' || el.localName === 'style') continue;
      for (const n of el.childNodes) {
        if (n.nodeType === 3 && test(norm(n.textContent))) return el;
      }
    }
    let best = null;
    for (const el of all) {
      if (el.localName === 'script' || el.localName === 'style' || el.localName === 'html' ||
          el.localName === 'head') continue;
      if (test(norm(el.textContent || '')) && (best === null || best.contains(el))) best = el;
    }
    return best;
  };
  const lookup = () => {
  switch (q.kind) {
    case 'css': return document.querySelector(q.name);
    case 'xpath': {
      const r = document.evaluate(q.name, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null);
      const n = r.singleNodeValue;
      return n && n.nodeType === 1 ? n : (n ? n.parentElement : null);
    }
    case 'attribute': {
      for (const el of document.querySelectorAll(q.tag ? q.tag : '*')) {
        if (!tagOk(el)) continue;
        if (q.match === '?' && (!q.name || el.hasAttribute(q.name))) return el;
        if (q.match !== '?' && test(el.getAttribute(q.name))) return el;
      }
      return null;
    }
    case 'text': return byText();
    default: {
      let el = null;
      try { el = document.querySelector(q.name); } catch (e) { el = null; }
      return el || byText();
    }
  }
};
  // What a selector written by hand most likely means when the lookup finds nothing:
  // CSS, then an element whose placeholder, label, title, name, value or alt is
  // exactly it, or a leaf element whose text is. Tried in the same pass, answered
  // wrapped so the caller can tell which found it.
  const byHand = (sel) => {
    let el = null;
    try { el = document.querySelector(sel); } catch (e) { el = null; }
    if (el) return el;
    const attrs = ['placeholder', 'aria-label', 'title', 'name', 'value', 'alt'];
    for (const e of document.querySelectorAll('body *')) {
      if (attrs.some((a) => e.getAttribute(a) === sel) ||
          (e.children.length === 0 && (e.textContent || '').trim() === sel)) return e;
    }
    return null;
  };
  const found = lookup();
  if (found || typeof q.fallback !== 'string') return found;
  const guessed = byHand(q.fallback);
  return guessed ? {guessed} : null;
})JS";
  return fn;
}

}  // namespace corvane::veilor::driver
