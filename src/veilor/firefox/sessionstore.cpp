#include "veilor/firefox/sessionstore.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <thread>

#include <nlohmann/json.hpp>

#include "common/utf8.hpp"
#include "veilor/firefox/mozlz4.hpp"
#include "veilor/firefox/os_error.hpp"
#include "veilor/files/kind.hpp"

namespace corvane::veilor::firefox {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Pulls the tab list out of the document as it streams by, so a large store is
// never held as a tree and deep nesting costs no stack.
class TabCollector : public nlohmann::json_sax<Json> {
 public:
  std::vector<Tab> tabs;

  bool null() override { return value(Kind::kNull); }
  bool boolean(bool v) override {
    bool_value_ = v;
    return value(Kind::kBool);
  }
  bool number_integer(number_integer_t v) override {
    int_value_ = v;
    return value(Kind::kInteger);
  }
  bool number_unsigned(number_unsigned_t v) override {
    // Beyond the signed range an index can only be out of range.
    int_value_ = v > static_cast<number_unsigned_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(v);
    return value(Kind::kInteger);
  }
  bool number_float(number_float_t v, const string_t&) override {
    float_value_ = v;
    return value(Kind::kFloat);
  }
  bool string(string_t& v) override {
    string_value_ = &v;
    const bool ok = value(Kind::kString);
    string_value_ = nullptr;
    return ok;
  }
  bool binary(binary_t&) override { return value(Kind::kNull); }
  bool start_object(std::size_t) override { return value(Kind::kObject); }
  bool start_array(std::size_t) override { return value(Kind::kArray); }
  bool key(string_t& k) override {
    if (skip_depth_ == 0 && !frames_.empty()) frames_.back().key = std::move(k);
    return true;
  }
  bool end_object() override { return end(); }
  bool end_array() override { return end(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    throw std::runtime_error(e.what());
  }

 private:
  enum class Kind { kNull, kBool, kInteger, kFloat, kString, kObject, kArray };
  enum class Frame_ { kRoot, kWindows, kWindow, kTabs, kTab, kEntries, kEntry };
  enum class Slot { kSkip, kRoot, kWindows, kWindow, kTabs, kTab, kEntries, kEntry, kIndex, kUrl, kTitle };
  struct Frame {
    Frame_ kind;
    std::string key;
  };
  struct Entry {
    bool usable = true;  // an object whose url and title are texts (or absent)
    Tab tab;
  };

  [[noreturn]] static void shape(const char* what) { throw std::runtime_error(what); }

  Slot slot() const {
    if (frames_.empty()) return root_seen_ ? Slot::kSkip : Slot::kRoot;
    const Frame& f = frames_.back();
    switch (f.kind) {
      case Frame_::kRoot: return f.key == "windows" ? Slot::kWindows : Slot::kSkip;
      case Frame_::kWindows: return Slot::kWindow;
      case Frame_::kWindow: return f.key == "tabs" ? Slot::kTabs : Slot::kSkip;
      case Frame_::kTabs: return Slot::kTab;
      case Frame_::kTab:
        if (f.key == "entries") return Slot::kEntries;
        return f.key == "index" ? Slot::kIndex : Slot::kSkip;
      case Frame_::kEntries: return Slot::kEntry;
      case Frame_::kEntry:
        if (f.key == "url") return Slot::kUrl;
        return f.key == "title" ? Slot::kTitle : Slot::kSkip;
    }
    return Slot::kSkip;
  }

  void push(Frame_ kind) { frames_.push_back({kind, {}}); }
  bool container(Kind k) const { return k == Kind::kObject || k == Kind::kArray; }

  bool value(Kind k) {
    if (skip_depth_ > 0) {
      if (container(k)) ++skip_depth_;
      return true;
    }
    switch (slot()) {
      case Slot::kSkip:
        if (container(k)) skip_depth_ = 1;
        return true;
      case Slot::kRoot:
        root_seen_ = true;
        if (k != Kind::kObject) shape("the session store is not a JSON object");
        push(Frame_::kRoot);
        return true;
      case Slot::kWindows:
        if (k != Kind::kArray) shape("'windows' is not an array");
        tabs.clear();  // a repeated key replaces the earlier value
        push(Frame_::kWindows);
        return true;
      case Slot::kWindow:
        if (k != Kind::kObject) shape("a window is not an object");
        window_tabs_.clear();
        push(Frame_::kWindow);
        return true;
      case Slot::kTabs:
        if (k != Kind::kArray) shape("'tabs' of a window is not an array");
        window_tabs_.clear();
        push(Frame_::kTabs);
        return true;
      case Slot::kTab:
        if (k != Kind::kObject) shape("a tab is not an object");
        entries_.clear();
        index_ = 1;
        index_is_float_ = false;
        push(Frame_::kTab);
        return true;
      case Slot::kEntries:
        if (k != Kind::kArray) shape("'entries' of a tab is not an array");
        entries_.clear();
        push(Frame_::kEntries);
        return true;
      case Slot::kEntry:
        if (k == Kind::kObject) {
          entry_ = Entry{};
          push(Frame_::kEntry);
        } else {
          entries_.push_back(Entry{false, {}});
          if (k == Kind::kArray) skip_depth_ = 1;
        }
        return true;
      case Slot::kIndex:
        index_is_float_ = false;
        if (k == Kind::kInteger) {
          index_ = int_value_;
        } else if (k == Kind::kBool) {
          index_ = bool_value_ ? 1 : 0;
        } else if (k == Kind::kFloat) {
          // A fractional index passes the range test but cannot pick an entry.
          index_is_float_ = true;
          float_index_ = float_value_;
        } else {
          shape("'index' of a tab is not a number");
        }
        return true;
      case Slot::kUrl:
      case Slot::kTitle:
        if (k == Kind::kString) {
          (slot() == Slot::kUrl ? entry_.tab.url : entry_.tab.title) = std::move(*string_value_);
        } else {
          entry_.usable = false;
          if (container(k)) skip_depth_ = 1;
        }
        return true;
    }
    return true;
  }

  bool end() {
    if (skip_depth_ > 0) {
      --skip_depth_;
      return true;
    }
    if (frames_.empty()) return true;
    const Frame_ kind = frames_.back().kind;
    frames_.pop_back();
    switch (kind) {
      case Frame_::kEntry: entries_.push_back(std::move(entry_)); break;
      case Frame_::kTab:
        if (index_is_float_) {
          const double i = float_index_ - 1;
          if (!entries_.empty() && i >= 0 && i < static_cast<double>(entries_.size())) {
            shape("the 'index' of a tab is not a whole number");
          }
        } else if (!entries_.empty() && index_ >= 1 && static_cast<std::uint64_t>(index_ - 1) < entries_.size()) {
          Entry& chosen = entries_[static_cast<std::size_t>(index_ - 1)];
          if (!chosen.usable) shape("the current entry of a tab is not an object with text url and title");
          window_tabs_.push_back(std::move(chosen.tab));
        }
        entries_.clear();
        break;
      case Frame_::kWindow:
        for (auto& t : window_tabs_) tabs.push_back(std::move(t));
        window_tabs_.clear();
        break;
      default: break;
    }
    return true;
  }

  std::vector<Frame> frames_;
  std::size_t skip_depth_ = 0;
  bool root_seen_ = false;
  bool bool_value_ = false;
  std::int64_t int_value_ = 0;
  string_t* string_value_ = nullptr;
  std::vector<Tab> window_tabs_;
  std::vector<Entry> entries_;
  std::int64_t index_ = 1;
  bool index_is_float_ = false;
  double float_index_ = 0;
  double float_value_ = 0;
  Entry entry_;
};

using files::is_dir;
using files::is_file;

void add_unique(std::vector<std::string>& list, const std::string& item) {
  for (const auto& x : list) {
    if (x == item) return;
  }
  list.push_back(item);
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  if (from.empty()) return text;
  std::size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    pos += to.size();
  }
  return text;
}

std::string directory_list_text(const std::vector<std::string>& dirs, const std::string& home) {
  std::string out = "[";
  for (std::size_t i = 0; i < dirs.size(); ++i) {
    if (i) out += ", ";
    out += "'" + replace_all(dirs[i], home, "~") + "'";
  }
  return out + "]";
}

// Reads at most `limit` bytes; a longer file is reported through `too_long`.
std::string read_prefix(const std::string& path, std::size_t limit, bool& too_long) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw OsError(errno ? errno : EIO, path);
  std::string data(limit + 1, '\0');
  in.read(data.data(), static_cast<std::streamsize>(data.size()));
  if (in.bad()) throw OsError(EIO, path);
  data.resize(static_cast<std::size_t>(in.gcount()));
  too_long = data.size() > limit;
  if (too_long) data.resize(limit);
  return data;
}

