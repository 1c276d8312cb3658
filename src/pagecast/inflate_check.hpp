#pragma once
// A PDF from outside may hold a small stream that inflates to gigabytes (a deflate
// bomb); poppler would inflate it whole while reading the text, for as long as that
// takes. Before poppler sees the file, every FlateDecode stream is inflated here
// into nothing, counting, and the file is refused once the streams together pass the
// budget. Image streams are left out: reading text never decodes them.
//
// This is a scan, not a parser: it finds each "stream" keyword after a dictionary's
// end, reads the dictionary's /Filter and /Subtype, and inflates what follows (the
// inflater finds the stream's end by itself). A stream it cannot inflate (encrypted,
// damaged, another filter) costs nothing here and is left to poppler.

#include <cstdint>
#include <stdexcept>
#include <string_view>

namespace corvane::pagecast {

struct InflateBudget {
  std::uint64_t total_bytes = 256ull << 20;  // every checked stream of one file, inflated
};

class InflateTooLarge : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The inflated bytes of the file's checked streams; throws InflateTooLarge past the
// budget (having inflated no more than the budget and one chunk).
std::uint64_t check_inflated_sizes(std::string_view pdf, const InflateBudget& budget = {});

}  // namespace corvane::pagecast
