#include "pagecast/inflate_check.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

namespace corvane::pagecast {
namespace {

constexpr std::size_t kDictionaryReach = 64 * 1024;  // how far back a dictionary may start
constexpr int kMaxFlateLayers = 8;                   // /Filter [/FlateDecode /FlateDecode ...]

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0'; }
bool is_delimiter(char c) {
  return is_space(c) || c == '/' || c == '[' || c == ']' || c == '<' || c == '>' || c == '(' || c == ')' || c == '{' ||
         c == '}' || c == '%';
}

// The dictionary whose ">>" is at `end`, "<<" to ">>", or empty when none starts
// within reach (and after `floor`).
std::string_view dictionary_before(std::string_view pdf, std::size_t end, std::size_t floor) {
  floor = std::max(floor, end > kDictionaryReach ? end - kDictionaryReach : 0);
  int depth = 0;
  for (std::size_t i = end + 2; i >= floor + 2; --i) {
    const char a = pdf[i - 2], b = pdf[i - 1];
    if (a == '>' && b == '>') {
      ++depth;
      --i;
    } else if (a == '<' && b == '<') {
      if (--depth == 0) return pdf.substr(i - 2, end + 2 - (i - 2));
      --i;
    }
  }
  return {};
}

// The value's names after `/Key` at the dictionary's top level: one name, or the
// names of an array.
std::vector<std::string_view> names_of(std::string_view dict, std::string_view key) {
  std::vector<std::string_view> out;
  int depth = 0;
  for (std::size_t i = 0; i + 1 < dict.size(); ++i) {
    if (dict[i] == '<' && dict[i + 1] == '<') {
      ++depth;
      ++i;
      continue;
    }
    if (dict[i] == '>' && dict[i + 1] == '>') {
      --depth;
      ++i;
      continue;
    }
    if (depth != 1 || dict[i] != '/' || dict.compare(i + 1, key.size(), key) != 0) continue;
    std::size_t pos = i + 1 + key.size();
    if (pos < dict.size() && !is_delimiter(dict[pos])) continue;  // /FilterX is another key
    while (pos < dict.size() && is_space(dict[pos])) ++pos;
    const bool array = pos < dict.size() && dict[pos] == '[';
    if (array) ++pos;
    for (;;) {
      while (pos < dict.size() && is_space(dict[pos])) ++pos;
      if (pos >= dict.size() || dict[pos] != '/') break;
      const std::size_t start = ++pos;
      while (pos < dict.size() && !is_delimiter(dict[pos])) ++pos;
      out.push_back(dict.substr(start, pos - start));
      if (!array) break;
    }
    return out;
  }
  return out;
}

struct InflateEnd {
  void operator()(z_stream* z) const {
    ::inflateEnd(z);
    delete z;
  }
};
using Inflater = std::unique_ptr<z_stream, InflateEnd>;

// Flate layers feeding one into the next, made once per file and reset per stream,
// counting every inflated byte against one budget.
class Layers {
 public:
  explicit Layers(std::uint64_t budget) : budget_(budget) {}
  std::uint64_t spent() const { return spent_; }

  // Inflates `data` through `count` layers into nothing; answers the bytes of `data`
  // the outer layer took.
  std::size_t inflate(std::string_view data, int count) {
    while (static_cast<int>(inflaters_.size()) < count) {
      auto* z = new z_stream{};
      if (::inflateInit(z) != Z_OK) {
        delete z;
        throw std::bad_alloc();
      }
      inflaters_.emplace_back(z);
      buffers_.emplace_back();
    }
    for (int k = 0; k < count; ++k) ::inflateReset(inflaters_[static_cast<std::size_t>(k)].get());
    count_ = count;
    constexpr std::size_t kSlice = 1 << 16;
    for (std::size_t pos = 0; pos < data.size(); pos += kSlice) {
      const std::size_t n = std::min(kSlice, data.size() - pos);
      if (!feed(0, reinterpret_cast<const unsigned char*>(data.data() + pos), n)) break;
    }
    return static_cast<std::size_t>(inflaters_[0]->total_in);
  }

 private:
  // Feeds `in` to layer `k`, whatever it gives on to layer k + 1. False once a layer
  // has ended or failed.
  bool feed(int k, const unsigned char* in, std::size_t size) {
    z_stream& z = *inflaters_[static_cast<std::size_t>(k)];
    auto& out = buffers_[static_cast<std::size_t>(k)];
    z.next_in = const_cast<unsigned char*>(in);
    z.avail_in = static_cast<uInt>(size);
    for (;;) {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      const int rc = ::inflate(&z, Z_NO_FLUSH);
      const std::size_t got = out.size() - z.avail_out;
      if (got > 0) {
        spent_ += got;
        if (spent_ > budget_) {
          throw InflateTooLarge("the file's streams inflate beyond " + std::to_string(budget_ >> 20) + " MB");
        }
        if (k + 1 < count_ && !feed(k + 1, out.data(), got)) return false;
      }
      if (rc == Z_BUF_ERROR && z.avail_in == 0) return true;  // wants more input
      if (rc != Z_OK) return false;                           // the stream's end, or damage
      if (z.avail_in == 0 && z.avail_out != 0) return true;
    }
  }

  std::uint64_t budget_;
  std::uint64_t spent_ = 0;
  int count_ = 0;
  std::vector<Inflater> inflaters_;
  std::vector<std::array<unsigned char, 1 << 16>> buffers_;
};

}  // namespace

std::uint64_t check_inflated_sizes(std::string_view pdf, const InflateBudget& budget) {
  Layers layers(budget.total_bytes);
  constexpr std::string_view kKeyword = "stream";
  std::size_t floor = 0;  // no dictionary starts before the previous stream's data ends
  for (std::size_t at = pdf.find(kKeyword); at != std::string_view::npos; at = pdf.find(kKeyword, at + 1)) {
    // "stream" right after a dictionary's ">>", then its end of line.
    std::size_t before = at;
    while (before > floor && is_space(pdf[before - 1])) --before;
    if (before < floor + 2 || pdf[before - 1] != '>' || pdf[before - 2] != '>') continue;
    std::size_t data = at + kKeyword.size();
    if (data < pdf.size() && pdf[data] == '\r') ++data;
    if (data < pdf.size() && pdf[data] == '\n') ++data;
    if (data == at + kKeyword.size()) continue;
    const std::string_view dict = dictionary_before(pdf, before - 2, floor);
    floor = data;
    if (dict.empty()) continue;
    const auto subtype = names_of(dict, "Subtype");
    if (!subtype.empty() && subtype.front() == "Image") continue;
    int count = 0;
    for (const std::string_view filter : names_of(dict, "Filter")) {
      if (filter != "FlateDecode" && filter != "Fl") break;
      ++count;
    }
    if (count == 0) continue;
    const std::size_t taken = layers.inflate(pdf.substr(data), std::min(count, kMaxFlateLayers));
    if (taken > kKeyword.size()) {
      floor = data + taken;
      at = floor - kKeyword.size();
    }
  }
  return layers.spent();
}

}  // namespace corvane::pagecast
