#include "veilor/cdp/message.hpp"

namespace corvane::veilor::cdp {

std::string text_at(const Json& obj, const char* key) {
  if (!obj.is_object()) return {};
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::size_t json_nesting(std::string_view text, std::size_t limit) {
  std::size_t depth = 0, deepest = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
      continue;
    }
    switch (c) {
      case '"': in_string = true; break;
      case '[':
      case '{':
        if (++depth > deepest) {
          deepest = depth;
          if (deepest > limit) return deepest;
        }
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
  return deepest;
}

namespace {

std::optional<Incoming> refuse(std::string* why, const char* reason) {
  if (why) *why = reason;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> without_lone_surrogates(std::string_view text) {
  auto hex4 = [&](std::size_t at, unsigned& value) {
    if (at + 4 > text.size()) return false;
    value = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
      const char c = text[i];
      const int d = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
      if (d < 0) return false;
      value = value * 16 + static_cast<unsigned>(d);
    }
    return true;
  };
  std::string out;
  bool changed = false, in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!in_string) {
      if (c == '"') in_string = true;
      out += c;
      continue;
    }
    if (c == '"') in_string = false;
    if (c != '\\' || i + 1 >= text.size()) {
      out += c;
      continue;
    }
    unsigned unit = 0;
    if (text[i + 1] != 'u' || !hex4(i + 2, unit)) {
      out.append(text.substr(i, 2));
      ++i;
      continue;
    }
    unsigned next = 0;
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    const bool paired = high && i + 7 < text.size() && text[i + 6] == '\\' && text[i + 7] == 'u' && hex4(i + 8, next) &&
                        next >= 0xDC00 && next <= 0xDFFF;
    if (paired) {
      out.append(text.substr(i, 12));
      i += 11;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      out += "\\ufffd";
      changed = true;
      i += 5;
    } else {
      out.append(text.substr(i, 6));
      i += 5;
    }
  }
  if (!changed) return std::nullopt;
  return out;
}

std::optional<Incoming> parse_incoming(std::string_view text, std::string* why) {
  if (json_nesting(text, kMaxNesting) > kMaxNesting) return refuse(why, "frame nested too deeply");
  Json frame = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (frame.is_discarded()) {
    // A page's text may hold a lone surrogate, which the browser writes as its escape
    // and a strict parser refuses: it reads as U+FFFD, as the browser shows it.
    if (auto repaired = without_lone_surrogates(text)) {
      frame = Json::parse(repaired->begin(), repaired->end(), nullptr, /*allow_exceptions=*/false);
    }
  }
  if (frame.is_discarded()) return refuse(why, "frame is not JSON");
  if (!frame.is_object()) return refuse(why, "frame is not an object");

  Incoming in;
  if (auto s = frame.find("sessionId"); s != frame.end()) {
    if (!s->is_string()) return refuse(why, "sessionId is not a string");
    in.session_id = s->get<std::string>();
  }
  if (auto id = frame.find("id"); id != frame.end()) {
    if (!id->is_number_integer()) return refuse(why, "id is not an integer");
    in.kind = Incoming::Kind::response;
    in.id = id->get<std::int64_t>();
    if (auto err = frame.find("error"); err != frame.end()) {
      in.is_error = true;
      if (err->is_object()) {
        if (auto c = err->find("code"); c != err->end() && c->is_number_integer()) {
          const auto code = c->get<std::int64_t>();
          in.error_code = (code > INT32_MAX || code < INT32_MIN) ? 0 : static_cast<int>(code);
        }
        if (auto m = err->find("message"); m != err->end() && m->is_string()) {
          in.error_message = m->get<std::string>();
        }
        if (auto d = err->find("data"); d != err->end()) in.body = std::move(*d);
      } else if (err->is_string()) {
        in.error_message = err->get<std::string>();
      }
      if (in.error_message.empty()) in.error_message = "protocol error";
      return in;
    }
    if (auto r = frame.find("result"); r != frame.end()) {
      in.body = std::move(*r);
    } else {
      in.body = Json::object();
    }
    return in;
  }
  auto method = frame.find("method");
  if (method == frame.end() || !method->is_string()) return refuse(why, "frame has neither id nor method");
  if (method->get_ref<const std::string&>().empty()) return refuse(why, "event without a name");
  in.kind = Incoming::Kind::event;
  in.method = method->get<std::string>();
  if (auto p = frame.find("params"); p != frame.end())
    in.body = std::move(*p);
  else
    in.body = Json::object();
  return in;
}

std::string encode_call(std::int64_t id, std::string_view method, const Json& params, std::string_view session_id) {
  Json frame = Json::object();
  frame["id"] = id;
  frame["method"] = method;
  frame["params"] = params.is_null() ? Json::object() : params;
  if (!session_id.empty()) frame["sessionId"] = session_id;
  // Invalid UTF-8 in a text we were handed must not throw here; the browser sees U+FFFD.
  return frame.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace corvane::veilor::cdp
