#include "docblocks/python/binding.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>

#include "bridge/cache.hpp"
#include "bridge/convert.hpp"
#include "bridge/errors.hpp"
#include "bridge/numbers.hpp"
#include "bridge/off_loop.hpp"
#include "bridge/text.hpp"
#include "common/clock.hpp"
#include "common/utf8.hpp"
#include "docblocks/output.hpp"

namespace corvane::docblocks::binding {
namespace {

std::string type_name_of(py::handle value) { return Py_TYPE(value.ptr())->tp_name; }

// A path of the file system's bytes; the interpreter refuses a NUL inside one.
std::string path_bytes(py::handle path) {
  std::string bytes = bridge::os_bytes(path);
  if (bytes.find('\0') != std::string::npos) throw py::value_error("embedded null byte");
  return bytes;
}

}  // namespace

std::string InterpreterTextForm::quoted(std::string_view text) const { return bridge::py_repr(bridge::text(text)); }

LoopTextForm::LoopTextForm() : channel_(bridge::LoopChannel::running()) {}

std::string LoopTextForm::quoted(std::string_view text) const {
  const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) return TextForm::quoted(text);
  std::optional<std::string> repr = bridge::ask_loop<std::string>(
      channel_, [owned = std::string(text)] { return bridge::py_repr(bridge::text(owned)); });
  return repr ? *repr : TextForm::quoted(text);
}

std::string utf8_text(py::handle text) { return bridge::utf8_exact(text); }

Json json_of(py::handle value) {
  // As the host holds them: no text refused for a lone surrogate, keys as str() shows
  // them, integers of any size with every digit.
  static constexpr bridge::ToJsonOptions kAsHeld{
      .keep_surrogates = true, .keys_as_str = true, .big_integer = &big_integer};
  return bridge::to_json(value, kAsHeld);
}

py::object keyword(const py::dict& kwargs, const char* name, py::object fallback) {
  PyObject* value = PyDict_GetItemString(kwargs.ptr(), name);
  return value ? py::reinterpret_borrow<py::object>(value) : std::move(fallback);
}

OutputFile::~OutputFile() {
  if (reserved_ && !saved_) ::unlink(path_.c_str());
}

OutputFile OutputFile::choose(py::handle output_path, py::handle agent_path, py::handle userfiles_dir,
                              std::string_view prefix, std::string_view extension) {
  OutputFile file;
  bool blank = true;
  if (py::isinstance<py::str>(output_path)) {
    blank = utf8::trim(utf8_text(output_path)).empty();
  } else if (bridge::truthy(output_path)) {
    throw py::attribute_error("'" + type_name_of(output_path) + "' object has no attribute 'strip'");
  }
  if (!blank) {
    file.path_ = resolve_path(path_bytes(output_path));
  } else {
    const py::object folder_object = py::reinterpret_borrow<py::object>(userfiles_dir)(agent_path);
    const py::object folder_text = bridge::py_cache().os.attr("fspath")(folder_object);
    const std::string folder = path_bytes(folder_text);
    make_folders(folder);
    const auto seconds = static_cast<std::int64_t>(std::floor(wall_seconds()));
    file.path_ = reserve_default_file(folder, prefix, seconds, extension);
    file.reserved_ = true;
  }
  make_folders(parent_folder(file.path_));
  return file;
}

void OutputFile::save(std::string_view bytes) {
  StagedFile staged(path_, reserved_);
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), staged.stream()) != bytes.size()) {
    throw FileError::from_errno(errno, path_);
  }
  staged.commit();
  saved_ = true;
}

InputFile input_file(py::handle path) {
  InputFile file;
  if (!py::isinstance<py::str>(path)) return file;  // names no file
  try {
    file.resolved = resolve_path(path_bytes(path));
  } catch (const std::exception&) {
    file.error = bridge::current_error().text;
    return file;
  }
  struct stat st {};
  if (::stat(file.resolved.c_str(), &st) == 0) {
    file.exists = true;
  } else if (errno != ENOENT && errno != ENOTDIR && errno != ELOOP && errno != EBADF) {
    file.error = FileError::from_errno(errno, file.resolved).what();
  }
  return file;
}

CharLimit char_limit(py::handle max_chars) {
  CharLimit limit;
  if (py::isinstance<py::int_>(max_chars)) {  // booleans too
    limit.cut = bridge::index_clamped(max_chars);
  } else if (py::isinstance<py::float_>(max_chars)) {
    limit.real = bridge::real_of(max_chars);
  } else {
    limit.error = "'>' not supported between instances of 'int' and '" + type_name_of(max_chars) + "'";
  }
  return limit;
}

std::optional<std::string> float_limit_error(const CharLimit& limit, std::uint64_t total_chars) {
  if (limit.real && static_cast<double>(total_chars) > *limit.real) {
    return "slice indices must be integers or None or have an __index__ method";
  }
  return std::nullopt;
}

}  // namespace corvane::docblocks::binding