constexpr const char* kPrefix = "[_firefox_read_sessionstore] ";

}  // namespace

std::vector<Tab> parse_session_tabs(std::string_view json) {
  TabCollector collector;
  Json::sax_parse(json.begin(), json.end(), &collector, nlohmann::detail::input_format_t::json, true);
  return std::move(collector.tabs);
}

std::string join_path(const std::string& a, const std::string& b) {
  if (!b.empty() && b.front() == '/') return b;
  if (a.empty() || a.back() == '/') return a + b;
  return a + "/" + b;
}

std::string home_directory() {
  if (const char* h = std::getenv("HOME")) return h;
  if (const passwd* pw = ::getpwuid(::getuid())) return pw->pw_dir ? pw->pw_dir : "";
  return {};
}

std::vector<std::string> candidate_directories(const std::string& profile_dir, const std::string& home) {
  std::vector<std::string> dirs;
  if (!profile_dir.empty()) dirs.push_back(profile_dir);
  const std::string mozilla = join_path(home, ".mozilla/firefox");
  for (const std::string& d : {join_path(mozilla, "default"), mozilla}) {
    if (is_dir(d)) add_unique(dirs, d);
  }
  if (!is_dir(mozilla)) return dirs;
  std::error_code ec;
  fs::directory_iterator it(mozilla, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string d = join_path(mozilla, it->path().filename().string());
    if (!is_dir(d)) continue;
    bool known = false;
    for (const auto& x : dirs) known = known || x == d;
    if (known) continue;
    if (is_file(join_path(d, "prefs.js")) || is_file(join_path(d, "user.js"))) dirs.push_back(d);
  }
  return dirs;
}

