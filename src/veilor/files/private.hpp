#pragma once
// Folders and files that only their owner may read: the browser profiles hold cookies
// and logins, and a screenshot may show anything the page did.

#include <string>

namespace corvane::veilor::files {

// Creates `dir` with its missing parents (new ones 0700) and narrows `dir` itself to
// 0700 when it is a real folder of ours (never through a link, never a shared sticky
// folder such as /tmp). Answers false when the folder is not there afterwards; a mode
// that cannot be narrowed is no failure.
bool make_private_dir(const std::string& dir);

// Opens `path` for writing as a new file or an existing one emptied; a new file is
// created 0600. Answers the descriptor, or -1 with errno set.
int open_private_file(const std::string& path);

}  // namespace corvane::veilor::files
