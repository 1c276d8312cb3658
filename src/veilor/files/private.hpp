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

// Creates the folder `name` (one plain component, chosen from outside) beneath the
// folder `root` (made with make_private_dir when missing) with mode 0700, reached
// through the root's descriptor: a link at `name` is refused (beneath::Error, ELOOP),
// never followed. An existing folder of ours is narrowed to 0700 as make_private_dir
// narrows one.
void make_private_dir_beneath(const std::string& root, const std::string& name);

// Opens `path` for writing as a new file or an existing one emptied; a new file is
// created 0600. Answers the descriptor, or -1 with errno set.
int open_private_file(const std::string& path);

}  // namespace corvane::veilor::files
