#include "veilor/python/firefox/binding.hpp"

#include <thread>

#include "common/duration.hpp"
#include "veilor/python/module_state.hpp"

namespace corvane::veilor::firefox {

void log_debug(const std::string& text) { module_logger().debug(text); }
void log_info(const std::string& text) { module_logger().info(text); }
void log_warning(const std::string& text) { module_logger().warning(text); }
void log_error(const std::string& text) { module_logger().error(text); }

void sleep_seconds(double seconds) {
  const auto wait = clamp_seconds(seconds);
  if (wait.count() == 0) return;
  bridge::ReleaseGil unlocked;
  std::this_thread::sleep_for(wait);
}

}  // namespace corvane::veilor::firefox
