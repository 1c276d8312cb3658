#pragma once
// The page driver's locator syntax, turned into a query the page can run:
//   "css:<sel>" / "c:<sel>"        CSS selector
//   "xpath:<x>" / "x:<x>" / "/..."  XPath
//   "#name" / ".name"              id / class (plain names; anything longer is CSS)
//   "@attr=v" "@attr:v" "@attr^v" "@attr$v" "@attr"   attribute equals / contains /
//                                  starts / ends / present
//   "tag:div" "tag:div@attr=v" "tag:a@text()=Go"     tag, optionally with one condition
//   "text:t" (contains) "text=t" (equals) "text^t" "text$t"
//   anything else: a CSS selector when it is one, else the text it contains.

#include <string>
#include <string_view>

namespace corvane::veilor::driver {

struct Query {
  enum class Kind { css, xpath, text, attribute, css_or_text };
  Kind kind = Kind::css;
  std::string tag;    // attribute/text: limit to this tag ("" any)
  std::string name;   // css / xpath text; attribute name
  std::string value;  // attribute value or text
  char match = '=';   // '=' equals, ':' contains, '^' starts, '$' ends, '?' present
};

Query parse_locator(std::string_view locator);

// A JSON object text describing the query, handed to the page-side finder. With a
// `fallback` text, the finder also tries what that text most likely means by hand
// (CSS, placeholder, label, exact text) when the query itself finds nothing.
std::string query_json(const Query& q, const std::string* fallback = nullptr);

// The page-side finder: a function declaration taking the query object and answering
// the first matching element, {guessed: element} when only the fallback found one,
// or null. Run in the isolated world.
const std::string& finder_function();

}  // namespace corvane::veilor::driver
