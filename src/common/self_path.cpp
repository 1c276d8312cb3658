/*
 * Asks the loader which module contains the address of own_binary_path itself and returns that
 * module's file name, so code in a shared library gets the library's path and not the host
 * program's.
 */
#include "common/self_path.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace corvane {

#ifdef _WIN32

std::string own_binary_path() {
  HMODULE module = nullptr;
  // UNCHANGED_REFCOUNT leaves the module's reference count alone, so no FreeLibrary is due.
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&own_binary_path), &module)) {
    return {};
  }
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(module, name.data(), static_cast<DWORD>(name.size()));
    if (n == 0) return {};
    // A result equal to the buffer size means the name was cut, so the buffer doubles (260, 520,
    // ...) until it fits.
    if (n < name.size()) {
      name.resize(n);
      break;
    }
    name.resize(name.size() * 2);
  }
  const int bytes =
      WideCharToMultiByte(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), out.data(), bytes, nullptr, nullptr);
  return out;
}

#else

std::string own_binary_path() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&own_binary_path), &info) == 0 || info.dli_fname == nullptr) {
    return {};
  }
  return info.dli_fname;
}

#endif

}  // namespace corvane
