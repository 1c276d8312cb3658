#pragma once
// What the document skills' bindings share at the Python edge: parameter values read
// the way the skills' callers expect, the text form with the interpreter's own repr,
// the output file of a create skill and the input file of a read skill.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "bridge/loop_channel.hpp"
#include "bridge/python.hpp"
#include "docblocks/json_reader.hpp"
#include "docblocks/values.hpp"

namespace corvane::docblocks::binding {

// Texts inside printed lists and maps quoted by the interpreter's repr().
class InterpreterTextForm final : public TextForm {
 public:
  std::string quoted(std::string_view text) const override;
};

// The same text form for a step off the loop: ASCII texts are quoted here, others
// by the interpreter's repr() on the loop, which the step waits for (the base
// table's guess when the loop cannot answer). Made on the loop.
class LoopTextForm final : public TextForm {
 public:
  LoopTextForm();
  std::string quoted(std::string_view text) const override;

 private:
  std::weak_ptr<bridge::LoopChannel> channel_;
};

// A str as UTF-8; lone surrogates (which no document can hold) pass as bytes that the
// writers then drop, rather than failing the call.
std::string utf8_text(py::handle text);

// A value the host decoded itself (dicts, lists, tuples, texts, numbers of any size,
// booleans, None) as JSON. Raises TypeError for anything else.
Json json_of(py::handle value);

// A keyword's value, or `fallback` when the call left it out.
py::object keyword(const py::dict& kwargs, const char* name, py::object fallback);

// The document's path: a non-blank `output_path` resolved, else a name of its own in
// the folder `userfiles_dir(agent_path)` answers (prefix, Unix seconds, extension); the
// parent folder made. Raises (OSError texts, or the host's own error) for the caller's
// generation failure. A default name is held by an empty file until the document
// lands; dropped unsaved, the file goes again.
class OutputFile {
 public:
  static OutputFile choose(py::handle output_path, py::handle agent_path, py::handle userfiles_dir,
                           std::string_view prefix, std::string_view extension);
  OutputFile(OutputFile&& other) noexcept
      : path_(std::move(other.path_)), reserved_(other.reserved_), saved_(std::exchange(other.saved_, true)) {}
  OutputFile& operator=(OutputFile&&) = delete;
  ~OutputFile();

  const std::string& path() const { return path_; }  // the file system's bytes
  // Writes the document beside its path and moves it into place.
  void save(std::string_view bytes);

 private:
  OutputFile() = default;
  std::string path_;
  bool reserved_ = false;
  bool saved_ = false;
};

// The file a read skill opens: `path` expanded and resolved, and whether anything is
// there. `error` is set instead when the path cannot be resolved or tested.
struct InputFile {
  std::string resolved;  // the file system's bytes
  bool exists = false;
  std::optional<std::string> error;
};
InputFile input_file(py::handle path);

// `max_chars` as the readers' cut takes it: an integer (clamped to 64 bits), or a
// float, which only works while no cut is needed.
struct CharLimit {
  std::int64_t cut = INT64_MAX;
  std::optional<double> real;        // a float limit: compare, never slice
  std::optional<std::string> error;  // the interpreter's TypeError for a text, None, ...
};
CharLimit char_limit(py::handle max_chars);

// The read skill's answer for a float limit: the whole text when it fits, else the
// interpreter's slicing error.
std::optional<std::string> float_limit_error(const CharLimit& limit, std::uint64_t total_chars);

}  // namespace corvane::docblocks::binding
