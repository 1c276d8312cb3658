#include "reelwright/draft/export_controller.hpp"

namespace corvane::reelwright::draft {

const char* resolution_label(ExportResolution resolution) {
  switch (resolution) {
    case ExportResolution::RES_480P: return "480P";
    case ExportResolution::RES_720P: return "720P";
    case ExportResolution::RES_1080P: return "1080P";
    case ExportResolution::RES_2K: return "2K";
    case ExportResolution::RES_4K: return "4K";
  }
  return "1080P";
}

const char* framerate_label(ExportFramerate framerate) {
  switch (framerate) {
    case ExportFramerate::FR_24: return "24fps";
    case ExportFramerate::FR_25: return "25fps";
    case ExportFramerate::FR_30: return "30fps";
    case ExportFramerate::FR_50: return "50fps";
    case ExportFramerate::FR_60: return "60fps";
  }
  return "30fps";
}

}  // namespace corvane::reelwright::draft
