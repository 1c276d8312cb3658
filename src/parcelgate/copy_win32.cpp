// The copy on Windows: CopyFileW keeps the attributes and the modification time, as
// shutil.copy2 does there. Paths arrive as UTF-8, the interpreter's file-system
// encoding on Windows.

#include <windows.h>

#include <string>
#include <stdexcept>
#include <system_error>

#include "parcelgate/store.hpp"

namespace corvane::parcelgate {
namespace {

std::wstring wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

[[noreturn]] void fail(DWORD error, const std::string& path) {
  throw std::runtime_error("[WinError " + std::to_string(error) + "] " +
                           std::system_category().message(static_cast<int>(error)) + ": '" + path + "'");
}

}  // namespace

std::uint64_t copy_with_times(const std::string& source, const std::string& target) {
  const std::wstring from = wide(source);
  const std::wstring to = wide(target);
  if (!CopyFileW(from.c_str(), to.c_str(), FALSE)) fail(GetLastError(), source);
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(to.c_str(), GetFileExInfoStandard, &data)) fail(GetLastError(), target);
  return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

}  // namespace corvane::parcelgate
