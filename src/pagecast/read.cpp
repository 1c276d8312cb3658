#include "pagecast/read.hpp"

#include <sys/stat.h>

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "common/regular_file.hpp"
#include "common/shares.hpp"
#include "common/utf8.hpp"
#include "docblocks/output.hpp"
#include "pagecast/inflate_check.hpp"

namespace corvane::pagecast {
namespace {

// Poppler reports a damaged file's errors through one process-wide function, which
// would print them on the host's stderr; here they are kept as the failure's text.
thread_local std::string poppler_complaint;

void keep_complaint(const std::string& message, void*) {
  if (!poppler_complaint.empty()) return;
  poppler_complaint = message.starts_with("error: ") ? message.substr(7) : message;
}

void quiet_poppler() {
  static std::once_flag once;
  std::call_once(once, [] { poppler::set_debug_error_function(keep_complaint, nullptr); });
}

// Extracted text goes to the host as a str: it must be valid UTF-8.
std::string valid_utf8(const poppler::byte_array& bytes) {
  const std::string_view raw(bytes.data(), bytes.size());
  std::string out;
  out.reserve(raw.size());
  for (std::size_t pos = 0; pos < raw.size();) utf8::append(out, utf8::next(raw, pos));
  return out;
}

// In the order the page draws its text (as pypdf reads it): a table's rows stay on
// their lines. The page's closing form feed is no part of its text.
std::string page_text(const poppler::document& doc, int index) {
  const std::unique_ptr<poppler::page> page(doc.create_page(index));
  if (!page) return {};
  std::string text = valid_utf8(page->text(poppler::rectf(), poppler::page::raw_order_layout).to_utf8());
  while (!text.empty() && (text.back() == '\f' || text.back() == '\n')) text.pop_back();
  return text;
}

// A document over the file's bytes, which must outlive it (poppler reads them in
// place).
poppler::document* load(const std::string& bytes) {
  return poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size()));
}

// The file's bytes through one descriptor: a FIFO, device or socket is refused at
// once rather than waited on, and a missing file named as the caller wrote it.
std::optional<std::string> file_bytes(const std::string& path, ReadResult& r, const std::string& given) {
  Fd fd;
  try {
    fd = open_regular(path);
  } catch (const std::system_error& e) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
      r.error = "File does not exist: " + given;
      return std::nullopt;
    }
    throw docblocks::FileError::from_errno(e.code().value(), path);
  }
  try {
    return read_all(fd, static_cast<std::size_t>(std::numeric_limits<int>::max()));
  } catch (const std::length_error&) {
    throw std::runtime_error("the file is larger than 2 GB");
  }
}

// Long documents are read on several threads, each on a document of its own (one
// poppler document is not to be shared between threads).
constexpr std::size_t kPagesPerThread = 24;
constexpr std::size_t kMaxThreads = 4;

std::vector<std::string> pages_text(const poppler::document& doc, const std::string& bytes, std::int64_t first,
                                    std::int64_t end) {
  const std::int64_t count = end - first;
  std::vector<std::string> out(static_cast<std::size_t>(std::max<std::int64_t>(count, 0)));
  const std::size_t threads =
      share_count(static_cast<std::size_t>(std::max<std::int64_t>(count, 0)), kPagesPerThread, kMaxThreads);
  const auto shares = static_cast<std::int64_t>(threads);
  run_shares(threads, [&](std::size_t index) {
    const auto share = static_cast<std::int64_t>(index);
    std::unique_ptr<poppler::document> own;
    if (share > 0) {
      own.reset(load(bytes));
      if (!own || own->is_locked()) throw std::runtime_error("the document cannot be read twice");
    }
    const poppler::document& d = share > 0 ? *own : doc;
    for (std::int64_t i = first + count * share / shares; i < first + count * (share + 1) / shares; ++i)
      out[static_cast<std::size_t>(i - first)] = page_text(d, static_cast<int>(i));
  });
  return out;
}

}  // namespace

PageRange page_range(std::int64_t page_start, std::int64_t page_end, std::int64_t total) {
  std::int64_t ps = page_start == std::numeric_limits<std::int64_t>::min() ? page_start : page_start - 1;
  std::int64_t pe = page_end > 0 ? page_end : total;
  ps = std::max<std::int64_t>(0, std::min(ps, total - 1));
  pe = std::max(ps, std::min(pe, total));
  return {ps, pe};
}

std::string cut_text(const std::string& text, std::int64_t max_chars) {
  const auto length = static_cast<std::int64_t>(utf8::length(text));
  if (length <= max_chars) return text;
  const std::int64_t keep = max_chars >= 0 ? max_chars : std::max<std::int64_t>(0, length + max_chars);
  std::string out(utf8::prefix(text, static_cast<std::size_t>(keep)));
  out += "\n\n... (Truncated\xEF\xBC\x8Ctotal " + std::to_string(length) + " characters)";
  return out;
}

ReadResult read_pdf(const ReadRequest& request) {
  ReadResult r;
  try {
    r.path = docblocks::resolve_path(request.path);
    const std::optional<std::string> bytes = file_bytes(r.path, r, request.path);
    if (!bytes) return r;
    check_inflated_sizes(*bytes);

    quiet_poppler();
    poppler_complaint.clear();
    const std::unique_ptr<poppler::document> doc(load(*bytes));
    if (!doc) {
      throw std::runtime_error(poppler_complaint.empty() ? "not a PDF file the reader can open" : poppler_complaint);
    }
    if (doc->is_locked()) throw std::runtime_error("the file is encrypted and needs a password");
    r.total_pages = doc->pages();
    if (request.bad_range) throw std::invalid_argument(*request.bad_range);
    const PageRange range = page_range(request.page_start, request.page_end, r.total_pages);
    const std::vector<std::string> pages = pages_text(*doc, *bytes, range.first, range.end);
    std::string text;
    for (std::int64_t i = range.first; i < range.end; ++i) {
      if (i > range.first) text += "\n\n";
      text += "--- No. " + std::to_string(i + 1) + " page ---\n";
      text += pages[static_cast<std::size_t>(i - range.first)];
    }
    if (request.bad_limit) throw std::invalid_argument(*request.bad_limit);
    r.output = cut_text(text, request.max_chars);
    r.pages_read = range.end - range.first;
    r.message = "alreadyRead PDF: " + std::filesystem::path(r.path).filename().string() + " (No." +
                std::to_string(range.first + 1) + "-" + std::to_string(range.end) + "/" +
                std::to_string(r.total_pages) + "page)";
  } catch (const std::exception& e) {
    r.error = std::string("PDF Read failed: ") + e.what();
  }
  return r;
}

}  // namespace corvane::pagecast
