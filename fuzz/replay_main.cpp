// Replay driver for fuzz targets in builds without libFuzzer: every file of the corpus
// folder, then a fixed run of seeded mutations of them (bit flips, cuts, splices,
// repeated bytes), so the sanitizers see each parser's odd paths on every test run.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

using Bytes = std::vector<std::uint8_t>;

void run(const Bytes& input) { LLVMFuzzerTestOneInput(input.empty() ? nullptr : input.data(), input.size()); }

Bytes mutate(const Bytes& seed, const Bytes& other, std::mt19937_64& rng) {
  Bytes out = seed;
  int steps = 1 + static_cast<int>(rng() % 4);
  for (int s = 0; s < steps; ++s) {
    switch (rng() % 6) {
      case 0:  // flip a bit
        if (!out.empty()) out[rng() % out.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
        break;
      case 1:  // cut the tail
        if (!out.empty()) out.resize(rng() % out.size());
        break;
      case 2:  // set a byte to an edge value
        if (!out.empty()) {
          static const std::uint8_t edges[] = {0x00, 0xff, 0x7f, 0x80, '"', '\\', '{', '[', 0x01};
          out[rng() % out.size()] = edges[rng() % sizeof(edges)];
        }
        break;
      case 3: {  // splice in part of another input
        if (other.empty()) break;
        std::size_t from = rng() % other.size();
        std::size_t len = 1 + rng() % (other.size() - from);
        std::size_t at = out.empty() ? 0 : rng() % out.size();
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), other.begin() + static_cast<std::ptrdiff_t>(from),
                   other.begin() + static_cast<std::ptrdiff_t>(from + len));
        break;
      }
      case 4: {  // repeat a slice
        if (out.empty() || out.size() > (1u << 20)) break;
        std::size_t from = rng() % out.size();
        std::size_t len = 1 + rng() % std::min<std::size_t>(64, out.size() - from);
        Bytes slice(out.begin() + static_cast<std::ptrdiff_t>(from),
                    out.begin() + static_cast<std::ptrdiff_t>(from + len));
        int times = 1 + static_cast<int>(rng() % 16);
        for (int t = 0; t < times; ++t) out.insert(out.end(), slice.begin(), slice.end());
        break;
      }
      default:  // random byte
        if (!out.empty()) out[rng() % out.size()] = static_cast<std::uint8_t>(rng());
        break;
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<Bytes> corpus;
  for (int i = 1; i < argc; ++i) {
    std::filesystem::path p(argv[i]);
    std::error_code ec;
    if (std::filesystem::is_directory(p, ec)) {
      for (const auto& entry : std::filesystem::directory_iterator(p, ec)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        corpus.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      }
    } else if (std::filesystem::is_regular_file(p, ec)) {
      std::ifstream in(p, std::ios::binary);
      corpus.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  corpus.emplace_back();
  for (const auto& input : corpus) run(input);

  const char* env = std::getenv("CORVANE_FUZZ_RUNS");
  long runs = env ? std::strtol(env, nullptr, 10) : 20000;
  std::mt19937_64 rng(0xC0FFEEu);
  for (long i = 0; i < runs; ++i) {
    const Bytes& seed = corpus[rng() % corpus.size()];
    const Bytes& other = corpus[rng() % corpus.size()];
    run(mutate(seed, other, rng));
  }
  std::printf("replayed %zu inputs and %ld mutations\n", corpus.size(), runs);
  return 0;
}
