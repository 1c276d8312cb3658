// A stored draft's content file: reading it back and editing what was read (new
// tracks and segments, the overlap checks over the stored ranges, the length and
// the text written on save) must survive any file.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "reelwright/draft/draft_reader.hpp"
#include "reelwright/draft/errors.hpp"
#include "reelwright/draft/script.hpp"

namespace draft = corvane::reelwright::draft;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    draft::Script script("fuzz", "fuzz", draft::read_draft_content(text), draft::Json::object());
    script.duration();
    for (const char* name : {"Effect", ""}) {
      try {
        script.add_track(draft::TrackType::effect, name);
        script.add_segment(draft::effect_segment(draft::scene_effects()[0], draft::trange("0s", "5s")), name);
      } catch (const draft::DraftError&) {
        // A name taken by another kind of track, or an overlap: refusals, not findings.
      }
    }
    draft::dump_stored_json(script.content());
  } catch (const draft::DraftError&) {
    // Damaged drafts are refused with a reason; only a crash is a finding.
  }
  return 0;
}
