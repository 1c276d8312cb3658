#pragma once
// Whole-file reads and writes of a draft folder.

#include <cstddef>
#include <filesystem>
#include <string>

namespace corvane::reelwright::draft {

// The file's bytes; refuses (DraftError) a file larger than `limit`.
std::string read_file_bounded(const std::filesystem::path& path, std::size_t limit);

// Writes beside the file, then renames over it: readers see the old or the new file.
void write_file_replacing(const std::filesystem::path& path, const std::string& bytes);

}  // namespace corvane::reelwright::draft