std::vector<std::string> candidate_files(const std::vector<std::string>& directories) {
  std::vector<std::string> files;
  for (const auto& d : directories) {
    const std::string backups = join_path(d, "sessionstore-backups");
    if (is_dir(backups)) {
      for (const char* name : {"recovery.jsonlz4", "recovery.baklz4", "previous.jsonlz4"}) {
        const std::string f = join_path(backups, name);
        if (is_file(f)) files.push_back(f);
      }
    }
    for (const char* rel : {"sessionstore.jsonlz4", "sessionstore-backups/recovery.jsonlz4"}) {
      const std::string f = join_path(d, rel);
      if (is_file(f)) files.push_back(f);
    }
  }
  return files;
}

SessionStore read_session_store(const SessionStoreOptions& o) {
  auto log = [&](LogLevel level, const std::string& text) {
    if (o.log) o.log(level, text);
  };
  auto sleep = [&](double seconds) {
    if (o.sleep) {
      o.sleep(seconds);
    } else {
      std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    }
  };
  const double max_wait = std::isnan(o.max_wait) ? 0.0 : o.max_wait;

  SessionStore result;
  const std::vector<std::string> dirs = candidate_directories(o.profile_dir, o.home);
  const auto start = std::chrono::system_clock::now();
  std::vector<std::string> files;
  for (;;) {
    files = candidate_files(dirs);
    const double elapsed = std::chrono::duration<double>(std::chrono::system_clock::now() - start).count();
    if (!files.empty() || elapsed >= max_wait) break;
    sleep(0.5);
  }
  if (files.empty()) {
    log(LogLevel::kWarning, std::string(kPrefix) + "Not found sessionstore File (Search " +
                                std::to_string(dirs.size()) +
                                " directory/directories: " + directory_list_text(dirs, o.home) + ")");
    return result;
  }

  for (const auto& path : files) {
    std::string bytes;
    try {
      bool too_long = false;
      bytes = read_prefix(path, kMozLz4HeaderBytes, too_long);
      if (!has_mozlz4_header(bytes)) continue;
      const std::size_t declared = mozlz4_declared_length(bytes);
      if (declared > kMaxDecompressedBytes) {
        log(LogLevel::kDebug, std::string(kPrefix) + "lz4 DecompressFailed: " + decode_mozlz4(bytes).error);
        continue;
      }
      // Read no more than a block of the declared length can take.
      bytes = read_prefix(path, mozlz4_max_file_size(declared), too_long);
      if (too_long) {
        log(LogLevel::kDebug, std::string(kPrefix) +
                                  "lz4 DecompressFailed: compressed block is "
                                  "longer than " +
                                  std::to_string(declared) + " bytes can take");
        continue;
      }
    } catch (const std::exception& e) {
      log(LogLevel::kDebug, std::string(kPrefix) + "Read " + path + " Failed: " + e.what());
      continue;
    }
    MozLz4Result decoded = decode_mozlz4(bytes);
    if (decoded.status == MozLz4Status::kNotMozLz4) continue;
    if (decoded.status == MozLz4Status::kDecompressFailed) {
      log(LogLevel::kDebug, std::string(kPrefix) + "lz4 DecompressFailed: " + decoded.error);
      continue;
    }
    try {
      result.tabs = parse_session_tabs(decoded.data);
    } catch (const std::exception& e) {
      log(LogLevel::kDebug, std::string(kPrefix) + "Read " + path + " Failed: " + e.what());
      continue;
    }
    if (!result.tabs.empty()) {
      result.url = result.tabs.front().url;
      result.title = result.tabs.front().title;
    }
    log(LogLevel::kInfo, std::string(kPrefix) + "ReadSuccess: " + std::to_string(result.tabs.size()) +
                             " tab(s), whenfront: " + std::string(utf8::prefix(result.title, 50)));
    return result;
  }
  return result;
}

}  // namespace corvane::veilor::firefox
