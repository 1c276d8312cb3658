// aiskills.pagecast: "pdf-create" (content blocks or Markdown, palettes, cover page,
// Chinese fonts) and "pdf-read". This file holds the module's load, its tables and
// the declarations; the bodies are in create_skill.cpp and read_skill.cpp.

#include <algorithm>

#include "bridge/callable.hpp"
#include "bridge/logger.hpp"
#include "pagecast/python/binding.hpp"
#include "pagecast/palettes.hpp"

namespace corvane::pagecast::binding {

std::optional<std::string> text_of(py::handle value) {
  if (!PyUnicode_Check(value.ptr())) return std::nullopt;
  return bridge::utf8_of(value);
}

std::string no_attribute(py::handle value, const char* method) {
  return std::string("'") + Py_TYPE(value.ptr())->tp_name + "' object has no attribute '" + method + "'";
}

}  // namespace corvane::pagecast::binding

namespace {

namespace bridge = corvane::bridge;
namespace binding = corvane::pagecast::binding;

constexpr const char* kCreateDoc =
    "Generate PDF Document \xE2\x80\x94 Supports cover page\xE3\x80\x81title\xE3\x80\x81segmentFall\xE3\x80\x81List\xE3\x80\x81Table\xE3\x80\x81Image\n\n"
    "    content For JSON Array\xEF\xBC\x8C" "every ElementGenerationTableMon contentblock:\n"
    "    - {\"type\": \"h1\", \"text\": \"title\"}        \xE2\x80\x94 Monlevel heading\n"
    "    - {\"type\": \"h2\", \"text\": \"title\"}        \xE2\x80\x94 2ndlevel heading\n"
    "    - {\"type\": \"h3\", \"text\": \"title\"}        \xE2\x80\x94 3rdlevel heading\n"
    "    - {\"type\": \"body\", \"text\": \"Body\"}      \xE2\x80\x94 BodysegmentFall\n"
    "    - {\"type\": \"bullet\", \"items\": [\"a\",\"b\"]} \xE2\x80\x94 unorderedList\n"
    "    - {\"type\": \"numbered\", \"items\": [\"a\",\"b\"]} \xE2\x80\x94 hasSequenceList\n"
    "    - {\"type\": \"table\", \"headers\": [\"A\",\"B\"], \"rows\": [[\"1\",\"2\"]]}  \xE2\x80\x94 Table\n"
    "    - {\"type\": \"image\", \"path\": \"/path/to/img.png\", \"width\": 400}  \xE2\x80\x94 Image\n"
    "    - {\"type\": \"divider\"}                   \xE2\x80\x94 Divider\n"
    "    - {\"type\": \"pagebreak\"}                 \xE2\x80\x94 Paginate\n"
    "    - {\"type\": \"spacer\", \"height\": 20}     \xE2\x80\x94 blank\n"
    "    - {\"type\": \"callout\", \"text\": \"Hint\", \"style\": \"info\"} \xE2\x80\x94 Hintframe\n"
    "    ";

constexpr const char* kCreateDescription =
    "Generate PDF Document\xE3\x80\x82Supports cover page\xE3\x80\x81Multi-level headings\xE3\x80\x81segmentFall\xE3\x80\x81"
    "List\xE3\x80\x81Table\xE3\x80\x81Image\xE3\x80\x81Hintframeetc.\xE3\x80\x82"
    "content Supports JSON ArrayFormator Markdown/Plain textFormat\xEF\xBC\x88" "autoRecognitionTransform\xEF\xBC\x89\xE3\x80\x82"
    "JSON Format: everyItem {type, text/items/headers/rows/path...}\xEF\xBC\x8C"
    "type Optional: h1/h2/h3/body/bullet/numbered/table/image/divider/pagebreak/spacer/callout\xE3\x80\x82"
    "Markdown Format: directly passin LLM Output's Markdown Text\xEF\xBC\x8C" "autoParsingFor PDF block\xE3\x80\x82"
    "palette Optional: report/proposal/academic/minimal/dark/warm\xE3\x80\x82";

constexpr const char* kContentDescription =
    "PDF content\xEF\xBC\x9AJSON ArrayFormator Markdown/Plain text\xEF\xBC\x88" "autoRecognition\xEF\xBC\x89\xE3\x80\x82"
    "JSON Example: [{\"type\":\"h1\",\"text\":\"title\"},{\"type\":\"body\",\"text\":\"Body\"}]\xE3\x80\x82"
    "Markdown Example: # title\\nBodysegmentFall\\n- ListItem";

bridge::ParamSpec param(const char* name, const char* type, const char* description, bool required,
                        std::optional<py::object> default_value = std::nullopt,
                        std::optional<std::vector<std::string>> choices = std::nullopt) {
  return {name, type, description, required, std::move(default_value), std::move(choices)};
}


py::dict palettes_table() {
  py::dict table;
  for (const auto& p : corvane::pagecast::palettes()) {
    py::dict roles;
    roles["primary"] = p.primary;
    roles["secondary"] = p.secondary;
    roles["accent"] = p.accent;
    roles["text"] = p.text;
    roles["muted"] = p.muted;
    table[p.name] = roles;
  }
  return table;
}

}  // namespace

