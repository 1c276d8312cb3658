#pragma once
// The editor's drafts folder: one sub-folder per draft, named as the draft. Draft
// names come from outside, so each must be a plain folder name inside the folder,
// and draft folders and their files are opened beneath the drafts folder's
// descriptor: a draft folder that is a link leads nowhere.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/beneath.hpp"
#include "reelwright/draft/script.hpp"

namespace corvane::reelwright::draft {

// Refuses (DraftError) an empty name, "." and "..", and names holding a path
// separator ("/", "\"), a drive colon or NUL.
void check_draft_name(std::string_view name);

// The drafts in `root`, in the order the file system lists them: folders (not links
// to folders) whose name does not begin with "." and that hold a content file. Refuses (DraftError) a root
// that cannot be listed.
std::vector<std::string> list_draft_names(std::string_view root);

class DraftFolder {
 public:
  // `root` must be an existing folder; it is opened here, once.
  explicit DraftFolder(std::string root);

  const std::string& root() const { return root_; }

  // Creates the folder of a new, empty draft (written at once, so the editor lists
  // it) and answers it. An existing draft of that name is never replaced.
  Script create_draft(std::string_view name, std::int64_t width, std::int64_t height);

  // The stored draft of that name, to extend and save again. A link in the drafts
  // folder, or at a draft's files, is no draft.
  Script load_template(std::string_view name);

 private:
  std::string root_;
  beneath::Root opened_;
};

}  // namespace corvane::reelwright::draft
