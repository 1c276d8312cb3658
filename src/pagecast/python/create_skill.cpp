// "pdf-create": the content decoded (or converted from Markdown) off the loop, the
// parameters read on it, then the document prepared and written off the loop, its
// font discovery's log lines handed to the module logger afterwards.

#include <cmath>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "bridge/off_loop.hpp"
#include "bridge/skill.hpp"
#include "common/clock.hpp"
#include "common/utf8.hpp"
#include "docblocks/python/binding.hpp"
#include "docblocks/content.hpp"
#include "docblocks/markdown.hpp"
#include "pagecast/python/binding.hpp"
#include "pagecast/create.hpp"

namespace corvane::pagecast::binding {
namespace {

namespace param = bridge::param;

constexpr const char* kCreateDoc =
    "Generate PDF Document \xE2\x80\x94 Supports cover page\xE3\x80\x81title\xE3\x80\x81segmentFall\xE3\x80\x81List\xE3\x80\x81Table\xE3\x80\x81Image\n\n"
    "    content For JSON Array\xEF\xBC\x8C"
    "every ElementGenerationTableMon contentblock:\n"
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
    "content Supports JSON ArrayFormator Markdown/Plain textFormat\xEF\xBC\x88"
    "autoRecognitionTransform\xEF\xBC\x89\xE3\x80\x82"
    "JSON Format: everyItem {type, text/items/headers/rows/path...}\xEF\xBC\x8C"
    "type Optional: h1/h2/h3/body/bullet/numbered/table/image/divider/pagebreak/spacer/callout\xE3\x80\x82"
    "Markdown Format: directly passin LLM Output's Markdown Text\xEF\xBC\x8C"
    "autoParsingFor PDF block\xE3\x80\x82"
    "palette Optional: report/proposal/academic/minimal/dark/warm\xE3\x80\x82";

constexpr const char* kContentDescription =
    "PDF content\xEF\xBC\x9AJSON ArrayFormator Markdown/Plain text\xEF\xBC\x88"
    "autoRecognition\xEF\xBC\x89\xE3\x80\x82"
    "JSON Example: [{\"type\":\"h1\",\"text\":\"title\"},{\"type\":\"body\",\"text\":\"Body\"}]\xE3\x80\x82"
    "Markdown Example: # title\\nBodysegmentFall\\n- ListItem";


// Font discovery's lines, kept off the loop and logged on it afterwards.
class KeptLog final : public fonts::Log {
 public:
  void debug(const std::string& t) override { lines.push_back({false, t}); }
  void warning(const std::string& t) override { lines.push_back({true, t}); }
  void replay() const {
    for (const auto& [warning, text] : lines) {
      if (warning) {
        state().logger.warning(text);
      } else {
        state().logger.debug(text);
      }
    }
  }
  std::vector<std::pair<bool, std::string>> lines;
};

// What the writing step answers: the file, or why it failed, and the log lines.
struct Written {
  std::string path;
  std::optional<std::string> failure;
  KeptLog log;
};

// The block list of a content that is not text (a value the host already decoded):
// a list as it is, anything else one body block of its text form.
docblocks::Json host_blocks(py::handle content) {
  if (!PyList_Check(content.ptr())) {
    docblocks::Json body = docblocks::Json::object();
    body["type"] = "body";
    body["text"] = bridge::py_str(content);
    return docblocks::Json::array({std::move(body)});
  }
  docblocks::Json list = docblocks::Json::array();
  for (py::handle entry : py::reinterpret_borrow<py::list>(content)) {
    // Entries that are not maps are skipped by the writer; only their count matters.
    list.push_back(PyDict_Check(entry.ptr()) ? bridge::to_json(entry) : docblocks::Json());
  }
  return list;
}

py::object failed(const std::string& prefix, const std::string& why) { return state().host.fail(prefix + why); }

// A text parameter the document uses as a text: other values as their text form.
std::string shown_text(py::handle value) {
  if (auto t = text_of(value)) return *t;
  return bridge::py_str(value);
}

// The block list of a content the host already decoded, or the failure of the call.
py::object host_content(py::handle content, CreateJob& job) {
  try {
    job.blocks = host_blocks(content);
  } catch (const std::exception&) {
    return failed("content JSON Parse failed: ", bridge::current_error().text);
  }
  return py::none();
}

// The parameters after the content, read in the order the skill reads them; the
// failure of the call, or None.
py::object read_parameters(const py::dict& kwargs, CreateJob& job) {
  try {
    py::object agent = kwargs.contains("_agent_path") ? py::object(kwargs["_agent_path"]) : py::str("");
    py::handle output_path = kwargs["output_path"];
    auto path = text_of(output_path);
    if (!path) throw py::type_error(no_attribute(output_path, "strip"));
    job.output_path = *path;
    if (utf8::trim(job.output_path).empty()) {
      py::object folder = state().module.attr("get_agent_userfiles_dir")(agent);
      job.default_folder = bridge::os_bytes(py::reinterpret_steal<py::object>(PyOS_FSPath(folder.ptr())));
      job.now_seconds = static_cast<std::int64_t>(std::floor(wall_seconds()));
    }
    py::handle page_size = kwargs["page_size"];
    auto size = text_of(page_size);
    if (!size) throw py::type_error(no_attribute(page_size, "upper"));
    job.page_size = *size;
    job.palette = text_of(kwargs["palette"]).value_or("");
    job.cover = bridge::truthy(kwargs["cover"]);
    for (auto [key, field] : {std::pair{"title", &job.title}, {"subtitle", &job.subtitle}, {"author", &job.author}}) {
      py::handle v = kwargs[key];
      *field = bridge::truthy(v) ? shown_text(v) : std::string();
    }
  } catch (const std::exception&) {
    return failed("PDF Generation failed: ", bridge::current_error().text);
  }
  return py::none();
}

// Off the loop: the document prepared and written.
Written write(const CreateJob& job, const docblocks::TextForm& form) {
  Written out;
  try {
    Prepared prepared = prepare_document(job, out.log, form);
    write_document(prepared);
    out.path = prepared.path();
  } catch (const std::exception& e) {
    out.failure = e.what();
  }
  return out;
}

py::object answer(const Written& w, std::size_t block_count) {
  w.log.replay();
  if (w.failure) return failed("PDF Generation failed: ", *w.failure);
  py::str written = bridge::os_text(w.path);
  py::dict data;
  data["path"] = written;
  data["pages"] = "?";
  data["blocks"] = py::int_(block_count);
  py::list files;
  files.append(written);
  return state().host.result({.success = true,
                              .message = bridge::join({py::str("PDF DocumentalreadyGenerates: "), written}),
                              .data = data,
                              .files = files});
}

}  // namespace

bridge::Coro create_pdf(py::object self, py::dict kwargs) {
  // The text form quotes through the interpreter, which the steps ask on the loop.
  auto form = std::make_shared<const docblocks::binding::LoopTextForm>();
  auto job = std::make_shared<CreateJob>();
  py::handle content = kwargs["content"];
  if (auto text = text_of(content)) {
    auto parse = bridge::off_loop([text = std::move(*text), form] {
      try {
        return docblocks::read_content(text, {}, *form);
      } catch (const std::exception& e) {
        return docblocks::Content{.blocks = {}, .error = e.what()};
      }
    });
    docblocks::Content c = co_await parse;
    if (c.error) co_return failed("content JSON Parse failed: ", *c.error);
    job->blocks = std::move(c.blocks);
  } else {
    py::object failure = host_content(content, *job);
    if (!failure.is_none()) co_return failure;
  }
  const std::size_t block_count = job->blocks.size();
  py::object failure = read_parameters(kwargs, *job);
  if (!failure.is_none()) co_return failure;
  auto writing = bridge::off_loop([job, form] { return write(*job, *form); });
  const Written w = co_await writing;
  co_return answer(w, block_count);
}

void install_create(py::module_& m) {
  bridge::define_skill(
      m, {.class_name = "PDFCreateSkill",
          .doc = kCreateDoc,
          .name = "pdf-create",
          .description = kCreateDescription,
          .category = "pdf",
          .params = {param::text("content", kContentDescription).execute_default(""),
                     param::text("output_path", "Output PDF File path (if /tmp/report.pdf)").execute_default(""),
                     param::text("title", "Document title (ForCover)").optional(""),
                     param::text("subtitle", "Subtitle (ForCover)").optional(""),
                     param::text("author", "Author").optional(""),
                     param::text("palette", "Color scheme")
                         .optional("report")
                         .choices({"report", "proposal", "academic", "minimal", "dark", "warm"}),
                     param::boolean("cover", "iswhetherGeneratesCover").optional(true),
                     param::text("page_size", "PageSize").optional("A4").choices({"A4", "Letter"})},
          .flags = bridge::SkillFlags::dangerous,
          .execute = &create_pdf});
}

py::object markdown_to_blocks(py::handle text) {
  auto t = text_of(text);
  if (!t) throw py::attribute_error(no_attribute(text, "split"));
  return bridge::from_json(docblocks::markdown_to_blocks(*t));
}

}  // namespace corvane::pagecast::binding
