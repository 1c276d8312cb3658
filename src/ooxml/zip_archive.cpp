#include "ooxml/zip_archive.hpp"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "common/regular_file.hpp"

namespace corvane::ooxml {
namespace {

struct ErrorText {
  zip_error_t error;
  ErrorText() { zip_error_init(&error); }
  explicit ErrorText(int code) { zip_error_init_with_code(&error, code); }
  ~ErrorText() { zip_error_fini(&error); }
  ErrorText(const ErrorText&) = delete;
  ErrorText& operator=(const ErrorText&) = delete;
  std::string text() { return zip_error_strerror(&error); }
};

struct SourceFree {
  void operator()(zip_source_t* source) const { zip_source_free(source); }
};
using Source = std::unique_ptr<zip_source_t, SourceFree>;

struct ArchiveDiscard {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};

struct FileClose {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

constexpr std::size_t kChunk = 1 << 16;

}  // namespace

void ZipReader::Closer::operator()(zip* archive) const { zip_discard(archive); }

ZipReader::ZipReader(ZipReader&&) noexcept = default;
ZipReader& ZipReader::operator=(ZipReader&&) noexcept = default;
ZipReader::~ZipReader() = default;

std::string fold_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

ZipReader ZipReader::open_file(const std::string& path, const ReadLimits& limits) {
  ZipReader reader;
  reader.limits_ = limits;
  // Opened once, as a regular file only (a FIFO would block the reader for ever),
  // and read through that descriptor.
  Fd fd;
  try {
    fd = open_regular(path);
  } catch (const std::system_error& e) {
    if (e.code().value() == EISDIR) throw Error("cannot open the package: it is a folder");
    ErrorText error;
    zip_error_set(&error.error, e.code().value() == ENOENT ? ZIP_ER_NOENT : ZIP_ER_OPEN, e.code().value());
    throw Error("cannot open the package: " + error.text());
  } catch (const NotRegularFile& e) {
    throw Error(std::string("cannot open the package: ") + e.what());
  }
  int code = 0;
  zip_t* archive = zip_fdopen(fd.get(), ZIP_RDONLY, &code);
  if (archive == nullptr) throw Error("cannot open the package: " + ErrorText(code).text());
  fd.release();  // the archive owns it now
  reader.archive_.reset(archive);
  reader.index();
  return reader;
}

ZipReader ZipReader::open_bytes(std::string bytes, const ReadLimits& limits) {
  ZipReader reader;
  reader.limits_ = limits;
  reader.bytes_ = std::make_unique<std::string>(std::move(bytes));
  ErrorText error;
  Source source(zip_source_buffer_create(reader.bytes_->data(), reader.bytes_->size(), 0, &error.error));
  if (!source) throw Error("cannot open the package: " + error.text());
  zip_t* archive = zip_open_from_source(source.get(), ZIP_RDONLY, &error.error);
  if (archive == nullptr) throw Error("cannot open the package: " + error.text());
  source.release();  // the archive owns it now
  reader.archive_.reset(archive);
  reader.index();
  return reader;
}

void ZipReader::index() {
  const zip_int64_t count = zip_get_num_entries(archive_.get(), 0);
  if (count < 0) throw Error("cannot read the package's directory");
  if (static_cast<std::uint64_t>(count) > limits_.max_entries) {
    throw Error("the package holds too many entries (" + std::to_string(count) + ")");
  }
  names_.reserve(static_cast<std::size_t>(count));
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(archive_.get(), static_cast<zip_uint64_t>(i), 0);
    if (name == nullptr) continue;
    names_.emplace_back(name);
    by_folded_name_.emplace(fold_ascii(name), static_cast<std::uint64_t>(i));  // first one wins
  }
}

bool ZipReader::contains(std::string_view name) const { return by_folded_name_.count(fold_ascii(name)) != 0; }

std::string ZipReader::read(std::string_view name) {
  const auto found = by_folded_name_.find(fold_ascii(name));
  if (found == by_folded_name_.end()) throw Error("the package has no part '" + std::string(name) + "'");
  const std::uint64_t left = limits_.max_total_bytes > spent_ ? limits_.max_total_bytes - spent_ : 0;
  const std::uint64_t allowance = std::min(limits_.max_part_bytes, left);

  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive_.get(), found->second, 0, &st) != 0) {
    throw Error("cannot read part '" + std::string(name) + "': " + zip_strerror(archive_.get()));
  }
  const auto too_big = [&] { return Error("part '" + std::string(name) + "' is larger than a document part may be"); };
  if ((st.valid & ZIP_STAT_SIZE) != 0 && st.size > allowance) throw too_big();

  std::unique_ptr<zip_file_t, FileClose> file(zip_fopen_index(archive_.get(), found->second, 0));
  if (!file) throw Error("cannot read part '" + std::string(name) + "': " + zip_strerror(archive_.get()));
  std::string out;
  if ((st.valid & ZIP_STAT_SIZE) != 0) out.reserve(static_cast<std::size_t>(st.size));
  // The declared size is only a hint: inflation stops at the allowance whatever it says.
  char chunk[kChunk];
  for (;;) {
    const zip_int64_t got = zip_fread(file.get(), chunk, sizeof chunk);
    if (got < 0) {
      throw Error("cannot read part '" + std::string(name) + "': " + zip_file_strerror(file.get()));
    }
    if (got == 0) break;
    if (out.size() + static_cast<std::uint64_t>(got) > allowance) throw too_big();
    if ((st.valid & ZIP_STAT_SIZE) != 0 && out.size() + static_cast<std::uint64_t>(got) > st.size) {
      throw Error("part '" + std::string(name) + "' inflates beyond the size its entry declares");
    }
    out.append(chunk, static_cast<std::size_t>(got));
  }
  spent_ += out.size();
  return out;
}

