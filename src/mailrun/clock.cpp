#include "mailrun/clock.hpp"

#include <chrono>

namespace corvane::mailrun {

double SystemClock::now() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

}  // namespace corvane::mailrun
