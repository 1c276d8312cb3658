// The publishing core: media types by name, file ids, month folders and the copy.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <stdexcept>

#include "parcelgate/store.hpp"

namespace pg = corvane::parcelgate;
namespace fs = std::filesystem;

namespace {

struct TypeCase {
  const char* name;
  const char* type;
};

class MimeType : public testing::TestWithParam<TypeCase> {};

TEST_P(MimeType, ByEnding) { EXPECT_EQ(pg::mime_type(GetParam().name), GetParam().type); }

INSTANTIATE_TEST_SUITE_P(
    Names, MimeType,
    testing::Values(TypeCase{"report.pdf", "application/pdf"}, TypeCase{"PHOTO.JPG", "image/jpeg"},
                    TypeCase{"a.b.JpEg", "image/jpeg"}, TypeCase{"backup.tar.gz", "application/gzip"},
                    TypeCase{"BACKUP.TAR.GZ", "application/gzip"}, TypeCase{"backup.gz", "application/octet-stream"},
                    TypeCase{"Makefile", "application/octet-stream"}, TypeCase{".pdf", "application/octet-stream"},
                    TypeCase{"trailing.", "application/octet-stream"},
                    TypeCase{"deck.pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
                    TypeCase{"notes.md", "text/markdown"}, TypeCase{"clip.webm", "video/webm"},
                    TypeCase{"名前.TXT", "text/plain"},
                    TypeCase{"x.p\xc3\xa4"
                             "f",
                             "application/octet-stream"}));

TEST(MimeTable, TwentyTwoRowsInOrder) {
  const auto& rows = pg::mime_rows();
  ASSERT_EQ(rows.size(), 22u);
  EXPECT_EQ(rows.front().ending, ".pdf");
  EXPECT_EQ(rows.back().ending, ".tar.gz");
  std::set<std::string_view> endings;
  for (const auto& row : rows) EXPECT_TRUE(endings.insert(row.ending).second) << row.ending;
}

TEST(FileId, TwelveCharactersOfAVersionFourUuid) {
  const std::regex shape("[0-9a-f]{8}-[0-9a-f]{3}");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string id = pg::new_file_id();
    EXPECT_TRUE(std::regex_match(id, shape)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
}

TEST(MonthFolder, YearAndMonth) {
  const auto at = [](int year, int month, int day) {
    return *corvane::calendar::LocalDateTime::from_fields(year, month, day, 23, 59, 59);
  };
  EXPECT_EQ(pg::month_folder_name(at(2025, 1, 31)), "2025-01");
  EXPECT_EQ(pg::month_folder_name(at(2025, 12, 1)), "2025-12");
  EXPECT_EQ(pg::month_folder_name(at(987, 2, 1)), "987-02");
}

class Copy : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("parcelgate_test_" + std::to_string(getpid()) + "_" +
                                        testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path write(const std::string& name, const std::string& bytes) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path dir_;
};

TEST_F(Copy, KeepsBytesModeAndTimes) {
  std::string bytes(300000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  const fs::path source = write("source.bin", bytes);
  ASSERT_EQ(chmod(source.c_str(), 0640), 0);
  const struct timespec times[2] = {{1000000000, 123456789}, {1100000000, 987654321}};
  ASSERT_EQ(utimensat(AT_FDCWD, source.c_str(), times, 0), 0);

  const pg::OpenedSource opened = pg::open_source(dir_.string(), "source.bin");
  ASSERT_EQ(opened.refusal, pg::SourceRefusal::none);
  fs::create_directory(dir_ / "uploads");
  EXPECT_EQ(pg::store_copy(opened, (dir_ / "uploads").string(), "2026-12", "id_copy.bin"), bytes.size());
  const fs::path target = dir_ / "uploads" / "2026-12" / "id_copy.bin";
  struct stat st {};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_atim.tv_sec, 1000000000);
  EXPECT_EQ(st.st_atim.tv_nsec, 123456789);
  EXPECT_EQ(st.st_mtim.tv_sec, 1100000000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 987654321);
  EXPECT_EQ(read(target), bytes);
  ASSERT_EQ(stat((dir_ / "uploads" / "2026-12").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
}

// What the open beneath the allowed folder finds, with both walks.
class OpenSource : public Copy, public testing::WithParamInterface<corvane::beneath::Walk> {};

TEST_P(OpenSource, RefusesWhatIsNotOnePlainFileBelow) {
  fs::create_directories(dir_ / "allowed" / "sub");
  write("secret.txt", "secret");
  write("allowed/sub/plain.txt", "plain");
  fs::create_symlink(dir_ / "secret.txt", dir_ / "allowed" / "link.txt");
  fs::create_directory_symlink(dir_, dir_ / "allowed" / "up");
  ASSERT_EQ(link((dir_ / "secret.txt").c_str(), (dir_ / "allowed" / "hard.txt").c_str()), 0);
  ASSERT_EQ(mkfifo((dir_ / "allowed" / "pipe").c_str(), 0600), 0);
  const struct {
    const char* relative;
    pg::SourceRefusal refusal;
  } cases[] = {
      {"sub/plain.txt", pg::SourceRefusal::none},      {"link.txt", pg::SourceRefusal::outside},
      {"up/secret.txt", pg::SourceRefusal::outside},   {"../secret.txt", pg::SourceRefusal::outside},
      {"hard.txt", pg::SourceRefusal::outside},        {"pipe", pg::SourceRefusal::not_a_file},
      {"sub", pg::SourceRefusal::not_a_file},          {"missing.txt", pg::SourceRefusal::missing},
      {"sub/plain.txt/x", pg::SourceRefusal::missing},
  };
  for (const auto& c : cases) {
    const pg::OpenedSource opened = pg::open_source((dir_ / "allowed").string(), c.relative, GetParam());
    EXPECT_EQ(opened.refusal, c.refusal) << c.relative;
    EXPECT_EQ(static_cast<bool>(opened.fd), c.refusal == pg::SourceRefusal::none) << c.relative;
  }
  EXPECT_EQ(pg::open_source((dir_ / "gone").string(), "x").refusal, pg::SourceRefusal::missing);
}

INSTANTIATE_TEST_SUITE_P(Walks, OpenSource,
                         testing::Values(corvane::beneath::Walk::automatic, corvane::beneath::Walk::by_component));

TEST_F(Copy, NeverWritesThroughWhatIsPlantedAtTheCopy) {
  write("source.txt", "payload");
  const pg::OpenedSource opened = pg::open_source(dir_.string(), "source.txt");
  const fs::path victim = write("victim.txt", "keep me");
  fs::create_directories(dir_ / "uploads" / "m");
  fs::create_symlink(victim, dir_ / "uploads" / "m" / "planted");
  EXPECT_THROW(pg::store_copy(opened, (dir_ / "uploads").string(), "m", "planted"), corvane::beneath::Error);
  EXPECT_EQ(read(victim), "keep me");
  fs::create_directory_symlink(dir_, dir_ / "uploads" / "linked-month");
  EXPECT_THROW(pg::store_copy(opened, (dir_ / "uploads").string(), "linked-month", "x"), corvane::beneath::Error);
  EXPECT_FALSE(fs::exists(dir_ / "x"));
}

TEST_F(Copy, FailuresReadAsTheInterpretersOsErrors) {
  write("source.txt", "payload");
  const pg::OpenedSource opened = pg::open_source(dir_.string(), "source.txt");
  try {
    pg::store_copy(opened, (dir_ / "no" / "uploads").string(), "m", "x");
    FAIL() << "copied into a missing folder";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "[Errno 2] No such file or directory: '" + (dir_ / "no" / "uploads").string() + "'");
  }
  ASSERT_EQ(chmod(write("locked.txt", "x").c_str(), 0), 0);
  if (geteuid() != 0) {  // root reads it anyway
    const pg::OpenedSource locked = pg::open_source(dir_.string(), "locked.txt");
    EXPECT_EQ(locked.refusal, pg::SourceRefusal::failed);
    EXPECT_EQ(locked.error, "[Errno 13] Permission denied: '" + (dir_ / "locked.txt").string() + "'");
  }
}

}  // namespace
