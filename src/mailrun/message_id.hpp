#pragma once
// Default message ids: 48 random bits as 12 lower-case hexadecimal digits, the
// random part at the front of a version-4 UUID.

#include <string>

namespace corvane::mailrun {

std::string new_message_id();

}  // namespace corvane::mailrun
