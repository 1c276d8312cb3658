// aiskills.inkfold: "docx-create" writes a Word document from content blocks,
// "docx-read" answers a document's text.

#include <filesystem>
#include <memory>

#include "bridge/callable.hpp"
#include "bridge/convert.hpp"
#include "bridge/errors.hpp"
#include "bridge/module_state.hpp"
#include "bridge/off_loop.hpp"
#include "bridge/skill.hpp"
#include "bridge/text.hpp"
#include "common/clock.hpp"
#include "common/utf8.hpp"
#include "docblocks/python/binding.hpp"
#include "docblocks/content.hpp"
#include "inkfold/reader.hpp"
#include "inkfold/writer.hpp"

namespace {

namespace bridge = corvane::bridge;
namespace param = corvane::bridge::param;
namespace db = corvane::docblocks;
namespace dbb = corvane::docblocks::binding;
namespace ink = corvane::inkfold;

struct State {
  py::module_ module;
  bridge::HostSkillTypes host;
};
using Module = bridge::ModuleState<State>;

py::object failure(const std::string& error) { return Module::get().host.fail(error); }

// A property or font given as something other than text: its text form; None is no
// value at all.
std::string text_or_form(py::handle value, const db::TextForm& form) {
  if (PyUnicode_Check(value.ptr())) return dbb::utf8_text(value);
  if (!bridge::truthy(value)) return "";
  return form.of(dbb::json_of(value));
}

bridge::Coro create(py::object self, py::dict kwargs) {
  const State& state = Module::get();
  const py::object agent_path = dbb::keyword(kwargs, "_agent_path", py::str(""));
  const py::object content = kwargs["content"];
  const dbb::InterpreterTextForm form;
  // Decoding and the document grow with the request: they run off the loop, quoting
  // through the interpreter there.
  auto off_form = std::make_shared<const dbb::LoopTextForm>();

  auto blocks = std::make_shared<db::Json>();
  if (PyUnicode_Check(content.ptr())) {
    // Prose is no content here (this skill reads no Markdown), and neither is text
    // that merely begins like a number or a word of JSON.
    auto parse = bridge::off_loop([text = dbb::utf8_text(content), off_form] {
      const db::ContentRules rules{db::Prose::kRefused, true};
      return db::read_content(text, rules, *off_form);
    });
    db::Content read = co_await parse;
    if (read.error) co_return failure("content JSON Parse failed: " + *read.error);
    *blocks = std::move(read.blocks);
  }

  std::optional<bridge::ErrorInfo> error;
  try {
    if (!PyUnicode_Check(content.ptr())) *blocks = db::as_block_list(dbb::json_of(content), form);
    auto file = std::make_shared<dbb::OutputFile>(dbb::OutputFile::choose(
        kwargs["output_path"], agent_path, state.module.attr("get_agent_userfiles_dir"), "doc_", ".docx"));
    ink::DocumentOptions options;
    options.title = text_or_form(kwargs["title"], form);
    options.author = text_or_form(kwargs["author"], form);
    options.font = text_or_form(kwargs["font"], form);
    options.now_unix = static_cast<std::int64_t>(corvane::wall_seconds());
    std::shared_ptr<const db::Json> done = blocks;
    auto building = bridge::off_loop(
        [done, options, file, off_form] { file->save(ink::build_document(*done, options, *off_form)); });
    co_await building;

    const py::str path = bridge::os_text(file->path());
    py::dict data;
    data["path"] = path;
    data["blocks"] = py::int_(blocks->size());
    py::list files;
    files.append(path);
    co_return state.host.result({.success = true,
                                 .message = bridge::join({py::str("Word document generated: "), path}),
                                 .data = data,
                                 .files = files});
  } catch (const std::exception&) {
    error = bridge::current_error();
  }
  co_return failure("DOCX Generation failed: " + error->text);
}

void install_create(py::module_& m) {
  bridge::define_skill(
      m, {.class_name = "DOCXCreateSkill",
          .doc = "Generate Word document",
          .name = "docx-create",
          .description = "Generates Word (DOCX) Document。Supports multi-level headings, paragraphs, lists, tables, "
                         "images, etc.。content is a JSON array, each item: {type, text/items/headers/rows/path...}"
                         "type Optional: h1/h2/h3/body/bullet/numbered/table/image/pagebreak/spacer。",
          .category = "doc",
          .params = {param::text("content",
                                 "Content blocks JSON array。Example: [{\"type\":\"h1\",\"text\":\"Report\"},"
                                 "{\"type\":\"body\",\"text\":\"Body\"}]")
                         .execute_default(""),
                     param::text("output_path", "Output DOCX File path").execute_default(""),
                     param::text("title", "Document title").optional(""), param::text("author", "Author").optional(""),
                     param::text("font", "Chinese font").optional("SimHei")},
          .flags = bridge::SkillFlags::dangerous,
          .execute = &create});
}

bridge::Coro read(py::object self, py::dict kwargs) {
  const State& state = Module::get();
  const py::object path = kwargs["path"];
  const dbb::InputFile input = dbb::input_file(path);
  if (input.error) co_return failure("DOCX Read failed: " + *input.error);
  if (!input.exists) co_return failure(bridge::join({py::str("File does not exist: "), path}));
  const dbb::CharLimit limit = dbb::char_limit(kwargs["max_chars"]);

  std::optional<bridge::ErrorInfo> error;
  try {
    if (limit.error) throw py::type_error(*limit.error);
    auto reading =
        bridge::off_loop([path = input.resolved, cut = limit.cut] { return ink::read_document_file(path, cut); });
    const ink::DocumentText document = co_await reading;
    if (const auto slicing = dbb::float_limit_error(limit, corvane::utf8::length(document.output))) {
      throw py::type_error(*slicing);
    }
    py::dict data;
    data["path"] = bridge::os_text(input.resolved);
    data["paragraphs"] = py::int_(document.paragraphs);
    data["tables"] = py::int_(document.tables);
    const py::str name = bridge::os_text(std::filesystem::path(input.resolved).filename().string());
    co_return state.host.result({.success = true,
                                 .message = bridge::join({py::str("Word document read: "), name}),
                                 .data = data,
                                 .output = bridge::text(document.output)});
  } catch (const std::exception&) {
    error = bridge::current_error();
  }
  co_return failure("DOCX Read failed: " + error->text);
}

void install_read(py::module_& m) {
  bridge::define_skill(m,
                       {.class_name = "DOCXReadSkill",
                        .doc = "Read Word document content",
                        .name = "docx-read",
                        .description = "Read Word (DOCX) file，Extract text content. Supports extracting table data。",
                        .category = "doc",
                        .params = {param::text("path", "DOCX File path").execute_default(""),
                                   param::integer("max_chars", "Maximum characters").optional(50000)},
                        .execute = &read});
}

}  // namespace

PYBIND11_MODULE(inkfold, m) {
  m.doc() = "Word document skill module\n\nWrites Word documents from content blocks and reads their text.";
  // Without the host's modules there are no skills: the import fails, as it should.
  Module::create(State{m, bridge::HostSkillTypes::import()});
  m.attr("get_agent_userfiles_dir") = py::module_::import("aiskills.agent_workspace").attr("get_agent_userfiles_dir");

  install_create(m);
  install_read(m);
}
