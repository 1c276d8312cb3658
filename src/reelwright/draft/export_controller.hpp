#pragma once
// Exporting a draft to a video file is the installed editor's work: the controller
// drives the running Jianying window. Only the Windows editor can do it; elsewhere
// opening the controller is refused with a text saying so.

#include <memory>
#include <string>

namespace corvane::reelwright::draft {

enum class ExportResolution { RES_480P, RES_720P, RES_1080P, RES_2K, RES_4K };
enum class ExportFramerate { FR_24, FR_25, FR_30, FR_50, FR_60 };

// The editor's own labels of the choices ("1080P", "30fps").
const char* resolution_label(ExportResolution resolution);
const char* framerate_label(ExportFramerate framerate);

struct ExportRequest {
  std::string draft_name;
  std::string output_path;  // the video file to write
  ExportResolution resolution = ExportResolution::RES_1080P;
  ExportFramerate framerate = ExportFramerate::FR_30;
};

class ExportController {
 public:
  virtual ~ExportController() = default;
  // Returns once the editor has written the file; refuses with DraftError.
  virtual void export_draft(const ExportRequest& request) = 0;
};

// Reaches the running editor; refuses with DraftError when it cannot.
std::unique_ptr<ExportController> open_export_controller();

}  // namespace corvane::reelwright::draft
