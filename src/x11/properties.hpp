#pragma once
// Window properties read with bounded lengths: a client can put anything into its
// own properties, so every read says how much it takes and checks what came back.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "x11/connection.hpp"

namespace corvane::x11 {

struct Property {
  AtomId type = 0;
  int format = 0;                    // 8, 16 or 32
  std::vector<unsigned char> bytes;  // format 8
  std::vector<unsigned long> items;  // formats 16 and 32, one value each
};

// nullopt when the window has no such property (or is gone). At most `max_items`
// values of the property's format are read.
std::optional<Property> read_property(Connection& connection, WindowId window, AtomId property, long max_items,
                                      AtomId type = 0 /* any */);

// The format-32 values of a property of `type` (CARDINAL, WINDOW, ATOM); empty when
// absent or of another type.
std::vector<unsigned long> read_values(Connection& connection, WindowId window, const char* property, AtomId type,
                                       long max_items);

// The window's title as UTF-8 bytes (not validated): _NET_WM_NAME, else WM_NAME in its
// own encoding (Latin-1 STRING, UTF8_STRING or COMPOUND_TEXT). Empty when it has none.
std::string window_title(Connection& connection, WindowId window);

// Latin-1 bytes as UTF-8.
std::string latin1_to_utf8(const std::string& bytes);

}  // namespace corvane::x11
