// Stored run times are ISO 8601 texts written by the timer, the alarms and other
// components alike: the reader must refuse what it cannot read, never crash, and read
// back its own writing exactly.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "calendar/clock.hpp"
#include "calendar/iso.hpp"

using namespace corvane::calendar;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// A zone far from UTC, so that conversions cross day and range ends.
struct FarZone final : Clock {
  LocalDateTime now() override { return LocalDateTime(); }
  std::optional<LocalDateTime> local_from_utc(const LocalDateTime& utc) override {
    return utc.plus_micros(14 * 3600 * LocalDateTime::kMicrosPerSecond);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = parse_iso_datetime(text);
  if (!parsed) return 0;
  if (parsed->offset_micros) {
    check(*parsed->offset_micros > -LocalDateTime::kMicrosPerDay &&
          *parsed->offset_micros < LocalDateTime::kMicrosPerDay);
  }
  FarZone zone;
  to_local(zone, parsed->wall, parsed->offset_micros);
  SystemClock system;
  to_local(system, parsed->wall, parsed->offset_micros);

  const auto again = parse_iso_datetime(parsed->wall.iso_text());
  check(again && again->wall == parsed->wall && !again->offset_micros);
  return 0;
}
