// aiskills.slidecraft: "ppt-create" writes a themed 16:9 deck from slide descriptions,
// "ppt-read" answers a deck's text. The module also offers its THEMES table and
// _hex_to_rgb.

#include <filesystem>
#include <memory>

#include "bridge/callable.hpp"
#include "bridge/convert.hpp"
#include "bridge/errors.hpp"
#include "bridge/cache.hpp"
#include "bridge/module_state.hpp"
#include "bridge/numbers.hpp"
#include "bridge/off_loop.hpp"
#include "bridge/skill.hpp"
#include "bridge/text.hpp"
#include "common/clock.hpp"
#include "common/utf8.hpp"
#include "docblocks/python/binding.hpp"
#include "ooxml/limits.hpp"
#include "slidecraft/deck.hpp"
#include "slidecraft/reader.hpp"
#include "slidecraft/themes.hpp"

namespace {

namespace bridge = corvane::bridge;
namespace param = corvane::bridge::param;
namespace db = corvane::docblocks;
namespace dbb = corvane::docblocks::binding;
namespace sc = corvane::slidecraft;

struct State {
  py::module_ module;
  bridge::HostSkillTypes host;
};
using Module = bridge::ModuleState<State>;

constexpr const char* kModuleDoc =
    "PPT skill module\n\n"
    "Generates PowerPoint presentations: cover, table of contents, section, content and\n"
    "summary slides in several colour schemes, and reads the text of existing decks.";

constexpr const char* kCreateDoc =
    "Generates PowerPoint Presentation\n\n"
    "    slides examples:\n"
    "    {\"type\": \"cover\", \"title\": \"Title\", \"subtitle\": \"Subtitle\", \"author\": \"Author\"}\n"
    "    {\"type\": \"toc\", \"title\": \"Directory\", \"items\": [\"Part 1\", \"Part 2\"]}\n"
    "    {\"type\": \"section\", \"title\": \"Part 1\"}\n"
    "    {\"type\": \"content\", \"title\": \"Title\", \"body\": [\"Point 1\", \"Point 2\"]}\n"
    "    {\"type\": \"content\", \"title\": \"Title\", \"table\": {\"headers\": [\"A\", \"B\"], \"rows\": [[\"1\", \"2\"]]}}\n"
    "    {\"type\": \"content\", \"title\": \"Title\", \"image\": {\"path\": \"/path/to/img.png\", \"caption\": \"Caption\"}}\n"
    "    {\"type\": \"summary\", \"title\": \"Summary\", \"points\": [\"Point 1\", \"Point 2\"]}\n"
    "    ";

py::object failure(const std::string& error) { return Module::get().host.fail(error); }

// What the font parameter names: a text as it is, None the template's own typeface,
// anything else its text form.
std::string font_of(py::handle font, const db::TextForm& form) {
  if (PyUnicode_Check(font.ptr())) return dbb::utf8_text(font);
  if (font.is_none()) return "";
  return form.of(dbb::json_of(font));
}

bridge::Coro create(py::object self, py::dict kwargs) {
  const State& state = Module::get();
  const py::object agent_path = dbb::keyword(kwargs, "_agent_path", py::str(""));
  const py::object slides = kwargs["slides"];
  const py::object theme = kwargs["theme"];
  const dbb::InterpreterTextForm form;
  // Decoding, the slide list and the deck grow with the request: they run off the
  // loop, quoting through the interpreter there.
  auto off_form = std::make_shared<const dbb::LoopTextForm>();

  db::Json value;
  if (PyUnicode_Check(slides.ptr())) {
    auto parse = bridge::off_loop([text = dbb::utf8_text(slides)] { return db::read_json(text); });
    db::JsonRead read = co_await parse;
    if (!read.ok()) co_return failure("slides JSON Parse failed: " + read.error->message);
    value = std::move(read.value);
  }

  std::optional<bridge::ErrorInfo> error;
  try {
    if (!PyUnicode_Check(slides.ptr())) value = dbb::json_of(slides);
    auto listing = bridge::off_loop([value = std::move(value), off_form]() mutable {
      return std::make_shared<const db::Json>(sc::slide_list(std::move(value), *off_form));
    });
    const std::shared_ptr<const db::Json> list = co_await listing;
    auto file = std::make_shared<dbb::OutputFile>(dbb::OutputFile::choose(
        kwargs["output_path"], agent_path, state.module.attr("get_agent_userfiles_dir"), "ppt_", ".pptx"));
    sc::DeckOptions options;
    options.theme = PyUnicode_Check(theme.ptr()) ? dbb::utf8_text(theme) : std::string();
    options.font = font_of(kwargs["font"], form);
    options.now_unix = static_cast<std::int64_t>(corvane::wall_seconds());
    auto building =
        bridge::off_loop([list, options, file, off_form] { file->save(sc::build_deck(*list, options, *off_form)); });
    co_await building;

    const py::str path = bridge::os_text(file->path());
    py::dict data;
    data["path"] = path;
    data["slides"] = py::int_(list->size());
    data["theme"] = theme;
    py::list files;
    files.append(path);
    const py::str message =
        bridge::join({py::str("PPT generated: "), path, py::str(" ("), py::int_(list->size()), py::str(" slides)")});
    co_return state.host.result({.success = true, .message = message, .data = data, .files = files});
  } catch (const std::exception&) {
    error = bridge::current_error();
  }
  co_return failure("PPT Generation failed: " + error->text);
}

void install_create(py::module_& m) {
  std::vector<std::string> theme_names;
  for (const sc::Theme& theme : sc::kThemes) theme_names.emplace_back(theme.name);
  bridge::define_skill(
      m, {.class_name = "PPTCreateSkill",
          .doc = kCreateDoc,
          .name = "ppt-create",
          .description = "Generates PowerPoint (PPTX) Presentation。Supports cover page、Directory、Section、content、"
                         "Table、Image、Summary and other slide types。slides is a JSON array, each item: {type, "
                         "title, body/items/points...}theme Optional: professional/modern/nature/warm/dark/minimal。",
          .category = "doc",
          .params =
              {param::text("slides", "Slides JSON array。type: cover/toc/section/content/summary").execute_default(""),
               param::text("output_path", "Output PPTX File path").execute_default(""),
               param::text("theme", "Color theme").optional("professional").choices(std::move(theme_names)),
               param::text("font", "Chinese font").optional("SimHei")},
          .flags = bridge::SkillFlags::dangerous,
          .execute = &create});
}

bridge::Coro read(py::object self, py::dict kwargs) {
  const State& state = Module::get();
  const py::object path = kwargs["path"];
  const dbb::InputFile input = dbb::input_file(path);
  if (input.error) co_return failure("PPT Read failed: " + *input.error);
  if (!input.exists) co_return failure(bridge::join({py::str("File does not exist: "), path}));
  const dbb::CharLimit limit = dbb::char_limit(kwargs["max_chars"]);

  std::optional<bridge::ErrorInfo> error;
  try {
    if (limit.error) throw py::type_error(*limit.error);
    auto reading = bridge::off_loop([path = input.resolved, cut = limit.cut] { return sc::read_deck_file(path, cut); });
    const sc::DeckText deck = co_await reading;
    if (const auto slicing = dbb::float_limit_error(limit, corvane::utf8::length(deck.output)))
      throw py::type_error(*slicing);
    const py::str name = bridge::os_text(std::filesystem::path(input.resolved).filename().string());
    py::dict data;
    data["path"] = bridge::os_text(input.resolved);
    data["slides"] = py::int_(deck.slides);
    const py::str message =
        bridge::join({py::str("PPT read: "), name, py::str(" ("), py::int_(deck.slides), py::str(" slides)")});
    co_return state.host.result(
        {.success = true, .message = message, .data = data, .output = bridge::text(deck.output)});
  } catch (const std::exception&) {
    error = bridge::current_error();
  }
  co_return failure("PPT Read failed: " + error->text);
}

void install_read(py::module_& m) {
  bridge::define_skill(m, {.class_name = "PPTReadSkill",
                           .doc = "Read PowerPoint file content",
                           .name = "ppt-read",
                           .description = "Read PowerPoint (PPTX) file，Extract text content。",
                           .category = "doc",
                           .params = {param::text("path", "PPTX File path").execute_default(""),
                                      param::integer("max_chars", "Maximum characters").optional(30000)},
                           .execute = &read});
}

// python-pptx's colour of a hex text, here the (red, green, blue) triple; parsed by the
// interpreter's int() so that odd texts fail (or pass) exactly as there.
py::object hex_to_rgb(bridge::Call& call) {
  const py::object digits = py::reinterpret_borrow<py::object>(call.arg(0)).attr("lstrip")("#");
  const py::object& to_int = bridge::py_cache().builtin_int;
  py::tuple rgb(3);
  for (int i = 0; i < 3; ++i) {
    const py::object part = digits[py::slice(2 * i, 2 * i + 2, 1)];
    const py::int_ value = to_int(part, 16);
    if (!bridge::index_within(value, 0, 255)) throw py::value_error("RGBColor() takes three integer values 0-255");
    rgb[i] = value;
  }
  return rgb;
}

py::dict themes_table() {
  py::dict themes;
  for (const sc::Theme& theme : sc::kThemes) {
    py::dict roles;
    for (std::size_t i = 0; i < sc::kRoleNames.size(); ++i) roles[sc::kRoleNames[i]] = py::str(theme.colours[i]);
    themes[theme.name] = roles;
  }
  return themes;
}

}  // namespace

PYBIND11_MODULE(slidecraft, m) {
  m.doc() = kModuleDoc;
  // Without the host's modules there are no skills: the import fails, as it should.
  Module::create(State{m, bridge::HostSkillTypes::import()});
  m.attr("get_agent_userfiles_dir") = py::module_::import("aiskills.agent_workspace").attr("get_agent_userfiles_dir");
  m.attr("THEMES") = themes_table();
  m.attr("_hex_to_rgb") = bridge::make_function(
      {"_hex_to_rgb", "_hex_to_rgb", bridge::Signature::of({"hex_str"}), hex_to_rgb, "Hex colour text to RGB."});

  install_create(m);
  install_read(m);
}
