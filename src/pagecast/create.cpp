#include "pagecast/create.hpp"

#include <unistd.h>

#include "common/utf8.hpp"
#include "docblocks/blocks.hpp"
#include "docblocks/output.hpp"
#include "pagecast/palettes.hpp"
#include "pagecast/pdf/story.hpp"
#include "pagecast/pdf/writer.hpp"

namespace corvane::pagecast {

pdf::PageSize page_size_named(const std::string& name) {
  std::string upper;
  for (char c : name) upper += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  return upper == "A4" ? pdf::kA4 : pdf::kLetter;
}

Prepared::Prepared(Prepared&& other) noexcept
    : path_(std::move(other.path_)),
      reserved_(other.reserved_),
      written_(other.written_),
      document_(std::move(other.document_)) {
  other.reserved_ = false;
}

Prepared::~Prepared() {
  if (reserved_ && !written_) ::unlink(path_.c_str());
}

Prepared prepare_document(const CreateJob& job, fonts::Log& log, const docblocks::TextForm& form) {
  Prepared out;
  if (!utf8::trim(job.output_path).empty()) {
    out.path_ = docblocks::resolve_path(job.output_path);
  } else {
    const std::string folder = job.default_folder.value_or("");
    docblocks::make_folders(folder);
    out.path_ = docblocks::reserve_default_file(folder, "doc_", job.now_seconds, ".pdf");
    out.reserved_ = true;
  }
  docblocks::make_folders(docblocks::parent_folder(out.path_));

  const Palette& palette = palette_named(job.palette);
  out.document_.size = page_size_named(job.page_size);
  const char* page = surfaces_of(palette).page;
  if (page) out.document_.page_color = Rgb::hex(page);
  out.document_.families = fonts::discover(job.font_places, log).families;

  const auto blocks = docblocks::read_blocks(job.blocks, form);
  pdf::StoryInput story{&palette, out.document_.size, job.cover, job.title, job.subtitle, job.author, &blocks};
  out.document_.story = pdf::build_story(story);
  return out;
}

void write_document(Prepared& prepared) {
  docblocks::StagedFile file(prepared.path_, prepared.reserved_);
  prepared.reserved_ = false;  // the staged file takes the reservation back on failure
  pdf::write_pdf(prepared.document_, file.stream());
  file.commit();
  prepared.written_ = true;
}

}  // namespace corvane::pagecast
