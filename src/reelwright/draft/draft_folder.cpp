#include "reelwright/draft/draft_folder.hpp"

#include <system_error>

#include "reelwright/draft/draft_files.hpp"
#include "reelwright/draft/draft_reader.hpp"
#include "reelwright/draft/errors.hpp"
#include "reelwright/draft/paths.hpp"

namespace corvane::reelwright::draft {

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kMaxCanvasSide = 16384;

}  // namespace

void check_draft_name(std::string_view name) {
  const bool bad = name.empty() || name == "." || name == ".." ||
                   name.find_first_of(std::string_view("/\\:\0", 4)) != std::string_view::npos;
  if (bad) {
    throw DraftError("Invalid draft name '" + printable(name) +
                     "': a draft name is a plain folder name (not empty, not '.' or '..', "
                     "no '/', '\\' or ':')");
  }
}

std::vector<std::string> list_draft_names(std::string_view root) {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(to_path(root), ec);
  if (ec) throw DraftError("Cannot list " + std::string(root) + ": " + ec.message());
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = path_text(it->path().filename());
    std::error_code entry_ec;
    if (name.starts_with(".") || !fs::is_directory(it->path(), entry_ec)) continue;
    if (fs::exists(it->path() / kContentFile, entry_ec)) names.push_back(name);
  }
  if (ec) throw DraftError("Cannot list " + std::string(root) + ": " + ec.message());
  return names;
}

DraftFolder::DraftFolder(std::string root) : root_(std::move(root)) {
  std::error_code ec;
  if (root_.find('\0') != std::string::npos || !fs::is_directory(to_path(root_), ec)) {
    throw DraftError("Drafts folder does not exist: " + root_);
  }
}

Script DraftFolder::create_draft(std::string_view name, std::int64_t width, std::int64_t height) {
  check_draft_name(name);
  if (width < 1 || width > kMaxCanvasSide || height < 1 || height > kMaxCanvasSide) {
    throw DraftError("Invalid canvas size: each side is 1 to " + std::to_string(kMaxCanvasSide) +
                     " pixels");
  }
  const fs::path folder = to_path(root_) / to_path(name);
  std::error_code ec;
  // create_directory answers false, without an error, when the name is taken.
  if (!fs::create_directory(folder, ec)) {
    if (ec) throw DraftError("Cannot create draft '" + std::string(name) + "': " + ec.message());
    throw DraftError("Draft '" + std::string(name) + "' already exists in " + root_);
  }
  Script script = Script::blank(std::string(name), folder, static_cast<int>(width),
                                static_cast<int>(height));
  script.save();
  return script;
}

Script DraftFolder::load_template(std::string_view name) {
  check_draft_name(name);
  const fs::path folder = to_path(root_) / to_path(name);
  std::error_code ec;
  if (!fs::is_regular_file(folder / kContentFile, ec)) {
    throw DraftError("Draft '" + std::string(name) + "' not found in " + root_);
  }
  Json content;
  try {
    content = read_draft_content(read_file_bounded(folder / kContentFile, kMaxDraftFileBytes));
  } catch (const DraftError& e) {
    throw DraftError("Draft '" + std::string(name) + "' cannot be read: " + e.what());
  }
  // The meta record only lists the draft in the editor: a missing or damaged one is
  // written afresh at the next save.
  Json meta = Json::object();
  if (fs::is_regular_file(folder / kMetaFile, ec)) {
    try {
      meta = parse_stored_json(read_file_bounded(folder / kMetaFile, kMaxDraftFileBytes));
    } catch (const DraftError&) {
      meta = Json::object();
    }
  }
  return Script(std::string(name), folder, std::move(content), std::move(meta));
}

}  // namespace corvane::reelwright::draft
