#include "reelwright/draft/draft_folder.hpp"

#include <cerrno>
#include <cstring>
#include <optional>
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
    // A link is no draft of this folder (opening it would refuse it too).
    if (name.starts_with(".") || !fs::is_directory(it->symlink_status(entry_ec))) continue;
    if (fs::is_regular_file(fs::symlink_status(it->path() / kContentFile, entry_ec))) {
      names.push_back(name);
    }
  }
  if (ec) throw DraftError("Cannot list " + std::string(root) + ": " + ec.message());
  return names;
}

namespace {

beneath::Root open_root(const std::string& root) {
  try {
    return beneath::Root::open(root);
  } catch (const beneath::Error&) {
    throw DraftError("Drafts folder does not exist: " + root);
  }
}

}  // namespace

DraftFolder::DraftFolder(std::string root) : root_(std::move(root)), opened_(open_root(root_)) {}

Script DraftFolder::create_draft(std::string_view name, std::int64_t width, std::int64_t height) {
  check_draft_name(name);
  if (width < 1 || width > kMaxCanvasSide || height < 1 || height > kMaxCanvasSide) {
    throw DraftError("Invalid canvas size: each side is 1 to " + std::to_string(kMaxCanvasSide) + " pixels");
  }
  std::optional<beneath::Root> folder;
  try {
    opened_.make_folder(name, 0777, false);
    folder = opened_.folder(name);
  } catch (const beneath::Error& e) {
    if (e.code() == EEXIST) {
      throw DraftError("Draft '" + std::string(name) + "' already exists in " + root_);
    }
    throw DraftError("Cannot create draft '" + std::string(name) + "': " + std::strerror(e.code()));
  }
  Script script = Script::blank(std::string(name), to_path(root_) / to_path(name), static_cast<int>(width),
                                static_cast<int>(height), std::move(folder));
  script.save();
  return script;
}

Script DraftFolder::load_template(std::string_view name) {
  check_draft_name(name);
  const auto not_found = [&] { return DraftError("Draft '" + std::string(name) + "' not found in " + root_); };
  std::optional<beneath::Root> folder;
  std::string stored;
  try {
    folder = opened_.folder(name);
    stored = folder->read_file(kContentFile, kMaxDraftFileBytes);
  } catch (const beneath::Error& e) {
    // Missing, or a link (to a folder or a file) standing where a draft would be.
    if (e.code() == ENOENT || e.code() == ENOTDIR || e.code() == ELOOP || e.code() == EISDIR || e.code() == EINVAL) {
      throw not_found();
    }
    const std::string why = e.code() == EFBIG ? "larger than 64 MiB" : std::strerror(e.code());
    throw DraftError("Draft '" + std::string(name) + "' cannot be read: " + why);
  }
  Json content;
  try {
    content = read_draft_content(stored);
  } catch (const DraftError& e) {
    throw DraftError("Draft '" + std::string(name) + "' cannot be read: " + e.what());
  }
  // The meta record only lists the draft in the editor: a missing or damaged one is
  // written afresh at the next save.
  Json meta = Json::object();
  try {
    meta = parse_stored_json(folder->read_file(kMetaFile, kMaxDraftFileBytes));
  } catch (const beneath::Error&) {
    meta = Json::object();
  } catch (const DraftError&) {
    meta = Json::object();
  }
  return Script(std::string(name), to_path(root_) / to_path(name), std::move(content), std::move(meta),
                std::move(folder));
}

}  // namespace corvane::reelwright::draft
