// The source and the copy on POSIX systems: shutil.copy2's result (bytes, permission
// bits, access and modification times to the nanosecond) without its races. The
// source is opened once beneath its allowed folder and checked by its descriptor, so
// a file swapped for a link after the check is never read; the copy is created
// beneath the uploads folder, exclusively, so nothing planted there is written through.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "parcelgate/store.hpp"

namespace corvane::parcelgate {

OpenedSource open_source(const std::string& folder, const std::string& relative, beneath::Walk walk) {
  OpenedSource source;
  try {
    const beneath::Root root = beneath::Root::open(folder, walk);
    // Non-blocking: a pipe put there would hold the open itself.
    source.fd = root.open(relative, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    source.status = beneath::status_of(source.fd.get(), relative);
  } catch (const beneath::Error& e) {
    switch (e.code()) {
      case ENOENT:
      case ENOTDIR:
      case ENAMETOOLONG: source.refusal = SourceRefusal::missing; break;
      case ELOOP:
      case EXDEV: source.refusal = SourceRefusal::outside; break;
      default: source.refusal = SourceRefusal::failed; source.error = e.what();
    }
    source.fd.reset();
    return source;
  }
  if (!S_ISREG(source.status.st_mode)) {
    source.refusal = SourceRefusal::not_a_file;
  } else if (source.status.st_nlink != 1) {
    source.refusal = SourceRefusal::outside;
  }
  if (source.refusal != SourceRefusal::none) source.fd.reset();
  return source;
}

std::uint64_t store_copy(const OpenedSource& source, const std::string& uploads, const std::string& month,
                         const std::string& name) {
  const beneath::Root root = beneath::Root::open(uploads);
  root.make_folder(month, 0700, true);
  const beneath::Root folder = root.folder(month);
  Fd out = folder.create_file(name, 0600);
  const std::string shown = uploads + "/" + month + "/" + name;

  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(source.fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw beneath::Error(errno, shown);
    }
    if (got == 0) break;
    beneath::write_all(out.get(), std::string_view(buffer, static_cast<std::size_t>(got)), shown);
  }

  const struct timespec times[2] = {source.status.st_atim, source.status.st_mtim};
  if (::futimens(out.get(), times) != 0) throw beneath::Error(errno, shown);
  if (::fchmod(out.get(), source.status.st_mode & 07777) != 0) throw beneath::Error(errno, shown);
  const auto size = static_cast<std::uint64_t>(beneath::status_of(out.get(), shown).st_size);
  if (::close(out.release()) != 0) throw beneath::Error(errno, shown);
  return size;
}

}  // namespace corvane::parcelgate
