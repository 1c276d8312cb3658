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
    testing::Values(TypeCase{"report.pdf", "application/pdf"},
                    TypeCase{"PHOTO.JPG", "image/jpeg"},
                    TypeCase{"a.b.JpEg", "image/jpeg"},
                    TypeCase{"backup.tar.gz", "application/gzip"},
                    TypeCase{"BACKUP.TAR.GZ", "application/gzip"},
                    TypeCase{"backup.gz", "application/octet-stream"},
                    TypeCase{"Makefile", "application/octet-stream"},
                    TypeCase{".pdf", "application/octet-stream"},
                    TypeCase{"trailing.", "application/octet-stream"},
                    TypeCase{"deck.pptx",
                             "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
                    TypeCase{"notes.md", "text/markdown"},
                    TypeCase{"clip.webm", "video/webm"},
                    TypeCase{"名前.TXT", "text/plain"},
                    TypeCase{"x.p\xc3\xa4" "f", "application/octet-stream"}));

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
    dir_ = fs::temp_directory_path() /
           ("parcelgate_test_" + std::to_string(getpid()) + "_" +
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

  const fs::path target = dir_ / "copy.bin";
  EXPECT_EQ(pg::copy_with_times(source, target), bytes.size());
  struct stat st {};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_atim.tv_sec, 1000000000);
  EXPECT_EQ(st.st_atim.tv_nsec, 123456789);
  EXPECT_EQ(st.st_mtim.tv_sec, 1100000000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 987654321);
  EXPECT_EQ(read(target), bytes);
}

TEST_F(Copy, FollowsALinkAtTheSourceAndReplacesAFileAtTheTarget) {
  const fs::path real = write("real.txt", "new bytes");
  fs::create_symlink(real, dir_ / "link.txt");
  const fs::path target = write("existing.txt", "old, longer content");
  EXPECT_EQ(pg::copy_with_times(dir_ / "link.txt", target), 9u);
  EXPECT_EQ(read(target), "new bytes");
  EXPECT_FALSE(fs::is_symlink(target));
}

TEST_F(Copy, EmptyFileGivesZero) {
  EXPECT_EQ(pg::copy_with_times(write("empty", ""), dir_ / "copy"), 0u);
  EXPECT_EQ(fs::file_size(dir_ / "copy"), 0u);
}

TEST_F(Copy, NeverWritesThroughALinkAtTheTarget) {
  const fs::path victim = write("victim.txt", "keep me");
  fs::create_symlink(victim, dir_ / "planted");
  EXPECT_THROW(pg::copy_with_times(write("source.txt", "payload"), dir_ / "planted"),
               std::runtime_error);
  EXPECT_EQ(read(victim), "keep me");
}

TEST_F(Copy, FailuresReadAsTheInterpretersOsErrors) {
  try {
    pg::copy_with_times(dir_ / "missing.txt", dir_ / "copy");
    FAIL() << "copied a missing file";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "[Errno 2] No such file or directory: '" + (dir_ / "missing.txt").string() + "'");
  }
  EXPECT_FALSE(fs::exists(dir_ / "copy"));
  // A pipe put where a file was tested would never end.
  ASSERT_EQ(mkfifo((dir_ / "pipe").c_str(), 0600), 0);
  EXPECT_THROW(pg::copy_with_times(dir_ / "pipe", dir_ / "copy"), std::runtime_error);
  EXPECT_THROW(pg::copy_with_times(write("a", "x"), dir_ / "no" / "folder"), std::runtime_error);
}

}  // namespace
