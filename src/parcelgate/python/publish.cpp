// store_file and the public base URL: the file is found in an allowed folder, opened
// once beneath it, checked by its descriptor and copied from that descriptor into
// this month's upload folder; its record carries the links the host's "/api/file/"
// route serves.

#include <variant>

#include "bridge/cache.hpp"
#include "bridge/convert.hpp"
#include "bridge/errors.hpp"
#include "bridge/text.hpp"
#include "calendar/clock.hpp"
#include "common/percent.hpp"
#include "parcelgate/python/binding.hpp"
#include "parcelgate/store.hpp"

namespace corvane::parcelgate::binding {
namespace {

using bridge::join;
using bridge::text;
using bridge::truthy;

// Folders a file must lie in to be sent, separated by the system's path separator;
// set, it replaces the default list.
constexpr const char* kAllowedSetting = "CORVANE_PUBLISH_DIRS";

py::dict failed(py::handle error) {
  py::dict record;
  record["success"] = py::bool_(false);
  record["error"] = error;
  return record;
}

// The value without surrounding blanks and trailing slashes.
py::object bare_url(py::handle value) { return value.attr("strip")().attr("rstrip")("/"); }

py::object configured_url() {
  return bridge::guard(
      [] {
        py::object manager = py::module_::import("config").attr("ConfigManager")();
        py::object value = py::getattr(manager.attr("config"), "public_url", py::str(""));
        return bare_url(value);
      },
      [](const bridge::ErrorInfo&) -> py::object { return py::str(""); });
}

// The platform's data folder as its configuration manager names it, when it does.
std::optional<py::object> configured_data_dir() {
  return bridge::guard(
      []() -> std::optional<py::object> {
        py::object manager = py::module_::import("config").attr("ConfigManager")();
        py::object dir = py::getattr(manager, "data_dir", py::none());
        if (dir.is_none()) return std::nullopt;
        return dir;
      },
      [](const bridge::ErrorInfo&) -> std::optional<py::object> { return std::nullopt; });
}

py::object real_path(py::handle path) {
  bridge::PyCache& py = bridge::py_cache();
  return py.path_class()(py.os.attr("path").attr("realpath")(py.path_class()(path).attr("expanduser")()));
}

// By default: the data folder that holds the uploads (the agents' workspaces lie in
// it), the one the configuration names, and the temporary folder.
std::vector<py::object> allowed_folders() {
  State& s = state();
  bridge::PyCache& py = bridge::py_cache();
  std::vector<py::object> folders;
  py::object setting = py.os.attr("environ").attr("get")(kAllowedSetting, "");
  if (truthy(setting.attr("strip")())) {
    py::object entries = setting.attr("split")(py.os.attr("pathsep"));
    for (py::handle entry : entries) {
      if (truthy(entry.attr("strip")())) folders.push_back(real_path(entry));
    }
    return folders;
  }
  folders.push_back(real_path(py.path_class()(s.module.attr("UPLOADS_DIR")).attr("parent")));
  if (auto data_dir = configured_data_dir()) folders.push_back(real_path(*data_dir));
  folders.push_back(real_path(py.gettempdir()()));
  return folders;
}

bool hidden(py::handle name) { return truthy(py::str(name).attr("startswith")(".")); }

constexpr const char* kHidden = "Hidden files are not sent: ";
constexpr const char* kNotAllowed = "File is not in a folder allowed for sending: ";
constexpr const char* kMissing = "File does not exist: ";
constexpr const char* kNotAFile = "Not a file: ";

// Where the file lies: an allowed folder and the path below it, links resolved, so
// that a link in an allowed folder does not carry a file from elsewhere. The file is
// then opened beneath that folder without following any link: one swapped in after
// this look is refused, never followed.
struct Place {
  std::string folder;    // system bytes
  std::string relative;  // below it, no link left
  py::object real;
};

// The place, or why the file may not be sent. No part of the path below the allowed
// folder may be hidden, nor may the name the caller gave.
std::variant<Place, const char*> place_of(py::handle path) {
  if (hidden(path.attr("name"))) return kHidden;
  // The system cannot name such a file (the interpreter raises for it).
  if (bridge::os_bytes(py::str(path)).find('\0') != std::string::npos) return kMissing;
  py::object real;
  try {
    real = real_path(path);
  } catch (py::error_already_set& e) {
    // A link that stopped being one while it was read: the path is being swapped.
    if (!e.matches(PyExc_OSError)) throw;
    return kNotAllowed;
  }
  for (const py::object& folder : allowed_folders()) {
    if (!truthy(real.attr("is_relative_to")(folder))) continue;
    py::object below = real.attr("relative_to")(folder);
    py::object parts = below.attr("parts");
    if (py::len(parts) == 0) return kNotAFile;
    for (py::handle part : parts) {
      if (hidden(part)) return kHidden;
    }
    return Place{bridge::os_bytes(py::str(folder)), bridge::os_bytes(py::str(below)), real};
  }
  return kNotAllowed;
}

// The name as a query value: every byte of its system form but the unreserved ones
// percent-encoded, so blanks, "&", "?" and "#" stay part of the name.
py::object link_name(py::handle name) { return text(percent_encode(bridge::os_bytes(name))); }

py::dict stored_record(py::handle path, const Place& place, const OpenedSource& source, py::handle description) {
  State& s = state();
  const py::str file_id = text(new_file_id());
  py::object uploads = bridge::py_cache().path_class()(s.module.attr("UPLOADS_DIR"));
  uploads.attr("mkdir")(py::arg("parents") = true, py::arg("exist_ok") = true);
  const py::str month_name = text(month_folder_name(calendar::SystemClock().now()));
  py::object name = path.attr("name");
  const py::object stored_name = join({file_id, py::str("_"), name});
  py::object stored = uploads / month_name / stored_name;
  const std::string uploads_bytes = bridge::os_bytes(py::str(uploads));
  const std::string month_bytes = bridge::os_bytes(month_name);
  const std::string stored_bytes = bridge::os_bytes(stored_name);
  std::uint64_t size = 0;
  {
    bridge::ReleaseGil released;
    size = store_copy(source, uploads_bytes, month_bytes, stored_bytes);
  }
  const py::str type = text(mime_type(bridge::os_bytes(name)));
  py::object base = public_base_url();
  py::object quoted = link_name(name);

  py::dict record;
  record["success"] = py::bool_(true);
  record["file_id"] = file_id;
  record["name"] = name;
  record["type"] = type;
  record["size"] = py::int_(size);
  record["description"] = truthy(description) ? py::reinterpret_borrow<py::object>(description)
                                              : py::object(join({py::str("File: "), name}));
  record["url"] = join({base, py::str("/api/file/"), file_id, py::str("?name="), quoted});
  record["download_url"] = join({base, py::str("/api/file/"), file_id, py::str("/download?name="), quoted});
  record["stored_path"] = py::str(stored);
  record["_source_path"] = py::str(place.real);
  s.logger.info(join({py::str("File storage successful: "), name, py::str(" -> "), file_id}));
  return record;
}

}  // namespace

py::object public_base_url() {
  State& s = state();
  py::object cached = py::getattr(s.module, "_cached", py::none());
  if (!cached.is_none()) return cached;
  py::object value = bare_url(bridge::py_cache().os.attr("environ").attr("get")("CORVANE_PUBLIC_URL", ""));
  if (!truthy(value)) value = configured_url();
  // An empty answer is not kept: a URL configured later is still found.
  if (truthy(value)) s.module.attr("_cached") = value;
  return value;
}

py::object store_file(py::handle file_path, py::handle description) {
  State& s = state();
  // Blanks, then quotes (as a path pasted with them arrives); errors of these steps
  // (a "~user" without a home) reach the caller.
  py::object cleaned = file_path.attr("strip")().attr("strip")("'\"");
  py::object path = bridge::py_cache().path_class()(cleaned).attr("expanduser")();
  const auto place = place_of(path);
  if (const auto* why = std::get_if<const char*>(&place)) return failed(join({py::str(*why), file_path}));
  const Place& found = std::get<Place>(place);

  OpenedSource source;
  {
    bridge::ReleaseGil released;
    source = open_source(found.folder, found.relative);
  }
  switch (source.refusal) {
    case SourceRefusal::none: break;
    case SourceRefusal::missing: return failed(join({py::str(kMissing), file_path}));
    case SourceRefusal::not_a_file: return failed(join({py::str(kNotAFile), file_path}));
    case SourceRefusal::outside: return failed(join({py::str(kNotAllowed), file_path}));
    case SourceRefusal::failed:
      s.logger.error("File storage failed: " + source.error);
      return failed(text(source.error));
  }

  try {
    return stored_record(path, found, source, description);
  } catch (const std::exception&) {
    const bridge::ErrorInfo e = bridge::current_error();
    s.logger.error("File storage failed: " + e.text);
    return failed(text(e.text));
  }
}

}  // namespace corvane::parcelgate::binding
