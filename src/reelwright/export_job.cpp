#include "reelwright/export_job.hpp"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "common/utf8.hpp"
#include "reelwright/draft/paths.hpp"

namespace corvane::reelwright {

namespace {

// The code point at `pos`; a lone surrogate, as the interpreter's "surrogatepass"
// writes it (ED A0..BF 80..BF), counts as the code point it stands for.
char32_t next_code_point(std::string_view text, std::size_t& pos) {
  if (pos + 2 < text.size() && static_cast<unsigned char>(text[pos]) == 0xED) {
    const auto b1 = static_cast<unsigned char>(text[pos + 1]);
    const auto b2 = static_cast<unsigned char>(text[pos + 2]);
    if (b1 >= 0xA0 && b1 <= 0xBF && b2 >= 0x80 && b2 <= 0xBF) {
      pos += 3;
      return 0xD000 | ((b1 & 0x3F) << 6) | (b2 & 0x3F);
    }
  }
  return utf8::next(text, pos);
}

}  // namespace

std::string python_literal(std::string_view utf8_text) {
  std::string out = "'";
  std::size_t pos = 0;
  while (pos < utf8_text.size()) {
    const char32_t c = next_code_point(utf8_text, pos);
    char escaped[16];
    if (c == '\\' || c == '\'') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else if (c < 0x100) {
      std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned>(c));
      out += escaped;
    } else if (c < 0x10000) {
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
      out += escaped;
    } else {
      std::snprintf(escaped, sizeof escaped, "\\U%08x", static_cast<unsigned>(c));
      out += escaped;
    }
  }
  out += '\'';
  return out;
}

std::string export_script(std::string_view draft_name, std::string_view output_path,
                          const std::vector<std::string>& import_paths) {
  std::string paths = "[";
  for (std::size_t i = 0; i < import_paths.size(); ++i) {
    if (i > 0) paths += ", ";
    paths += python_literal(import_paths[i]);
  }
  paths += "]";
  return "import sys\n"
         "for _folder in reversed(" +
         paths +
         "):\n"
         "    if _folder not in sys.path:\n"
         "        sys.path.insert(0, _folder)\n"
         "from aiskills.reelwright.draft import JianyingController, ExportResolution, ExportFramerate\n"
         "try:\n"
         "    controller = JianyingController()\n"
         "    controller.export_draft(" +
         python_literal(draft_name) + ", " + python_literal(output_path) +
         ", resolution=ExportResolution.RES_1080P, framerate=ExportFramerate.FR_30)\n"
         "    print('EXPORT_SUCCESS', flush=True)\n"
         "except Exception as error:\n"
         "    print('EXPORT_ERROR: ' + str(error), flush=True)\n";
}

bool export_succeeded(std::string_view report) {
  bool success = false;
  std::size_t from = 0;
  while (from <= report.size()) {
    std::size_t end = report.find_first_of("\r\n", from);
    if (end == std::string_view::npos) end = report.size();
    const std::string_view line = report.substr(from, end - from);
    if (line.starts_with(export_texts::kErrorPrefix)) return false;
    if (line == export_texts::kSuccessLine) success = true;
    if (end == report.size()) break;
    from = end + (report.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  return success;
}

std::optional<std::string> export_path_problem(std::string_view path) {
  namespace fs = std::filesystem;
  const std::string refusal = "Export path must be a file path in an existing folder: " + std::string(path);
  if (path.empty() || path.find('\0') != std::string_view::npos) return refusal;
  const fs::path target = draft::to_path(path);
  std::error_code ec;
  if (!target.is_absolute() || !target.has_filename() || fs::is_directory(target, ec) ||
      !fs::is_directory(target.parent_path(), ec)) {
    return refusal;
  }
  return std::nullopt;
}

std::string export_failed(std::string_view report, std::string_view draft_name) {
  return "ExportFailed: " + std::string(report) +
         "\nHint：autoExportRequiresJianying5.9andbydownVersion。youcanbymanualinJianyinginOpenDraft '" +
         std::string(draft_name) + "' andClickExport。";
}

std::string export_broke(std::string_view error) {
  return "ExportFailed: " + std::string(error) + "\nHint：youcanbymanualinJianyinginOpenDraftandClickExport。";
}

}  // namespace corvane::reelwright
