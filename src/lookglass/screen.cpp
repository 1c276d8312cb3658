#include "lookglass/screen.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include "lookglass/shot_file.hpp"
#include "x11/capture.hpp"
#include "x11/monitors.hpp"
#include "x11/png.hpp"

namespace corvane::lookglass {

Screen::Screen() : connection_(x11::Connection::open()) {}

std::vector<x11::Rect> Screen::monitors() { return x11::monitors(*connection_); }

Shot Screen::shoot(const x11::Rect& rect, const std::string& directory, const std::string& stamp) {
  const x11::RgbImage image = x11::capture(*connection_, rect);
  ClaimedFile file = claim_shot_file(directory, stamp);
  try {
    x11::write_png(file.fd.get(), image);
  } catch (const x11::Error&) {
    ::unlink(file.path.c_str());  // no half-written picture stays behind
    throw;
  }
  struct stat info;
  Shot shot;
  shot.path = file.path;
  shot.file_size = ::fstat(file.fd.get(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
  shot.total_bytes = image.rgb.size();
  shot.nonzero_bytes = x11::count_nonzero(image.rgb);
  return shot;
}

std::string session_script(const std::string& png_literal, const std::string& info_literal,
                           const std::string& monitor) {
  return "\n"
         "import mss, os, json\n"
         "output_path = " +
         png_literal +
         "\n"
         "result_info = {\"path\": output_path}\n"
         "try:\n"
         "    with mss.mss() as sct:\n"
         "        monitors = sct.monitors\n"
         "        if " +
         monitor + " >= 0 and " + monitor +
         " < len(monitors):\n"
         "            m_info = monitors[" +
         monitor +
         "]\n"
         "        else:\n"
         "            m_info = monitors[1]\n"
         "        img = sct.grab(m_info)\n"
         "        from mss.tools import to_png\n"
         "        to_png(img.rgb, img.size, output=output_path)\n"
         "        total = len(img.rgb)\n"
         "        nz = sum(1 for b in img.rgb if b != 0)\n"
         "        result_info[\"width\"] = m_info[\"width\"]\n"
         "        result_info[\"height\"] = m_info[\"height\"]\n"
         "        result_info[\"nonzero_ratio\"] = round(nz / total, 4) if total > 0 else 0\n"
         "        result_info[\"file_size\"] = os.path.getsize(output_path)\n"
         "except Exception as e:\n"
         "    result_info[\"error\"] = str(e)\n"
         "with open(" +
         info_literal +
         ", \"w\", encoding=\"utf-8\") as f:\n"
         "    json.dump(result_info, f)\n";
}

}  // namespace corvane::lookglass
