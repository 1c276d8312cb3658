#include "veilor/chrome/probe.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "common/fd.hpp"
#include "common/utf8.hpp"

namespace corvane::veilor::chrome {

bool port_in_use(std::uint16_t port, const std::string& host, int timeout_ms) {
  sockaddr_storage addr{};
  socklen_t len = 0;
  const std::string numeric = host == "localhost" ? "127.0.0.1" : host;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&addr);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&addr);
  if (::inet_pton(AF_INET, numeric.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    len = sizeof(sockaddr_in);
  } else if (::inet_pton(AF_INET6, numeric.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    len = sizeof(sockaddr_in6);
  } else {
    return false;
  }
  const Fd sock(::socket(addr.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!sock) return false;
  if (::connect(sock.get(), reinterpret_cast<sockaddr*>(&addr), len) == 0) return true;
  if (errno != EINPROGRESS) return false;
  pollfd p{sock.get(), POLLOUT, 0};
  if (::poll(&p, 1, timeout_ms) != 1) return false;
  int err = 0;
  socklen_t err_len = sizeof(err);
  return ::getsockopt(sock.get(), SOL_SOCKET, SO_ERROR, &err, &err_len) == 0 && err == 0;
}

bool is_snap_wrapper(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  // 2048 characters are at most 4 bytes each.
  std::string raw(2048 * 4, '\0');
  f.read(raw.data(), static_cast<std::streamsize>(raw.size()));
  raw.resize(static_cast<std::size_t>(f.gcount()));
  std::string head;
  std::size_t pos = 0;
  for (int n = 0; n < 2048 && pos < raw.size(); ++n) utf8::append(head, utf8::next(raw, pos));
  if (head.rfind("#!", 0) != 0 && head.rfind("/*", 0) != 0) return false;
  for (const char* mark : {"snap", "/snap/", "SNAP_NAME", "snapd"}) {
    if (head.find(mark) != std::string::npos) return true;
  }
  return false;
}

bool is_executable_file(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace corvane::veilor::chrome