std::string write_zip(const std::vector<ZipEntry>& entries) {
  ErrorText error;
  Source sink(zip_source_buffer_create(nullptr, 0, 0, &error.error));
  if (!sink) throw Error("cannot start the package: " + error.text());
  zip_t* archive = zip_open_from_source(sink.get(), ZIP_TRUNCATE, &error.error);
  if (archive == nullptr) throw Error("cannot start the package: " + error.text());
  zip_source_keep(sink.get());  // one reference for us, one for the archive
  std::unique_ptr<zip_t, ArchiveDiscard> owner(archive);

  const auto failed = [&](const std::string& what) { return Error(what + ": " + zip_strerror(archive)); };
  for (const ZipEntry& entry : entries) {
    // The data outlives zip_close below, so the source may point at it.
    zip_source_t* data = zip_source_buffer(archive, entry.data.data(), entry.data.size(), 0);
    if (data == nullptr) throw failed("cannot add " + entry.name);
    const zip_int64_t index = zip_file_add(archive, entry.name.c_str(), data, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(data);
      throw failed("cannot add " + entry.name);
    }
    const zip_int32_t method = entry.compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE;
    if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), method, 0) != 0) {
      throw failed("cannot compress " + entry.name);
    }
  }
  if (zip_close(archive) != 0) throw failed("cannot write the package");
  owner.release();  // closed

  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_source_stat(sink.get(), &st) != 0 || (st.valid & ZIP_STAT_SIZE) == 0) {
    throw Error("cannot measure the package");
  }
  if (zip_source_open(sink.get()) != 0) throw Error("cannot read the package back");
  std::string out(static_cast<std::size_t>(st.size), '\0');
  std::size_t have = 0;
  while (have < out.size()) {
    const zip_int64_t got = zip_source_read(sink.get(), out.data() + have, out.size() - have);
    if (got <= 0) break;
    have += static_cast<std::size_t>(got);
  }
  zip_source_close(sink.get());
  if (have != out.size()) throw Error("cannot read the package back");
  return out;
}

}  // namespace corvane::ooxml
