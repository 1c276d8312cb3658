#pragma once
// "pdf-create" from its decoded content on: where the file goes, the palette, the page
// size, the font, the story, and the file written beside its target and moved into
// place. Split in two so that the host's side (its logger, its text forms) is done
// before the writing, which needs nothing of the host.

#include <cstdint>
#include <optional>
#include <string>

#include "docblocks/json_reader.hpp"
#include "docblocks/values.hpp"
#include "pagecast/fonts.hpp"
#include "pagecast/pdf/document.hpp"

namespace corvane::pagecast {

struct CreateJob {
  docblocks::Json blocks = docblocks::Json::array();  // the content's block list
  std::string output_path;                            // as given; blank: the default
  std::optional<std::string> default_folder;          // the agent's folder (blank path only)
  std::int64_t now_seconds = 0;                       // for the default name
  std::string title, subtitle, author;
  std::string palette = "report";
  std::string page_size = "A4";
  bool cover = true;
  fonts::Places font_places = fonts::Places::of_this_machine();
};

// A document ready to be written, and where. Dropped unwritten, it takes a reserved
// default name back.
class Prepared {
 public:
  Prepared(Prepared&&) noexcept;
  ~Prepared();
  const std::string& path() const { return path_; }
  const pdf::Document& document() const { return document_; }

 private:
  friend Prepared prepare_document(const CreateJob&, fonts::Log&, const docblocks::TextForm&);
  friend void write_document(Prepared&);
  Prepared() = default;
  std::string path_;
  bool reserved_ = false;
  bool written_ = false;
  pdf::Document document_;
};

// Output path and folders, palette, page size, fonts (logging), blocks and story. The
// failures are the file system's (docblocks::FileError), a block value's
// (docblocks::ValueTypeError, pdf::StoryError) and the writer's (pdf::WriteError); the
// skill answers "PDF Generation failed: " + what().
Prepared prepare_document(const CreateJob& job, fonts::Log& log, const docblocks::TextForm& form);

// Writes the file (beside its target, then renamed over it).
void write_document(Prepared& prepared);

// "A4" in any letter case gives A4; anything else, Letter.
pdf::PageSize page_size_named(const std::string& name);

}  // namespace corvane::pagecast
