/*
 * Turns the text of procfs files into figures and names; it opens no file itself, so callers read
 * first and pass the bytes in. The parsers for process stat lines, CPU times and memory split
 * their input with one blank-separated tokenizer and strict number readers, and return nothing
 * when a figure they need is missing or malformed. A process's name takes two sources: the short
 * one in its stat line and, when that may be cut, the first argument of its command line. No state
 * is kept between calls.
 */
#include "hostprobe/proc_text.hpp"

#include <charconv>
#include <cstddef>
#include <vector>

#include "common/utf8.hpp"

namespace corvane::hostprobe::proc {
namespace {

// A fixed ASCII set: std::isspace depends on the locale and is undefined for negative char values,
// which bytes of a UTF-8 name can be.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Next blank-separated token at or after `pos`; empty at the end.
std::string_view next_token(std::string_view text, std::size_t& pos) {
  while (pos < text.size() && is_blank(text[pos])) ++pos;
  const std::size_t start = pos;
  while (pos < text.size() && !is_blank(text[pos])) ++pos;
  // `pos` is left just past the token, ready for the next call. It must not start beyond the end
  // of the text, or substr throws.
  return text.substr(start, pos - start);
}

std::optional<std::uint64_t> to_u64(std::string_view token) {
  std::uint64_t value = 0;
  const char* end = token.data() + token.size();
  const auto [ptr, ec] = std::from_chars(token.data(), end, value);
  // The whole token must be the number: "12kB", "-5" and a value past 64 bits are all refused
  // rather than cut short.
  if (ec != std::errc() || ptr != end || token.empty()) return std::nullopt;
  return value;
}

// As to_u64, but a leading minus is read, so callers must test the sign themselves.
std::optional<std::int64_t> to_i64(std::string_view token) {
  std::int64_t value = 0;
  const char* end = token.data() + token.size();
  const auto [ptr, ec] = std::from_chars(token.data(), end, value);
  if (ec != std::errc() || ptr != end || token.empty()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<PidStat> parse_pid_stat(std::string_view text) {
  const std::size_t open = text.find('(');
  // A process may have blanks and parentheses in its name, so the name runs from the first '(' to
  // the last ')': "42 (a) b) S 1" gives the name "a) b" and the state "S".
  const std::size_t close = text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
    return std::nullopt;
  }
  PidStat s;
  s.comm = text.substr(open + 1, close - open - 1);
  // Fields after the name, counted from the state (field 3 of proc(5)) as 0.
  std::size_t pos = close + 1;
  // Index i holds field i + 3 of proc(5), so the 22 slots end at field 24, the resident pages. A
  // line with fewer fields is refused.
  std::string_view fields[22];
  for (auto& f : fields) {
    f = next_token(text, pos);
    if (f.empty()) return std::nullopt;
  }
  s.state = fields[0];
  // Unreadable flags become 0, so the process passes as an ordinary one; the four figures below
  // are required instead.
  s.flags = to_u64(fields[6]).value_or(0);
  // Indexes 11, 12, 19 and 21 are fields 14, 15, 22 and 24: user time, system time, start time and
  // resident pages.
  const auto utime = to_u64(fields[11]);
  const auto stime = to_u64(fields[12]);
  const auto start = to_u64(fields[19]);
  const auto rss = to_u64(fields[21]);
  if (!utime || !stime || !start || !rss) return std::nullopt;
  s.utime = *utime;
  s.stime = *stime;
  s.starttime = *start;
  s.rss_pages = *rss;
  return s;
}

bool is_kernel_thread(const PidStat& stat) {
  constexpr std::uint64_t pf_kthread = 0x00200000;
  return (stat.flags & pf_kthread) != 0;
}

const char* status_text(std::string_view state) {
  // Letter case matters below: 'T' is stopped, 't' is being traced. The texts are literals, so the
  // pointer outlives `state`.
  if (state.size() != 1) return "?";
  switch (state[0]) {
    case 'R': return "running";
    case 'S': return "sleeping";
    case 'D': return "disk-sleep";
    case 'T': return "stopped";
    case 't': return "tracing-stop";
    case 'Z': return "zombie";
    case 'X':
    case 'x': return "dead";
    case 'K': return "wake-kill";
    case 'W': return "waking";
    case 'I': return "idle";
    case 'P': return "parked";
    default: return "?";
  }
}

std::string_view first_argument(std::string_view cmdline) {
  if (cmdline.empty()) return {};  // kernel threads and zombies
  // The last byte tells the layout: a NUL means NUL-separated arguments, anything else a title
  // written over them, split at blanks. The Linux reader keeps the last byte of a file it cuts, so
  // this test still works on long command lines.
  const char sep = cmdline.back() == '\0' ? '\0' : ' ';
  if (cmdline.back() == sep) cmdline.remove_suffix(1);
  const std::size_t cut = cmdline.find(sep);
  if (cut != std::string_view::npos) return cmdline.substr(0, cut);
  // One NUL-ended argument holding blanks: a rewritten title, blank separated.
  if (sep == '\0') return cmdline.substr(0, cmdline.find(' '));
  return cmdline;
}

// The kernel keeps at most 15 bytes of a user process's name, so one that long may be just the
// start of it. The Linux listing asks this first to avoid reading command lines it has no use for.
bool name_may_be_truncated(std::string_view comm) { return utf8::length(comm) >= 15; }

std::string process_name(std::string_view comm, std::string_view cmdline) {
  if (!name_may_be_truncated(comm)) return std::string(comm);
  std::string_view base = first_argument(cmdline);
  const std::size_t slash = base.rfind('/');
  if (slash != std::string_view::npos) base.remove_prefix(slash + 1);
  // The longer name is taken only if it continues the short one: "background-work" with
  // "/opt/background-worker" gives "background-worker". A script run through an interpreter fails
  // this test and keeps its short name.
  if (base.size() < comm.size() || base.substr(0, comm.size()) != comm) return std::string(comm);
  // A cut through a multi-byte character is no prefix of the decoded name.
  if (base.size() > comm.size() && (static_cast<unsigned char>(base[comm.size()]) & 0xC0) == 0x80) {
    return std::string(comm);
  }
  return std::string(base);
}

std::optional<CpuTimes> parse_cpu_times(std::string_view proc_stat, double clock_ticks) {
  if (clock_ticks <= 0) return std::nullopt;
  // The first line holds the totals over all CPUs; "cpu0" and the like follow and do not match the
  // exact "cpu" below.
  const std::string_view line = proc_stat.substr(0, proc_stat.find('\n'));
  std::size_t pos = 0;
  if (next_token(line, pos) != "cpu") return std::nullopt;
  CpuTimes t;
  // user nice system idle iowait irq softirq steal guest guest_nice
  for (int i = 0; i < 10; ++i) {
    const std::string_view token = next_token(line, pos);
    // Kernels differ in how many columns they write, so a short line ends the loop without an
    // error; a token that is no number refuses the line.
    if (token.empty()) break;
    const auto ticks = to_u64(token);
    if (!ticks) return std::nullopt;
    t.fields.push_back(static_cast<double>(*ticks) / clock_ticks);
  }
  // Idle is the fourth column, so index 3 must exist.
  if (t.fields.size() < 4) return std::nullopt;
  const int n = static_cast<int>(t.fields.size());
  t.idle = 3;
  // -1 marks a column the kernel did not write: with 8 columns iowait is 4, while guest and
  // guest_nice are -1.
  t.iowait = n > 4 ? 4 : -1;
  t.guest = n > 8 ? 8 : -1;
  t.guest_nice = n > 9 ? 9 : -1;
  return t;
}

std::optional<MemoryFigures> parse_meminfo(std::string_view meminfo) {
  std::optional<std::int64_t> total, free, available, cached;
  std::size_t line_start = 0;
  while (line_start < meminfo.size()) {
    std::size_t line_end = meminfo.find('\n', line_start);
    // The last line may lack its newline.
    if (line_end == std::string_view::npos) line_end = meminfo.size();
    const std::string_view line = meminfo.substr(line_start, line_end - line_start);
    line_start = line_end + 1;
    std::size_t pos = 0;
    const std::string_view key = next_token(line, pos);
    const auto kib = to_i64(next_token(line, pos));
    // The upper bound keeps the multiplication by 1024 within 64 bits.
    if (!kib || *kib < 0 || *kib > (INT64_MAX / 1024)) continue;  // not a figure line
    const std::int64_t bytes = *kib * 1024;
    if (key == "MemTotal:")
      total = bytes;
    else if (key == "MemFree:")
      free = bytes;
    else if (key == "MemAvailable:")
      available = bytes;
    else if (key == "Cached:")
      cached = bytes;
  }
  if (!total || !free) return std::nullopt;
  // Without a MemAvailable line, free plus cached stands in: 1,000 and 500 KiB give 1,536,000
  // bytes. A reported 0 is kept, since presence is tested and not the value.
  const std::int64_t avail = available ? *available : *free + cached.value_or(0);
  return memory_figures(static_cast<std::uint64_t>(*total), avail, static_cast<std::uint64_t>(*free));
}

}  // namespace corvane::hostprobe::proc
