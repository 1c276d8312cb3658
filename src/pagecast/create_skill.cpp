// "pdf-create": the content decoded (or converted from Markdown), then the document
// prepared with the host's logger and text forms at hand, and written with the
// interpreter released.

#include <cmath>

#include "common/clock.hpp"
#include "common/utf8.hpp"
#include "docblocks/content.hpp"
#include "docblocks/markdown.hpp"
#include "pagecast/binding.hpp"
#include "pagecast/create.hpp"

namespace corvane::pagecast::binding {
namespace {

// Font discovery's lines go to the module logger.
class HostLog final : public fonts::Log {
 public:
  void debug(const std::string& t) override { state().logger.debug(t); }
  void warning(const std::string& t) override { state().logger.warning(t); }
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

py::object failed(const std::string& prefix, const std::string& why) {
  return state().host.fail(prefix + why);
}

// A text parameter the document uses as a text: other values as their text form.
std::string shown_text(py::handle value) {
  if (auto t = text_of(value)) return *t;
  return bridge::py_str(value);
}

py::object create(py::dict kwargs) {
  const HostTextForm form;
  py::object agent = kwargs.contains("_agent_path") ? py::object(kwargs["_agent_path"]) : py::str("");

  CreateJob job;
  py::handle content = kwargs["content"];
  try {
    if (auto text = text_of(content)) {
      docblocks::Content c = docblocks::read_content(*text, {}, form);
      if (c.error) return failed("content JSON Parse failed: ", *c.error);
      job.blocks = std::move(c.blocks);
    } else {
      job.blocks = host_blocks(content);
    }
  } catch (const std::exception&) {
    return failed("content JSON Parse failed: ", bridge::current_error().text);
  }
  const std::size_t block_count = job.blocks.size();

  try {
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

    HostLog log;
    Prepared prepared = prepare_document(job, log, form);
    std::optional<std::string> write_failure;
    {
      py::gil_scoped_release unlocked;
      try {
        write_document(prepared);
      } catch (const std::exception& e) {
        write_failure = e.what();
      }
    }
    if (write_failure) return failed("PDF Generation failed: ", *write_failure);

    py::str written = bridge::os_text(prepared.path());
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
  } catch (const std::exception&) {
    return failed("PDF Generation failed: ", bridge::current_error().text);
  }
}

}  // namespace

bridge::Coro create_pdf(py::object self, py::dict kwargs) { co_return create(std::move(kwargs)); }

py::object markdown_to_blocks(py::handle text) {
  auto t = text_of(text);
  if (!t) throw py::attribute_error(no_attribute(text, "split"));
  return bridge::from_json(docblocks::markdown_to_blocks(*t));
}

}  // namespace corvane::pagecast::binding
