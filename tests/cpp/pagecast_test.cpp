/*
 * Checks the path from content blocks to a PDF file and back to text, along with the parts it
 * rests on: page ranges, text cuts, palettes, font discovery, the count of inflated bytes and line
 * setting. The file tests share a fixture that gives each test an empty folder and removes it
 * afterwards. Font tests build a small file tree there and point discovery at it, while creation
 * tests read content into a job, prepare it, write it and then examine the folder or read the PDF
 * back. Expected messages are compared as exact text in most places, so a change of wording breaks
 * them.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "docblocks/content.hpp"
#include "pagecast/inflate_check.hpp"
#include "pagecast/create.hpp"
#include "pagecast/fonts.hpp"
#include "pagecast/palettes.hpp"
#include "pagecast/pdf/text.hpp"
#include "pagecast/read.hpp"

using namespace corvane;
using namespace corvane::pagecast;
namespace fs = std::filesystem;

// Fontconfig keeps the fonts it has read, for the life of the process, behind offsets
// the leak checker cannot follow; so do pango's caches built over them.
extern "C" const char* __lsan_default_suppressions() {
  // LeakSanitizer looks this function up by its C name, so it must stay outside the unnamed
  // namespace and keep its linkage. Each line names a library whose frames mark a leak as
  // expected.
  return "leak:libfontconfig.so\nleak:libpango-1.0.so\nleak:libpangoft2-1.0.so\n";
}

namespace {

// Gives each test a folder of its own, so tests can count directory entries without seeing one
// another's files.
class Scratch : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X's with the chosen name, so this has to be a writable array and not
    // a pointer to a literal.
    char pattern[] = "/tmp/pagecast_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    // Links are resolved once here, so that paths built from root_ can be compared as plain text
    // with paths in messages.
    root_ = fs::canonical(pattern).string();
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string path(const std::string& rest) const { return root_ + "/" + rest; }
  static void write(const std::string& p, const std::string& text) {
    fs::create_directories(fs::path(p).parent_path());
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the caller goes on.
    std::ofstream(p, std::ios::binary) << text;
  }
  static std::string read(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The target need not exist, and a relative one would count from the link's own folder; the
  // callers pass absolute paths.
  static void link(const std::string& target, const std::string& p) {
    fs::create_directories(fs::path(p).parent_path());
    fs::create_symlink(target, p);
  }

  // Has no trailing slash; path adds the separator.
  std::string root_;
};

// Keeps log lines instead of printing them, so that tests can check their number, order and
// wording.
struct Lines : fonts::Log {
  void debug(const std::string& t) override { debug_lines.push_back(t); }
  void warning(const std::string& t) override { warnings.push_back(t); }
  std::vector<std::string> debug_lines, warnings;
};

// A real font of the machine. Tests link to it under various names, because registration needs a
// readable font file, and they fail where it is not installed.
constexpr const char* kWqy = "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc";
// Compared byte for byte with the logged warning, odd wording and full-width punctuation included.
constexpr const char* kFallbackWarning =
    "PDF: thehasChinese fontRegisterFailed，willuseuse Helvetica（ChinesecontentwillShowForgarbledorjustframe）";

}  // namespace

// --- reading: page ranges and cuts -------------------------------------------

struct RangeCase {
  // The request, with pages counted from 1. An end of 0 or less stands for the last page.
  std::int64_t start, end, total;
  std::int64_t first, last;  // indexes from 0: first up to last - 1
};

// GoogleTest finds this through the argument's namespace, so it must be declared beside RangeCase.
// Without it a failing case would be shown as raw bytes.
void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.start << ".." << c.end << " of " << c.total; }

class PageRanges : public testing::TestWithParam<RangeCase> {};

TEST_P(PageRanges, ClampToTheFile) {
  const PageRange r = page_range(GetParam().start, GetParam().end, GetParam().total);
  EXPECT_EQ(r.first, GetParam().first);
  EXPECT_EQ(r.end, GetParam().last);
}

// The extreme values catch arithmetic done before clamping: kMin - 1, for instance, would
// overflow.
constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
constexpr auto kMax = std::numeric_limits<std::int64_t>::max();

// For 5 pages, a start of 9 falls back to the last page, indexes 4 to 5. A start of 4 with an end
// of 2 gives 3 to 3, an empty range and not a reversed one. A file without pages gives 0 to 0.
INSTANTIATE_TEST_SUITE_P(Cases, PageRanges,
                         testing::Values(RangeCase{1, 0, 5, 0, 5}, RangeCase{0, 0, 5, 0, 5}, RangeCase{-3, 0, 5, 0, 5},
                                         RangeCase{1, -2, 5, 0, 5}, RangeCase{2, 99, 5, 1, 5}, RangeCase{9, 0, 5, 4, 5},
                                         RangeCase{9, 9, 5, 4, 5}, RangeCase{4, 2, 5, 3, 3}, RangeCase{1, 0, 0, 0, 0},
                                         RangeCase{kMin, kMin, 3, 0, 3}, RangeCase{kMax, kMax, 3, 2, 3}));

TEST(CutText, CountsCharactersAndMarksTheCut) {
  // The escaped bytes are a full-width comma in UTF-8. The marker is added after the cut, so the
  // result may be longer than the limit.
  const std::string marker = "\n\n... (Truncated\xEF\xBC\x8Ctotal ";
  EXPECT_EQ(cut_text("abc", 3), "abc");
  EXPECT_EQ(cut_text("abcd", 3), "abc" + marker + "4 characters)");
  EXPECT_EQ(cut_text("abc", 0), marker + "3 characters)");
  // Text no longer than its limit gets no marker, not even at a limit of 0.
  EXPECT_EQ(cut_text("", 0), "");
  // A negative limit counts back from the end: 5 - 2 keeps three characters. In the next case 2 -
  // 5 falls below zero and keeps none.
  EXPECT_EQ(cut_text("abcde", -2), "abc" + marker + "5 characters)");
  EXPECT_EQ(cut_text("ab", -5), marker + "2 characters)");
  // Three characters of three bytes each. The limit of 2 keeps six bytes, so the cut never splits
  // a character, and the total is given in characters.
  EXPECT_EQ(cut_text("\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97", 2), "\xE4\xB8\xAD\xE6\x96\x87" + marker + "3 characters)");
}

// --- palettes and page sizes ---------------------------------------------------

TEST(Palettes, NamedExactlyElseReport) {
  EXPECT_STREQ(palette_named("dark").text, "#e2e8f0");
  // Names are matched with their case; one that is not known gives the report palette, not an
  // error.
  EXPECT_STREQ(palette_named("Dark").name, "report");
  EXPECT_STREQ(palette_named("ocean").name, "report");
  EXPECT_STREQ(surfaces_of(palette_named("dark")).page, "#1a202c");
  // A null page colour is a normal value that callers must expect; among the palettes tried here,
  // dark has one and warm does not.
  EXPECT_EQ(surfaces_of(palette_named("warm")).page, nullptr);
  const Surfaces& light = surfaces_of(palette_named("report"));
  EXPECT_STREQ(callout_background(light, "warning"), "#fffbeb");
  EXPECT_STREQ(callout_background(light, "error"), "#fff5f5");
  EXPECT_STREQ(callout_background(light, "success"), "#f0fff4");
  // Styles are matched with their case too, so "Warning" gets the same default background as the
  // unknown "tip".
  EXPECT_STREQ(callout_background(light, "Warning"), "#ebf8ff");
  EXPECT_STREQ(callout_background(light, "tip"), "#ebf8ff");
  const Rgb c = Rgb::hex("#1a365d");
  // Channels are stored as fractions from 0 to 1, so 0x1a is held as 26 / 255.
  EXPECT_DOUBLE_EQ(c.r * 255, 0x1a);
  EXPECT_DOUBLE_EQ(c.b * 255, 0x5d);
}

TEST(PageSizes, A4InAnyCaseElseLetter) {
  // Sizes are in points, 72 to the inch: 210 mm / 25.4 * 72 is 595.28. Letter, 8.5 by 11 inches,
  // is 612 by 792.
  EXPECT_NEAR(page_size_named("a4").width, 595.28, 0.01);
  EXPECT_NEAR(page_size_named("A4").height, 841.89, 0.01);
  for (const char* other : {"A5", "Legal", "", "Letter"}) {
    EXPECT_EQ(page_size_named(other).width, 612) << other;
    EXPECT_EQ(page_size_named(other).height, 792) << other;
  }
}

// --- fonts ----------------------------------------------------------------------

class Fonts : public Scratch {
 protected:
  // Describes a made-up machine whose file system starts at the scratch folder. Fontconfig stays
  // off, or the fonts of the real machine would change the results.
  fonts::Places places(const std::string& os = "Linux") const {
    fonts::Places p;
    p.os = os;
    p.home = path("home");
    p.windir = "C:\\Windows";
    p.root = root_;
    p.ask_fontconfig = false;
    return p;
  }
};

TEST_F(Fonts, FixedCandidatesPerOperatingSystem) {
  const auto mac = fonts::candidates(places("Darwin"));
  ASSERT_GE(mac.size(), 20u);
  EXPECT_EQ(mac[0].path, path("System/Library/Fonts/PingFang.ttc"));
  EXPECT_EQ(mac[1].name, "PingFangSC-Semibold");
  // The index picks a face inside a font collection. It is absent for the entries that name no
  // face, which differs from index 0.
  EXPECT_EQ(mac[1].index, 1);
  EXPECT_EQ(mac[7].name, "ArialNative");
  EXPECT_FALSE(mac[7].index);
  EXPECT_EQ(mac[8].name, "DroidSansFallback");

  const auto windows = fonts::candidates(places("Windows"));
  // The root is put before the Windows folder as plain text with no separator, so path() would
  // give a different string.
  EXPECT_EQ(windows[0].path, root_ + "C:\\Windows\\Fonts\\msyh.ttc");
  EXPECT_EQ(windows[2].name, "SimHei");
  EXPECT_FALSE(windows[2].index);
  EXPECT_EQ(windows[3].index, 0);
  EXPECT_EQ(windows.size(), 16u);  // Windows searches no font folder

  const auto linux_list = fonts::candidates(places());
  // None of these files exists in the scratch folder: the fixed candidates are listed without a
  // look at the disk. The next test relies on there being twelve and starts reading at index 12.
  ASSERT_EQ(linux_list.size(), 12u);
  EXPECT_EQ(linux_list[3].name, "WQYZenHei");
  EXPECT_EQ(linux_list[3].index, 0);
  EXPECT_EQ(linux_list[11].name, "DejaVuSans");
}

TEST_F(Fonts, FontFoldersAreWalkedForFilesNamedLikeChineseFonts) {
  write(path("usr/local/share/fonts/Noto Sans CJK SC-Regular.ttc"), "x");
  write(path("usr/local/share/fonts/Arial.ttf"), "x");
  write(path("usr/local/share/fonts/notes-chinese.txt"), "x");
  // The upper-case extension and the subfolder must both be accepted, while Arial.ttf fails on its
  // name and the .txt file on its extension.
  write(path("usr/local/share/fonts/sub/MyCJK.TTF"), "x");
  write(path("home/.fonts/SimHei.ttf"), "x");
  write(path("home/.local/share/fonts/deep/er/wqy-microhei.ttc"), "x");
  write(path("elsewhere/hidden-cjk.ttf"), "x");
  link(path("elsewhere"), path("home/.fonts/linked"));  // links to folders are not followed
  const auto all = fonts::candidates(places());
  std::vector<std::string> found;
  for (std::size_t i = 12; i < all.size(); ++i) {
    // Shows a face index as "@0", so that one string covers both name and index; the .ttc
    // collections have one and the single .ttf fonts do not.
    found.push_back(all[i].name + (all[i].index ? "@" + std::to_string(*all[i].index) : ""));
  }
  // Names are file names without extension, spaces and hyphens. The system folder comes before the
  // home folders.
  EXPECT_EQ(found, (std::vector<std::string>{"NotoSansCJKSCRegular@0", "MyCJK", "SimHei", "wqymicrohei@0"}));
  EXPECT_EQ(all[13].path, path("usr/local/share/fonts/sub/MyCJK.TTF"));
}

TEST_F(Fonts, ThePreferredRegisteredNameIsChosen) {
  link(kWqy, path("usr/share/fonts/truetype/wqy/wqy-zenhei.ttc"));
  link("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", path("usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
  link(kWqy, path("home/.fonts/SimHei.ttf"));
  Lines log;
  const fonts::Choice choice = fonts::discover(places(), log);
  // All three fonts register, as the log lines show, but only one name is chosen.
  EXPECT_EQ(choice.font_name, "WQYZenHei");
  // font_name is the candidate's name, while families holds the family name found in the font
  // itself, which is what text setting asks for.
  EXPECT_EQ(choice.families, "WenQuanYi Zen Hei");
  EXPECT_TRUE(log.warnings.empty());
  ASSERT_EQ(log.debug_lines.size(), 3u);
  EXPECT_EQ(log.debug_lines[0],
            "PDFChinese fontRegisterSuccess: WQYZenHei (" + path("usr/share/fonts/truetype/wqy/wqy-zenhei.ttc") + ")");
  EXPECT_EQ(log.debug_lines[2], "PDFChinese fontRegisterSuccess: SimHei (" + path("home/.fonts/SimHei.ttf") + ")");
}

TEST_F(Fonts, NoFontAtAllFallsBackToHelveticaWithAWarning) {
  // The name passes the search, so the failure comes only when the content is read as a font.
  write(path("home/.fonts/fake-cjk.ttf"), "not a font");
  Lines log;
  const fonts::Choice choice = fonts::discover(places(), log);
  EXPECT_EQ(choice.font_name, "Helvetica");
  EXPECT_EQ(choice.families, "Helvetica");
  // One warning for the unreadable file and one for the fallback. The fixed candidates that are
  // not on disk add none.
  ASSERT_EQ(log.warnings.size(), 2u);
  EXPECT_EQ(log.warnings[0], "PDFChinese fontRegisterFailed: fakecjk (" + path("home/.fonts/fake-cjk.ttf") +
                                 "): not a font file the writer can read");
  EXPECT_EQ(log.warnings[1], kFallbackWarning);
}

TEST_F(Fonts, AChineseFaceOutsideThePreferredNamesBacksHelvetica) {
  // "simhei" is not "SimHei": registered, never chosen, yet Chinese text shows in it.
  link(kWqy, path("home/.fonts/simhei.ttf"));
  Lines log;
  const fonts::Choice choice = fonts::discover(places(), log);
  EXPECT_EQ(choice.font_name, "Helvetica");
  // A family list in order of preference: Latin text uses Helvetica, and characters it lacks come
  // from the second family.
  EXPECT_EQ(choice.families, "Helvetica,WenQuanYi Zen Hei");
  EXPECT_TRUE(log.warnings.empty());
}

TEST_F(Fonts, TheMachinesOwnChineseFaceIsAskedOf) {
  fonts::Places p = places();
  // The scratch folder holds no fonts, so the single face logged below can only come from
  // fontconfig.
  p.ask_fontconfig = true;
  Lines log;
  const fonts::Choice choice = fonts::discover(p, log);
  // This machine has Debian's Noto CJK or WenQuanYi fonts: Chinese never shows as boxes.
  ASSERT_EQ(log.debug_lines.size(), 1u);
  EXPECT_EQ(choice.font_name, "Helvetica");
  EXPECT_NE(choice.families.find("Helvetica,"), std::string::npos);
  EXPECT_TRUE(log.warnings.empty());
}

// --- creating ----------------------------------------------------------------------

class Create : public Scratch {
 protected:
  // Reads the content as a caller would and hands over its blocks. Output path, folder and time
  // are left for the test to set.
  CreateJob job(const std::string& content) const {
    CreateJob j;
    const auto c = docblocks::read_content(content, {}, form_);
    j.blocks = c.blocks;
    j.font_places.ask_fontconfig = false;
    return j;
  }
  // Takes the job by value, so a test can pass the same one twice. The document has to be prepared
  // before it is written, and the final path is known from the prepared document.
  std::string create(CreateJob j) {
    Prepared p = prepare_document(j, log_, form_);
    write_document(p);
    return p.path();
  }
  // Gives the error text, or "no failure" when the document was written, so that a missing error
  // fails the comparison.
  std::string failure(CreateJob j) {
    try {
      create(std::move(j));
    } catch (const std::exception& e) {
      return e.what();
    }
    return "no failure";
  }

  // Used both when the content is read and when the document is prepared, so the two steps work
  // with the same form.
  docblocks::TextForm form_;
  Lines log_;
};

TEST_F(Create, WritesEveryBlockTypeIntoAPdf) {
  write(path("not-a-picture.png"), "text");
  // Many blocks are malformed on purpose: a heading without text, a number as text, a string as
  // items, rows longer and shorter than the headers, a bare 7. They must be tolerated. The raw
  // string is interrupted to insert the scratch paths.
  CreateJob j = job(R"([{"type": "h1", "text": "T"}, {"type": "h2", "text": 2}, {"type": "h3"},
      {"text": "body <b>&amp;</b>"}, {"type": "bullet", "items": ["a", "b"]},
      {"type": "numbered", "items": "xy"}, {"type": "table", "headers": ["A", "B"], "rows": [[1, 2, 3], [4]]},
      {"type": "image", "path": ")" +
                    path("not-a-picture.png") + R"("},
      {"type": "image", "path": ")" +
                    path("missing.png") + R"("},
      {"type": "divider"}, {"type": "pagebreak"}, {"type": "spacer", "height": 30},
      {"type": "callout", "text": "c", "style": "error"}, {"type": "quote"}, 7])");
  j.output_path = path("out/doc.pdf");
  j.title = "Cover";
  const std::string written = create(j);
  EXPECT_EQ(written, path("out/doc.pdf"));
  const std::string pdf = read(written);
  EXPECT_TRUE(pdf.starts_with("%PDF-"));
  EXPECT_NE(pdf.find("%%EOF"), std::string::npos);
  // The folder did not exist before, and the document is its only entry, so no temporary file
  // stays behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(path("out")), fs::directory_iterator()), 1);
}

TEST_F(Create, DefaultNamesAreReservedOnePerDocument) {
  CreateJob j = job("# A");
  j.default_folder = path("agent/userfiles");
  // A fixed time makes the default name predictable and makes the second document collide with the
  // first, which earns it the suffix _2.
  j.now_seconds = 1700000000;
  EXPECT_EQ(create(j), path("agent/userfiles/doc_1700000000.pdf"));
  EXPECT_EQ(create(j), path("agent/userfiles/doc_1700000000_2.pdf"));
  // A document that fails gives its reserved name back.
  CreateJob bad = job(R"([{"type": "spacer", "height": "tall"}])");
  bad.default_folder = j.default_folder;
  bad.now_seconds = j.now_seconds;
  EXPECT_EQ(failure(bad), "unsupported operand type(s) for -: 'float' and 'str'");
  // Still two entries: the failed job left neither a document nor an empty file holding its name.
  EXPECT_EQ(std::distance(fs::directory_iterator(path("agent/userfiles")), fs::directory_iterator()), 2);
}

TEST_F(Create, AFailedDocumentLeavesTheEarlierOneInPlace) {
  write(path("doc.pdf"), "earlier");
  CreateJob j = job(R"([{"type": "bullet", "items": 5}])");
  j.output_path = path("doc.pdf");
  EXPECT_EQ(failure(j), "'int' object is not iterable");
  // The block fails after the output path is set, yet the earlier content is untouched: the target
  // is not opened for writing before the document is ready.
  EXPECT_EQ(read(path("doc.pdf")), "earlier");

  fs::create_directories(path("folder.pdf"));
  CreateJob into_folder = job("# A");
  into_folder.output_path = path("folder.pdf");
  EXPECT_EQ(failure(into_folder), "[Errno 21] Is a directory: '" + path("folder.pdf") + "'");
  // Counts doc.pdf and folder.pdf only, so neither failure left a file. The check must stay ahead
  // of the next write, which adds a third entry.
  EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 2);

  write(path("file"), "x");
  CreateJob under_file = job("# A");
  under_file.output_path = path("file/doc.pdf");
  EXPECT_EQ(failure(under_file), "[Errno 17] File exists: '" + path("file") + "'");
}

// --- reading ---------------------------------------------------------------------------

TEST_F(Create, ReadsPagesUnderTheirHeaders) {
  CreateJob j = job(R"([{"text": "first"}, {"type": "pagebreak"}, {"text": "second"},
                        {"type": "pagebreak"}, {"text": "third"}])");
  j.output_path = path("three.pdf");
  create(j);
  // Without a range the request covers the whole file.
  ReadRequest all{path("three.pdf")};
  const ReadResult r = read_pdf(all);
  ASSERT_FALSE(r.error) << *r.error;
  EXPECT_EQ(r.total_pages, 3);
  EXPECT_EQ(r.pages_read, 3);
  EXPECT_EQ(r.message, "alreadyRead PDF: three.pdf (No.1-3/3page)");
  EXPECT_TRUE(r.output.starts_with("--- No. 1 page ---\nfirst")) << r.output;
  EXPECT_NE(r.output.find("\n\n--- No. 2 page ---\nsecond"), std::string::npos) << r.output;

  // An end before the start is not an error: the output is empty, no pages are counted, and the
  // message still shows both numbers.
  const ReadResult none = read_pdf({path("three.pdf"), 3, 2});
  EXPECT_EQ(none.output, "");
  EXPECT_EQ(none.pages_read, 0);
  EXPECT_EQ(none.message, "alreadyRead PDF: three.pdf (No.3-2/3page)");
}

TEST_F(Create, ReadFailuresAreAnswered) {
  // The message repeats the path as it was given, with the tilde not expanded.
  EXPECT_EQ(read_pdf({"~/no/such/file.pdf"}).error, "File does not exist: ~/no/such/file.pdf");
  EXPECT_EQ(read_pdf({root_}).error, "PDF Read failed: [Errno 21] Is a directory: '" + root_ + "'");
  write(path("text.pdf"), "plain text, no PDF");
  const ReadResult r = read_pdf({path("text.pdf")});
  ASSERT_TRUE(r.error);
  // Only the opening is compared, which leaves the wording of the parse error free.
  EXPECT_TRUE(r.error->starts_with("PDF Read failed: ")) << *r.error;
}

namespace {

// Compresses into the zlib format that FlateDecode expects. compressBound gives the worst-case
// size, and compress2 sets size to the bytes really used; without the resize the stream would end
// in padding zeros.
std::string deflated(const std::string& data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
            static_cast<uLong>(data.size()), 9);
  out.resize(size);
  return out;
}

// A bare object with no cross-reference table, enough because the checker finds streams in the raw
// bytes.
std::string stream_object(const std::string& dict, const std::string& data) {
  return "4 0 obj\n<<" + dict + ">>\nstream\r\n" + data + "\nendstream\nendobj\n";
}

}  // namespace

TEST(InflateCheck, CountsFlateLayersAndSkipsImages) {
  namespace pc = corvane::pagecast;
  const std::string text(100000, 'x');
  // The length of 9 is false, and the full 100000 bytes are still counted, so the check does not
  // depend on /Length.
  const std::string one = stream_object("/Filter /FlateDecode /Length 9", deflated(text));
  EXPECT_EQ(pc::check_inflated_sizes("%PDF-1.4\n" + one), text.size());
  // Two layers count both inflations; a dictionary nested in the filter's parameters
  // does not hide the filter.
  const std::string two =
      stream_object("/DecodeParms [<< /Predictor 1 >> null] /Filter [/FlateDecode /Fl]", deflated(deflated(text)));
  // The first inflation yields the inner compressed stream and the second the text, so both sizes
  // are added. /Fl is the short form of the same filter.
  EXPECT_EQ(pc::check_inflated_sizes(two), text.size() + deflated(text).size());
  const std::string image = stream_object("/Subtype /Image /Filter /FlateDecode", deflated(text));
  EXPECT_EQ(pc::check_inflated_sizes(image), 0u);
  const std::string other = stream_object("/Filter /LZWDecode", deflated(text));
  EXPECT_EQ(pc::check_inflated_sizes(other), 0u);

  // The limit holds for all streams together: each has 100000 bytes and fits, but the sum of
  // 200000 does not. The next line shows that reaching the limit exactly is allowed.
  EXPECT_THROW(pc::check_inflated_sizes(one + one, {.total_bytes = 150000}), pc::InflateTooLarge);
  EXPECT_EQ(pc::check_inflated_sizes(one + one, {.total_bytes = 200000}), 200000u);
}

TEST(InflateCheck, DamagedAndTruncatedStreamsCostNothing) {
  namespace pc = corvane::pagecast;
  const std::string data = deflated(std::string(100000, 'x'));
  EXPECT_EQ(pc::check_inflated_sizes(stream_object("/Filter /FlateDecode", "not deflated")), 0u);
  // What inflates before the cut may be counted, so the test asks only for less than the whole.
  EXPECT_LT(pc::check_inflated_sizes(stream_object("/Filter /FlateDecode", data.substr(0, 40))), 100000u);
  EXPECT_EQ(pc::check_inflated_sizes(">>stream\n"), 0u);
  EXPECT_EQ(pc::check_inflated_sizes("stream"), 0u);
  // Keywords without a dictionary, one after another, are passed over.
  std::string many;
  // About a megabyte of closing brackets with no opening ones. A checker that searched back to the
  // start from each keyword would need quadratic time.
  for (int i = 0; i < 100000; ++i) many += ">> stream\n";
  EXPECT_EQ(pc::check_inflated_sizes(many), 0u);
}

namespace {

// Each line as its text and its offset from the left edge.
using SetLines = std::vector<std::pair<std::string, double>>;

// Copies count lines of t, starting at line from. The text is copied so that the result does not
// depend on how long the layout lives.
void add_lines(SetLines& out, const corvane::pagecast::pdf::SetText& t, std::size_t from, std::size_t count) {
  const char* text = pango_layout_get_text(t.layout.get());
  for (std::size_t i = from; i < from + count; ++i) {
    // Pango gives start_index and length in bytes of the layout's text, so they can be applied to
    // the char pointer directly.
    out.emplace_back(std::string(text + t.lines[i]->start_index, static_cast<std::size_t>(t.lines[i]->length)),
                     t.offsets[i]);
  }
}

}  // namespace

// A long text set piece by piece gives the lines of the text set whole.
TEST(LineSource, PiecesGiveTheLinesOfTheWholeText) {
  namespace pdf = corvane::pagecast::pdf;
  std::string words;
  // Word lengths run through 1 to 11 (1, 8, 4, ...) to make line breaks uneven. Three times
  // kPieceBytes ensures that the text cannot fit in one piece.
  for (int i = 0; words.size() < 3 * pdf::kPieceBytes; ++i) {
    words += std::string(1 + (i * 7) % 11, static_cast<char>('a' + i % 26)) + ' ';
  }
  std::string paragraphs = words;
  // Overwrites characters instead of inserting, so the length stays the same and the paragraphs
  // end at places unrelated to the pieces.
  for (std::size_t at = 5000; at < paragraphs.size(); at += 23000) paragraphs[at] = '\n';
  pdf::TextStyle justified;
  justified.align = pdf::TextStyle::Align::kJustify;
  // The indent belongs to the start of a paragraph; a piece that begins in the middle of one must
  // not be indented again.
  justified.first_line_indent = 20;
  pdf::TextStyle centred;
  // Centring makes a line's offset depend on its width, so a line broken differently shows in the
  // offset as well as in the text.
  centred.align = pdf::TextStyle::Align::kCenter;

  pdf::TextSetter setter("DejaVu Sans", 0);
  for (const auto* style : {&justified, &centred}) {
    for (const std::string* text : {&words, &paragraphs}) {
      SetLines whole, pieces;
      const pdf::SetText all = setter.set(*text, *style, 300);
      add_lines(whole, all, 0, all.lines.size());
      pdf::LineSource source(setter, *text, *style, 300);
      // Asks for a single line to learn whether anything is left, then takes batches of up to 37,
      // so that batches and pieces need not end together.
      while (source.ready(1) > 0) {
        source.take(source.ready(37), [&](const pdf::SetText& t, std::size_t from, std::size_t count, std::size_t) {
          add_lines(pieces, t, from, count);
        });
      }
      // Guards the comparison below, which two empty lists would also pass. Offsets are then
      // compared exactly, with no tolerance.
      ASSERT_GT(whole.size(), 100u);
      EXPECT_EQ(pieces, whole);
    }
  }
}
