#pragma once
// Reading stored date-times the way the host's datetime.fromisoformat() reads them,
// so that every text the host accepts is accepted here and every text it refuses is
// refused. Stored texts come from other components too, so the reader is bounded and
// never throws.

#include <cstdint>
#include <optional>
#include <string_view>

#include "calendar/local_time.hpp"

namespace corvane::calendar {

struct IsoDateTime {
  LocalDateTime wall;                         // the fields as written
  std::optional<std::int64_t> offset_micros;  // the zone's offset from UTC, when one is named
};

std::optional<IsoDateTime> parse_iso_datetime(std::string_view text);

}  // namespace corvane::calendar
