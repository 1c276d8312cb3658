#pragma once
// The process-wide register of the fonts a document may be set in: a font file (or a
// face of a collection) registered under a name, handed to fontconfig so that the
// layout finds it by its family. Registering a name again, as every document does,
// succeeds; a file is read once while it stays unchanged.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace corvane::pagecast::fonts {

struct Face {
  std::string path;
  int index = 0;       // face in a collection file
  std::string family;  // as fontconfig names it; what the layout asks for
  bool cjk = false;    // holds Chinese characters
};

// A file that is no font the writer can read, or has no face of that index.
class RegistrationError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads the face and registers it under `name` (replacing an earlier registration of
// that name). Thread-safe.
Face register_font(const std::string& name, const std::string& path, std::optional<int> index);

// A face installed on the machine, known to fontconfig, that holds Chinese characters:
// the system's preferred one for Simplified Chinese sans-serif text.
struct InstalledFace {
  std::string path;
  int index = 0;
  std::string family;
};
std::optional<InstalledFace> installed_cjk_face();

// Grows whenever a registration made fontconfig see a new file, so that the layout's
// font map knows to read its configuration again.
std::uint64_t registry_generation();

}  // namespace corvane::pagecast::fonts
