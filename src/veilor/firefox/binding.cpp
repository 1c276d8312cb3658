#include "veilor/firefox/binding.hpp"

#include <chrono>
#include <cmath>
#include <thread>

#include "bridge/convert.hpp"
#include "veilor/module_state.hpp"

namespace corvane::veilor::firefox {

void log_debug(const std::string& text) { module_logger().debug(text); }
void log_info(const std::string& text) { module_logger().info(text); }
void log_warning(const std::string& text) { module_logger().warning(text); }
void log_error(const std::string& text) { module_logger().error(text); }

void sleep_seconds(double seconds) {
  if (!(seconds > 0) || std::isinf(seconds)) return;
  bridge::ReleaseGil unlocked;
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

}  // namespace corvane::veilor::firefox
