// Message events as the platform sends them (or anything else in their place): the
// reader answers one of its outcomes, and a delivered text is trimmed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/utf8.hpp"
#include "hornpost/event.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace hp = corvane::hornpost;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string why;
  auto event = hp::parse_json(text, why);
  if (!event) {
    if (why.empty()) std::abort();
    event = hp::Json{{"message", {{"message_type", "text"}, {"content", std::string(text)}}}};
  }
  const auto reading = hp::read_message_event(*event, hp::Json("cli_app"));
  switch (reading.kind) {
    case hp::EventReading::Kind::deliver:
      if (corvane::utf8::trim(reading.fields.text).size() != reading.fields.text.size()) std::abort();
      break;
    case hp::EventReading::Kind::other_type:
    case hp::EventReading::Kind::failed:
      if (reading.detail.empty()) std::abort();
      break;
    case hp::EventReading::Kind::own_message: break;
  }
  (void)hp::extract_post_text(*event);
  (void)hp::reply_text(*event);
  return 0;
}
