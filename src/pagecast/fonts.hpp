#pragma once
// The font a document is set in. Documents mostly hold Chinese text, which the
// writer's built-in Helvetica cannot show: TrueType fonts with Chinese glyphs are
// looked for where each operating system keeps them and in the usual font folders,
// every one found is registered, and the first of a fixed list of preferred names
// that was registered is chosen. The machine's own Chinese face, as fontconfig knows
// it, is registered too, so that Chinese text never falls back to empty boxes.

#include <optional>
#include <string>
#include <vector>

namespace corvane::pagecast::fonts {

// Where discovery looks. of_this_machine() reads the operating system, the home
// folder and WINDIR; tests set their own.
struct Places {
  std::string os;      // "Linux", "Darwin", "Windows", ...
  std::string home;    // for the "~" of the font folders
  std::string windir;  // Windows' folder
  std::string root;    // put before every fixed path and font folder (tests); "" here
  bool ask_fontconfig = true;

  static Places of_this_machine();
};

// One font to register: a file, the name it is registered under, and the face of a
// collection file (none for a single-font file).
struct Candidate {
  std::string path;
  std::string name;
  std::optional<int> index;
};

// The fixed candidates of the operating system, then those found in its font folders,
// then the machine's Chinese face.
std::vector<Candidate> candidates(const Places& places);

// The log lines of a discovery (the host's module logger).
class Log {
 public:
  virtual ~Log() = default;
  virtual void debug(const std::string& text) = 0;
  virtual void warning(const std::string& text) = 0;
};

struct Choice {
  std::string font_name;  // a preferred registered name, or "Helvetica"
  // What the layout asks for: the chosen face's family, then the families of the other
  // registered Chinese faces, so that text the chosen face cannot show still shows.
  std::string families;
};

// Registers every candidate (logging each), then chooses. Runs anew at every call.
Choice discover(const Places& places, Log& log);

}  // namespace corvane::pagecast::fonts
