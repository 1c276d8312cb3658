#pragma once
// What publishing a file needs below the host: the media type of a name, fresh file
// ids, the month folder's name and the copy itself. No Python in here.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/local_time.hpp"

namespace corvane::parcelgate {

struct MimeRow {
  std::string_view ending;  // lower case, with its dot
  std::string_view type;
};

// The table the module exposes as MIME_MAP, in its order.
const std::vector<MimeRow>& mime_rows();

inline constexpr std::string_view kOctetStream = "application/octet-stream";

// The type of a file name by its ending: ".tar.gz" as a whole, else the last suffix
// (a dot that is neither the name's first nor its last character), compared in
// lower case; a name without a known suffix is an octet stream.
std::string_view mime_type(std::string_view name);

// The first 12 characters of a fresh random (version 4) UUID's text:
// 8 hex digits, "-", 3 hex digits.
std::string new_file_id();

// "%Y-%m" of the local date: the month folder's name.
std::string month_folder_name(const calendar::LocalDateTime& now);

// Copies `source` (a link is followed) to `target`, replacing a file there but never
// writing through a link at `target`, then gives the copy the source's permission
// bits and access and modification times. Answers the copy's size. Throws
// std::runtime_error whose what() reads as the interpreter's OSError text.
std::uint64_t copy_with_times(const std::string& source, const std::string& target);

}  // namespace corvane::parcelgate
