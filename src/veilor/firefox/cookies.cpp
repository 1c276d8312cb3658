#include "veilor/firefox/cookies.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "common/fd.hpp"
#include "veilor/firefox/os_error.hpp"
#include "veilor/firefox/sessionstore.hpp"
#include "veilor/files/kind.hpp"

namespace corvane::veilor::firefox {
namespace {

namespace fs = std::filesystem;

// The copy goes away whatever happens to the read.
struct TempFile {
  std::string path;
  ~TempFile() {
    if (path.empty()) return;
    ::unlink(path.c_str());
    for (const char* suffix : {"-journal", "-wal", "-shm"}) ::unlink((path + suffix).c_str());
  }
};

void write_all(int fd, const char* data, std::size_t n, const std::string& path) {
  while (n > 0) {
    const ssize_t put = ::write(fd, data, n);
    if (put < 0) {
      if (errno == EINTR) continue;
      throw OsError(errno, path);
    }
    data += put;
    n -= static_cast<std::size_t>(put);
  }
}

// Contents, permission bits and timestamps, as a file copy with metadata does.
void copy_with_metadata(const std::string& from, const std::string& to) {
  Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) throw OsError(errno, from);
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) throw OsError(errno, from);
  Fd out(::open(to.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
  if (!out) throw OsError(errno, to);
  char buf[1 << 16];
  for (;;) {
    const ssize_t got = ::read(in.get(), buf, sizeof buf);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw OsError(errno, from);
    }
    if (got == 0) break;
    write_all(out.get(), buf, static_cast<std::size_t>(got), to);
  }
  ::fchmod(out.get(), st.st_mode & 07777);
  const timespec times[2] = {st.st_atim, st.st_mtim};
  ::futimens(out.get(), times);
}

SqlValue column(sqlite3_stmt* stmt, int i) {
  SqlValue v;
  switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER:
      v.type = SqlValue::Type::kInteger;
      v.integer = sqlite3_column_int64(stmt, i);
      break;
    case SQLITE_FLOAT:
      v.type = SqlValue::Type::kFloat;
      v.real = sqlite3_column_double(stmt, i);
      break;
    case SQLITE_TEXT: {
      v.type = SqlValue::Type::kText;
      const auto* p = sqlite3_column_text(stmt, i);
      v.bytes.assign(reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(stmt, i)));
      break;
    }
    case SQLITE_BLOB: {
      v.type = SqlValue::Type::kBlob;
      const void* p = sqlite3_column_blob(stmt, i);
      const int n = sqlite3_column_bytes(stmt, i);
      if (p && n > 0) v.bytes.assign(static_cast<const char*>(p), static_cast<std::size_t>(n));
      break;
    }
    default: break;
  }
  return v;
}

struct DbClose {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StmtFinalize {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};

std::vector<CookieRow> query(const std::string& path) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
  std::unique_ptr<sqlite3, DbClose> db(raw);
  if (rc != SQLITE_OK) {
    throw std::runtime_error(db ? sqlite3_errmsg(db.get()) : sqlite3_errstr(rc));
  }
  sqlite3_stmt* raw_stmt = nullptr;
  if (sqlite3_prepare_v2(db.get(), "SELECT name, value, host, path FROM moz_cookies", -1, &raw_stmt, nullptr) !=
      SQLITE_OK) {
    throw std::runtime_error(sqlite3_errmsg(db.get()));
  }
  std::unique_ptr<sqlite3_stmt, StmtFinalize> stmt(raw_stmt);
  std::vector<CookieRow> rows;
  for (;;) {
    const int step = sqlite3_step(stmt.get());
    if (step == SQLITE_DONE) break;
    if (step != SQLITE_ROW) throw std::runtime_error(sqlite3_errmsg(db.get()));
    rows.push_back({column(stmt.get(), 0), column(stmt.get(), 1), column(stmt.get(), 2), column(stmt.get(), 3)});
  }
  return rows;
}

using files::is_file;

}  // namespace

std::string cookie_database_path(const std::string& profile_dir) { return join_path(profile_dir, "cookies.sqlite"); }

CookieRead read_cookies(const std::string& profile_dir) {
  CookieRead result;
  const std::string db = cookie_database_path(profile_dir);
  if (!is_file(db)) return result;
  result.found = true;

  std::error_code ec;
  fs::path tmp_dir = fs::temp_directory_path(ec);
  if (ec) tmp_dir = "/tmp";
  std::string pattern = join_path(tmp_dir.string(), "tmpXXXXXX.sqlite");
  TempFile copy;
  {
    Fd fd(::mkostemps(pattern.data(), 7, O_CLOEXEC));
    if (!fd) throw OsError(errno, tmp_dir.string());
    copy.path = pattern;
  }
  copy_with_metadata(db, copy.path);
  // Firefox keeps cookies.sqlite in WAL mode: recent cookies live in the -wal file
  // until a checkpoint, so the copy takes it along and SQLite replays it.
  const std::string wal = db + "-wal";
  if (is_file(wal)) {
    Fd created(::open((copy.path + "-wal").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!created) throw OsError(errno, copy.path + "-wal");
    copy_with_metadata(wal, copy.path + "-wal");
  }
  result.rows = query(copy.path);
  return result;
}

bool delete_cookie_database(const std::string& profile_dir) {
  const std::string db = cookie_database_path(profile_dir);
  if (!is_file(db)) return false;
  if (::unlink(db.c_str()) != 0) throw OsError(errno, db);
  return true;
}

}  // namespace corvane::veilor::firefox
