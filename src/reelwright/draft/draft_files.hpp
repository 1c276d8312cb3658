#pragma once
// Whole-file reads and writes of a draft folder.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/beneath.hpp"

namespace corvane::reelwright::draft {

// The file's bytes; refuses (DraftError) a file larger than `limit`.
std::string read_file_bounded(const std::filesystem::path& path, std::size_t limit);

// Writes beside the file, then renames over it: readers see the old or the new file.
// The file is reached through its folder's descriptor, so a link at its name is
// replaced, never written through.
void write_file_replacing(const beneath::Root& folder, std::string_view name, const std::string& bytes);

// The same for a file named by its path (its folder opened by that path).
void write_file_replacing(const std::filesystem::path& path, const std::string& bytes);

}  // namespace corvane::reelwright::draft
