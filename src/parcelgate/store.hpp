#pragma once
// What publishing a file needs below the host: the media type of a name, fresh file
// ids, the month folder's name, and the source opened beneath its folder and copied
// into the month folder. No Python in here.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/local_time.hpp"

#ifndef _WIN32
#include <sys/stat.h>

#include "common/beneath.hpp"
#include "common/fd.hpp"
#endif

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

#ifdef _WIN32
// Copies `source` (a link is followed) to `target`, replacing a file there, then
// gives the copy the source's attributes and modification time. Answers the copy's
// size. Throws std::runtime_error whose what() reads as the interpreter's OSError text.
std::uint64_t copy_with_times(const std::string& source, const std::string& target);
#else
// Why a source is not sent, as found by opening it beneath its allowed folder.
enum class SourceRefusal {
  none,
  missing,     // nothing there (also a name too long to be there)
  not_a_file,  // a folder, a pipe, a device
  outside,     // a link on the way, or a file with further hard links: its bytes may be
               // anyone's, from anywhere
  failed,      // the open itself failed (access denied, ...): `error` says why
};

struct OpenedSource {
  Fd fd;
  struct stat status {};
  SourceRefusal refusal = SourceRefusal::none;
  std::string error;  // the OSError text, for `failed`
};

// Opens `relative` (no link, no "..") beneath the folder at `folder` for reading and
// checks what was opened: a regular file with one link. Nothing but `fd` is used after.
OpenedSource open_source(const std::string& folder, const std::string& relative,
                         beneath::Walk walk = beneath::Walk::automatic);

// Creates the month folder beneath `uploads` (0700, an existing one is fine, a link
// is not), creates `name` in it exclusively (0600 while written) and copies the
// source's bytes into it, then gives it the source's permission bits and access and
// modification times. Answers the copy's size. Throws beneath::Error, whose what()
// reads as the interpreter's OSError text.
std::uint64_t store_copy(const OpenedSource& source, const std::string& uploads, const std::string& month,
                         const std::string& name);
#endif

}  // namespace corvane::parcelgate
