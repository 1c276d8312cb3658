#include "x11/properties.hpp"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <memory>

#include "x11/xfree.hpp"

namespace corvane::x11 {
namespace {

constexpr long max_title_bytes = 64 * 1024;

}  // namespace

std::optional<Property> read_property(Connection& connection, WindowId window, AtomId property, long max_items,
                                      AtomId type) {
  connection.check_alive();
  if (property == None || max_items <= 0) return std::nullopt;
  ErrorTrap trap(connection);
  ::Atom actual_type = None;
  int actual_format = 0;
  unsigned long count = 0, bytes_after = 0;
  unsigned char* raw = nullptr;
  // The length is in 32-bit units whatever the format; ask for enough of them.
  const int status = XGetWindowProperty(connection.get(), window, property, 0, max_items, False, type, &actual_type,
                                        &actual_format, &count, &bytes_after, &raw);
  std::unique_ptr<unsigned char, XFreeDeleter> owned(raw);
  if (status != Success || trap.sync_failed() || actual_type == None || raw == nullptr) {
    return std::nullopt;
  }
  Property out;
  out.type = actual_type;
  out.format = actual_format;
  const unsigned long limit = static_cast<unsigned long>(max_items) * 4;
  switch (actual_format) {
    case 8: out.bytes.assign(raw, raw + std::min(count, limit)); break;
    case 16: {
      // Xlib hands format 16 as an array of short.
      const auto* values = reinterpret_cast<const unsigned short*>(raw);
      out.items.assign(values, values + std::min(count, limit / 2));
      break;
    }
    case 32: {
      // ... and format 32 as an array of long, 8 bytes each on 64-bit systems.
      const auto* values = reinterpret_cast<const unsigned long*>(raw);
      out.items.assign(values, values + std::min<unsigned long>(count, max_items));
      break;
    }
    default: return std::nullopt;
  }
  return out;
}

std::vector<unsigned long> read_values(Connection& connection, WindowId window, const char* property, AtomId type,
                                       long max_items) {
  auto value = read_property(connection, window, connection.atom(property, true), max_items, type);
  if (!value || value->format != 32 || value->type != type) return {};
  return value->items;
}

std::string latin1_to_utf8(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

namespace {

std::string compound_text_to_utf8(Connection& connection, const Property& value) {
  XTextProperty text{};
  text.value = const_cast<unsigned char*>(value.bytes.data());
  text.encoding = value.type;
  text.format = 8;
  text.nitems = value.bytes.size();
  char** list = nullptr;
  int count = 0;
  std::string out;
  if (Xutf8TextPropertyToTextList(connection.get(), &text, &list, &count) >= Success && list != nullptr) {
    for (int i = 0; i < count; ++i) {
      if (list[i] != nullptr) out += list[i];
    }
    XFreeStringList(list);
    return out;
  }
  return std::string(value.bytes.begin(), value.bytes.end());  // ASCII reads the same
}

}  // namespace

std::string window_title(Connection& connection, WindowId window) {
  const AtomId utf8 = connection.atom("UTF8_STRING");
  auto net_name = read_property(connection, window, connection.atom("_NET_WM_NAME", true), max_title_bytes / 4, utf8);
  if (net_name && net_name->format == 8 && net_name->type == utf8 && !net_name->bytes.empty()) {
    return std::string(net_name->bytes.begin(), net_name->bytes.end());
  }
  auto name = read_property(connection, window, XA_WM_NAME, max_title_bytes / 4);
  if (!name || name->format != 8) return {};
  const std::string bytes(name->bytes.begin(), name->bytes.end());
  if (name->type == XA_STRING) return latin1_to_utf8(bytes);
  if (name->type == utf8) return bytes;
  if (name->type == connection.atom("COMPOUND_TEXT")) return compound_text_to_utf8(connection, *name);
  return bytes;
}

}  // namespace corvane::x11
