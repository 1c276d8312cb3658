#include "pagecast/font_registry.hpp"

#include <fontconfig/fontconfig.h>
#include <sys/stat.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <tuple>
#include <variant>

namespace corvane::pagecast::fonts {
namespace {

struct PatternFree {
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using Pattern = std::unique_ptr<FcPattern, PatternFree>;
struct FontSetFree {
  void operator()(FcFontSet* s) const { FcFontSetDestroy(s); }
};

constexpr FcChar32 kZhong = 0x4E2D;  // 中
constexpr FcChar32 kWen = 0x6587;    // 文

bool holds_chinese(FcPattern* p) {
  FcCharSet* cs = nullptr;
  return FcPatternGetCharSet(p, FC_CHARSET, 0, &cs) == FcResultMatch && cs && FcCharSetHasChar(cs, kZhong) &&
         FcCharSetHasChar(cs, kWen);
}

std::string family_of(FcPattern* p) {
  FcChar8* family = nullptr;
  if (FcPatternGetString(p, FC_FAMILY, 0, &family) != FcResultMatch || !family) return {};
  return reinterpret_cast<const char*>(family);
}

// A file is read again only when it changed.
using FileKey = std::tuple<std::string, int, std::int64_t, std::int64_t, std::int64_t>;

struct Registry {
  std::mutex lock;
  std::map<FileKey, std::variant<Face, std::string>> read;  // a face, or why not
  std::map<std::string, Face> names;
  std::set<std::string> handed_to_fontconfig;
  std::atomic<std::uint64_t> generation{0};
};

Registry& registry() {
  static Registry* r = new Registry;  // outlives every caller, also at exit
  return *r;
}

std::variant<Face, std::string> read_face(const std::string& path, int index) {
  int count = 0;
  Pattern p(FcFreeTypeQuery(reinterpret_cast<const FcChar8*>(path.c_str()), index, nullptr, &count));
  if (!p) {
    if (count > 0 && index >= count) {
      return "the collection has " + std::to_string(count) + " faces, none of index " + std::to_string(index);
    }
    return std::string("not a font file the writer can read");
  }
  Face f{path, index, family_of(p.get()), holds_chinese(p.get())};
  if (f.family.empty()) return std::string("the font names no family");
  return f;
}

// The machine's own fonts need not be handed over again (reading them costs more
// than the check).
bool known_to_fontconfig(const std::string& path) {
  Pattern want(FcPatternCreate());
  FcPatternAddString(want.get(), FC_FILE, reinterpret_cast<const FcChar8*>(path.c_str()));
  FcObjectSet* fields = FcObjectSetBuild(FC_FILE, nullptr);
  std::unique_ptr<FcFontSet, FontSetFree> found(FcFontList(nullptr, want.get(), fields));
  FcObjectSetDestroy(fields);
  return found && found->nfont > 0;
}

}  // namespace

Face register_font(const std::string& name, const std::string& path, std::optional<int> index) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) throw RegistrationError("cannot open the font file");
  const int face_index = index.value_or(0);
  const FileKey key{path, face_index, static_cast<std::int64_t>(st.st_size),
                    static_cast<std::int64_t>(st.st_mtim.tv_sec), static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
  Registry& r = registry();
  std::lock_guard<std::mutex> hold(r.lock);
  auto it = r.read.find(key);
  if (it == r.read.end()) it = r.read.emplace(key, read_face(path, face_index)).first;
  if (const auto* why = std::get_if<std::string>(&it->second)) throw RegistrationError(*why);
  const Face face = std::get<Face>(it->second);
  if (r.handed_to_fontconfig.insert(path).second && !known_to_fontconfig(path)) {
    FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(path.c_str()));
    ++r.generation;
  }
  r.names[name] = face;
  return face;
}

std::optional<InstalledFace> installed_cjk_face() {
  Pattern want(FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif:lang=zh-cn")));
  if (!want) return std::nullopt;
  FcConfigSubstitute(nullptr, want.get(), FcMatchPattern);
  FcDefaultSubstitute(want.get());
  FcResult result = FcResultNoMatch;
  std::unique_ptr<FcFontSet, FontSetFree> sorted(FcFontSort(nullptr, want.get(), FcTrue, nullptr, &result));
  if (!sorted) return std::nullopt;
  for (int i = 0; i < sorted->nfont; ++i) {
    FcPattern* font = sorted->fonts[i];
    FcChar8* file = nullptr;
    FcBool outline = FcFalse;
    if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || !file) continue;
    if (FcPatternGetBool(font, FC_OUTLINE, 0, &outline) == FcResultMatch && !outline) continue;
    if (!holds_chinese(font)) continue;
    int index = 0;
    FcPatternGetInteger(font, FC_INDEX, 0, &index);
    return InstalledFace{reinterpret_cast<const char*>(file), index, family_of(font)};
  }
  return std::nullopt;
}

std::uint64_t registry_generation() { return registry().generation.load(); }

}  // namespace corvane::pagecast::fonts
