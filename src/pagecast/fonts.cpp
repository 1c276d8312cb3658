#include "pagecast/fonts.hpp"

#include <sys/utsname.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "calendar/pytext.hpp"
#include "docblocks/output.hpp"
#include "pagecast/font_registry.hpp"

namespace corvane::pagecast::fonts {
namespace fs = std::filesystem;
namespace {

struct Fixed {
  const char* path;
  const char* name;
  int index;  // -1: a single-font file
};

constexpr Fixed kMac[] = {
    {"/System/Library/Fonts/PingFang.ttc", "PingFangSC", 0},
    {"/System/Library/Fonts/PingFang.ttc", "PingFangSC-Semibold", 1},
    {"/System/Library/Fonts/STHeiti Light.ttc", "STHeitiLight", 0},
    {"/System/Library/Fonts/STHeiti Medium.ttc", "STHeitiMedium", 0},
    {"/Library/Fonts/Songti.ttc", "SongtiSC", 0},
    {"/System/Library/Fonts/Hiragino Sans GB.ttc", "HiraginoSansGB", 0},
    {"/System/Library/Fonts/Helvetica.ttc", "HelveticaNative", 0},
    {"/Library/Fonts/Arial.ttf", "ArialNative", -1},
};

constexpr Fixed kWindows[] = {
    {"msyh.ttc", "MicrosoftYaHei", 0},
    {"msyhbd.ttc", "MicrosoftYaHei-Bold", 0},
    {"simhei.ttf", "SimHei", -1},
    {"simsun.ttc", "SimSun", 0},
};

constexpr Fixed kEverywhere[] = {
    {"/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf", "DroidSansFallback", -1},
    {"/usr/share/fonts/truetype/chinese/SarasaMonoSC-Regular.ttf", "SarasaMonoSC", -1},
    {"/usr/share/fonts/truetype/chinese/SarasaMonoSC-Bold.ttf", "SarasaMonoSC-Bold", -1},
    {"/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc", "WQYZenHei", 0},
    {"/usr/share/fonts/truetype/lxgw-wenkai/LXGWWenKai-Regular.ttf", "LXGWWenKai", -1},
    {"/usr/share/fonts/truetype/noto-serif-sc/NotoSerifSC-Regular.ttf", "NotoSerifSC", -1},
    {"/usr/share/fonts/truetype/noto-serif-sc/NotoSerifSC-Bold.ttf", "NotoSerifSC-Bold", -1},
    {"/usr/share/fonts/truetype/chinese/LiberationSerif-Regular.ttf", "LiberationSerif", -1},
    {"/usr/share/fonts/truetype/chinese/LiberationSans-Regular.ttf", "LiberationSans", -1},
    {"/usr/share/fonts/truetype/english/Carlito-Regular.ttf", "Carlito", -1},
    {"/usr/share/fonts/truetype/english/Carlito-Bold.ttf", "Carlito-Bold", -1},
    {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "DejaVuSans", -1},
};

constexpr std::array<std::string_view, 14> kKeywords = {"sarasa",   "noto",  "wqy",     "lxgw",   "wenkai",
                                                        "pingfang", "yahei", "simhei",  "simsun", "heiti",
                                                        "songti",   "cjk",   "chinese", "hans"};

constexpr std::array<std::string_view, 11> kPreferred = {
    "PingFangSC",  "SarasaMonoSC", "MicrosoftYaHei", "WQYZenHei", "DroidSansFallback", "LXGWWenKai",
    "NotoSerifSC", "STHeitiLight", "HiraginoSansGB", "SimHei",    "SongtiSC"};

// So many Chinese faces as fallbacks are more than any text needs.
constexpr std::size_t kMaxFallbacks = 8;

Candidate fixed(const Fixed& f, const std::string& path) {
  return {path, f.name, f.index < 0 ? std::nullopt : std::optional<int>(f.index)};
}

// The name a found file is registered under: its name without the last extension,
// blanks and "-" removed, letter case kept.
std::string derived_name(std::string_view file_name) {
  std::size_t dot = file_name.rfind('.');
  const std::size_t first = file_name.find_first_not_of('.');
  if (dot == std::string_view::npos || first == std::string_view::npos || dot < first) dot = file_name.size();
  std::string name;
  for (char c : file_name.substr(0, dot)) {
    if (c != ' ' && c != '-') name += c;
  }
  return name;
}

bool counts(std::string_view lower) {
  if (!lower.ends_with(".ttf") && !lower.ends_with(".ttc")) return false;
  return std::any_of(kKeywords.begin(), kKeywords.end(),
                     [&](std::string_view k) { return lower.find(k) != std::string_view::npos; });
}

// A folder and its sub-folders, as os.walk goes: a folder's files in the order the
// file system lists them, then its sub-folders; links to folders are not followed and
// a folder that cannot be listed is passed over.
void walk(const fs::path& folder, std::vector<Candidate>& out, int depth) {
  if (depth > 64) return;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  std::vector<fs::path> folders;
  for (const auto end = fs::directory_iterator(); it != end; it.increment(ec)) {
    if (ec) return;
    const fs::directory_entry& entry = *it;
    std::error_code e;
    if (entry.is_directory(e)) {
      if (!entry.is_symlink(e)) folders.push_back(entry.path());
      continue;
    }
    const std::string name = entry.path().filename().string();
    const std::string lower = calendar::pytext::lower(name);
    if (!counts(lower)) continue;
    out.push_back(
        {entry.path().string(), derived_name(name), lower.ends_with(".ttc") ? std::optional<int>(0) : std::nullopt});
  }
  for (const auto& f : folders) walk(f, out, depth + 1);
}

}  // namespace

Places Places::of_this_machine() {
  Places p;
#if defined(_WIN32)
  p.os = "Windows";
#elif defined(__APPLE__)
  p.os = "Darwin";
#else
  utsname u{};
  p.os = ::uname(&u) == 0 ? u.sysname : "Linux";
#endif
  const std::string tilde = docblocks::expand_user("~");
  p.home = tilde == "~" ? std::string() : tilde;
  const char* windir = std::getenv("WINDIR");
  p.windir = windir ? windir : "C:\\Windows";
  return p;
}

std::vector<Candidate> candidates(const Places& places) {
  std::vector<Candidate> out;
  std::vector<std::string> folders;
  if (places.os == "Darwin") {
    for (const auto& f : kMac) out.push_back(fixed(f, places.root + f.path));
    folders = {"/opt/homebrew/share/fonts", "/usr/local/share/fonts"};
    for (auto& f : folders) f = places.root + f;
  } else if (places.os == "Windows") {
    for (const auto& f : kWindows) {
      out.push_back(fixed(f, places.root + places.windir + "\\Fonts\\" + f.path));
    }
  } else {
    folders = {places.root + "/usr/local/share/fonts"};
    if (!places.home.empty()) {
      folders.push_back(places.home + "/.fonts");
      folders.push_back(places.home + "/.local/share/fonts");
    }
  }
  for (const auto& f : kEverywhere) out.push_back(fixed(f, places.root + f.path));
  for (const auto& folder : folders) {
    std::error_code ec;
    if (fs::is_directory(folder, ec)) walk(folder, out, 0);
  }
  if (places.ask_fontconfig) {
    if (const auto face = installed_cjk_face()) {
      out.push_back({face->path, derived_name(face->family + ".ttf"), face->index});
    }
  }
  return out;
}

Choice discover(const Places& places, Log& log) {
  // The names registered in this call, each with its face (a later one of the same
  // name replacing it), in the order first registered.
  std::vector<std::pair<std::string, Face>> registered;
  for (const Candidate& c : candidates(places)) {
    std::error_code ec;
    if (!fs::is_regular_file(c.path, ec)) continue;
    try {
      Face face = register_font(c.name, c.path, c.index);
      auto same = std::find_if(registered.begin(), registered.end(), [&](const auto& r) { return r.first == c.name; });
      if (same == registered.end()) {
        registered.emplace_back(c.name, std::move(face));
      } else {
        same->second = std::move(face);
      }
      log.debug("PDFChinese fontRegisterSuccess: " + c.name + " (" + c.path + ")");
    } catch (const RegistrationError& e) {
      log.warning("PDFChinese fontRegisterFailed: " + c.name + " (" + c.path + "): " + e.what());
    }
  }

  Choice choice{"Helvetica", "Helvetica"};
  std::string chosen_family;
  for (std::string_view preferred : kPreferred) {
    const auto hit =
        std::find_if(registered.begin(), registered.end(), [&](const auto& r) { return r.first == preferred; });
    if (hit != registered.end()) {
      choice.font_name = hit->first;
      chosen_family = hit->second.family;
      choice.families = chosen_family;
      break;
    }
  }
  std::vector<std::string> fallbacks;
  for (const auto& [name, face] : registered) {
    if (!face.cjk || face.family == chosen_family || fallbacks.size() >= kMaxFallbacks) continue;
    if (std::find(fallbacks.begin(), fallbacks.end(), face.family) != fallbacks.end()) continue;
    fallbacks.push_back(face.family);
    choice.families += "," + face.family;
  }
  // Helvetica alone cannot show Chinese; with a Chinese face behind it, it can.
  if (chosen_family.empty() && fallbacks.empty()) {
    log.warning(
        "PDF: thehasChinese fontRegisterFailed，willuseuse Helvetica（ChinesecontentwillShowForgarbledorjustframe）");
  }
  return choice;
}

}  // namespace corvane::pagecast::fonts
