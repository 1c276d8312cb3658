#pragma once
// Firefox's cookie database "cookies.sqlite" in a profile folder, read through a
// private copy so the database the running Firefox holds open is never touched.

#include <cstdint>
#include <string>
#include <vector>

namespace corvane::veilor::firefox {

struct SqlValue {
  enum class Type { kNull, kInteger, kFloat, kText, kBlob } type = Type::kNull;
  std::int64_t integer = 0;
  double real = 0;
  std::string bytes;  // text (UTF-8 as stored) or blob
};

struct CookieRow {
  SqlValue name, value, host, path;
};

struct CookieRead {
  bool found = false;  // false: the profile has no cookies.sqlite
  std::vector<CookieRow> rows;
};

std::string cookie_database_path(const std::string& profile_dir);

// Throws std::runtime_error with the reason (copy, open or query failures).
CookieRead read_cookies(const std::string& profile_dir);

// Deletes the database; answers whether there was one. Throws on failure.
bool delete_cookie_database(const std::string& profile_dir);

}  // namespace corvane::veilor::firefox