PYBIND11_MODULE(pagecast, m) {
  m.doc() = "PDF skills: create styled PDF documents from content blocks or Markdown, read PDF text";
  // The host's modules are needed unguarded: without them the module does not load.
  bridge::HostSkillTypes host = bridge::HostSkillTypes::import();
  m.attr("get_agent_userfiles_dir") =
      py::module_::import("aiskills.agent_workspace").attr("get_agent_userfiles_dir");
  auto& state = bridge::ModuleState<binding::State>::create(
      bridge::SkillModule{m, bridge::Logger::get("corvane.pagecast"), std::move(host)});
  m.attr("logger") = state.logger.object();
  m.attr("PALETTES") = palettes_table();
  m.attr("_markdown_to_blocks") = bridge::make_function({
      "_markdown_to_blocks",
      "_markdown_to_blocks",
      bridge::Signature::of({"text"}),
      [](bridge::Call& call) { return binding::markdown_to_blocks(call.arg(0)); },
      "Markdown or plain text as a list of content blocks",
  });

  const auto empty = [] { return py::str(""); };
  bridge::SkillSpec create;
  create.class_name = "PDFCreateSkill";
  create.doc = kCreateDoc;
  create.name = "pdf-create";
  create.description = kCreateDescription;
  create.category = "pdf";
  create.dangerous = true;
  create.parameters = {
      param("content", "string", kContentDescription, true),
      param("output_path", "string", "Output PDF File path (if /tmp/report.pdf)", true),
      param("title", "string", "Document title (ForCover)", false, empty()),
      param("subtitle", "string", "Subtitle (ForCover)", false, empty()),
      param("author", "string", "Author", false, empty()),
      param("palette", "string", "Color scheme", false, py::str("report"),
            std::vector<std::string>{"report", "proposal", "academic", "minimal", "dark", "warm"}),
      param("cover", "boolean", "iswhetherGeneratesCover", false, py::bool_(true)),
      param("page_size", "string", "PageSize", false, py::str("A4"), std::vector<std::string>{"A4", "Letter"}),
  };
  create.execute = &binding::create_pdf;
  create.execute_signature = bridge::Signature::keywords_after({{"content", empty()},
                                             {"output_path", empty()},
                                             {"title", empty()},
                                             {"subtitle", empty()},
                                             {"author", empty()},
                                             {"palette", py::str("report")},
                                             {"cover", py::bool_(true)},
                                             {"page_size", py::str("A4")}});
  bridge::define_skill(m, state.host, create);

  bridge::SkillSpec read;
  read.class_name = "PDFReadSkill";
  read.doc = "Read PDF File content\xEF\xBC\x8C" "ExtractText";
  read.name = "pdf-read";
  read.description = "Read PDF File\xEF\xBC\x8C" "Extract text content\xE3\x80\x82" "SupportsExtractSpecifypage numberRange\xE3\x80\x82";
  read.category = "pdf";
  read.parameters = {
      param("path", "string", "PDF File path", true),
      param("page_start", "integer", "Start page (from1Start)", false, py::int_(1)),
      param("page_end", "integer", "Endpage (0=All)", false, py::int_(0)),
      param("max_chars", "integer", "Maximum characters", false, py::int_(50000)),
  };
  read.execute = &binding::read_pdf;
  read.execute_signature = bridge::Signature::keywords_after(
      {{"path", empty()}, {"page_start", py::int_(1)}, {"page_end", py::int_(0)}, {"max_chars", py::int_(50000)}});
  bridge::define_skill(m, state.host, read);
}
