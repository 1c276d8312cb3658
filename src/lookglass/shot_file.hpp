#pragma once
// Where screenshots go: "corvane_gui_screen_" + the local time + ".png" in a temporary
// folder that other users share. The name is predictable, so the file is created
// exclusively (never through a link planted there), readable by its owner only, and a
// second capture in the same second takes the next free name ("..._1.png").

#include <ctime>
#include <optional>
#include <string>

#include "common/fd.hpp"

namespace corvane::lookglass {

// The local time as "%Y%m%d_%H%M%S".
std::string stamp(std::time_t when);

// The folder of the screenshots: TEMP (or the Administrator's desktop) on Windows,
// "/tmp" elsewhere.
std::string shot_directory(bool windows, const std::optional<std::string>& temp);

// The first name of that second that nothing uses yet.
std::string free_shot_path(const std::string& directory, const std::string& stamp);

struct ClaimedFile {
  std::string path;
  Fd fd;  // open for writing, created by us
};

// Creates the first free name of that second, exclusively, mode 0600. Throws
// std::runtime_error (the system's reason) when none can be created.
ClaimedFile claim_shot_file(const std::string& directory, const std::string& stamp);

}  // namespace corvane::lookglass
