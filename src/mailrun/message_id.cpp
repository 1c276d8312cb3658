#include "mailrun/message_id.hpp"

#include <cstdint>
#include <random>

#ifdef _WIN32
#include <process.h>
#define CORVANE_GETPID _getpid
#else
#include <unistd.h>
#define CORVANE_GETPID getpid
#endif

namespace corvane::mailrun {
namespace {

// A fast generator seeded from the system's entropy; re-seeded in a forked child so
// that parent and child never draw the same ids.
struct Source {
  std::mt19937_64 engine;
  long owner = -1;

  std::uint64_t draw() {
    if (owner != static_cast<long>(CORVANE_GETPID())) {
      std::random_device device;
      std::seed_seq seed{device(), device(), device(), device(), device(), device()};
      engine.seed(seed);
      owner = static_cast<long>(CORVANE_GETPID());
    }
    return engine();
  }
};

}  // namespace

std::string new_message_id() {
  static thread_local Source source;
  static constexpr char kHex[] = "0123456789abcdef";
  std::uint64_t bits = source.draw();
  std::string id(12, '0');
  for (int i = 11; i >= 0; --i) {
    id[static_cast<std::size_t>(i)] = kHex[bits & 0xF];
    bits >>= 4;
  }
  return id;
}

}  // namespace corvane::mailrun
