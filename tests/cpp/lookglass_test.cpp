#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "lookglass/region.hpp"
#include "lookglass/screen.hpp"
#include "lookglass/shot_file.hpp"
#include "x_server.hpp"

using namespace corvane;
using namespace corvane::lookglass;

TEST(LookglassRegion, FourTrimmedIntegersOrTheRightError) {
  const struct {
    const char* text;
    RegionError error;
    x11::Rect rect;
  } cases[] = {
      {"100,200,800,600", RegionError::none, {100, 200, 800, 600}},
      {"100 , 200 ,800, 600", RegionError::none, {100, 200, 800, 600}},
      {"-5,+3,0,0", RegionError::none, {-5, 3, 0, 0}},
      {"1,2,3", RegionError::format, {}},
      {"1,2,3,4,", RegionError::format, {}},
      {"", RegionError::format, {}},
      {"a,b,c,d", RegionError::integer, {}},
      {"1,2,3,4.5", RegionError::integer, {}},
      {"1,2,3,", RegionError::integer, {}},
      {"1,2,99999999999999999999,4", RegionError::integer, {}},
  };
  for (const auto& c : cases) {
    const RegionParse got = parse_region(c.text);
    EXPECT_EQ(got.error, c.error) << c.text;
    if (c.error == RegionError::none) {
      EXPECT_EQ(got.rect, c.rect) << c.text;
    }
  }
}

class LookglassFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("lookglass_files_" + std::to_string(::getpid()) + "_" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(LookglassFiles, SameSecondCapturesGetTheirOwnPrivateFiles) {
  const std::string when = stamp(0);
  EXPECT_EQ(when.size(), 15u);
  EXPECT_EQ(when[8], '_');
  const std::string dir = dir_.string();
  EXPECT_EQ(free_shot_path(dir, "20240131_154502"), dir + "/corvane_gui_screen_20240131_154502.png");

  ClaimedFile first = claim_shot_file(dir, "20240131_154502");
  ClaimedFile second = claim_shot_file(dir, "20240131_154502");
  EXPECT_EQ(first.path, dir + "/corvane_gui_screen_20240131_154502.png");
  EXPECT_EQ(second.path, dir + "/corvane_gui_screen_20240131_154502_1.png");
  struct stat info;
  ASSERT_EQ(::stat(first.path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(free_shot_path(dir, "20240131_154502"), dir + "/corvane_gui_screen_20240131_154502_2.png");

  // A link planted under the next name is neither followed nor replaced.
  const auto victim = dir_ / "victim";
  std::ofstream(victim) << "keep";
  std::filesystem::create_symlink(victim, dir_ / "corvane_gui_screen_20240131_154502_2.png");
  ClaimedFile third = claim_shot_file(dir, "20240131_154502");
  EXPECT_EQ(third.path, dir + "/corvane_gui_screen_20240131_154502_3.png");
  std::ifstream kept(victim);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep");

  EXPECT_THROW(claim_shot_file((dir_ / "missing").string(), "x"), std::runtime_error);
}

TEST(LookglassScreen, CapturesWriteAPngAndCountTheBlackBytes) {
  auto server = testing_support::XServer::start("320x200x24", false);
  ASSERT_NE(server, nullptr);
  ::setenv("DISPLAY", server->display.c_str(), 1);
  const auto dir = std::filesystem::temp_directory_path() / ("lookglass_screen_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  Screen screen;
  const auto monitors = screen.monitors();
  ASSERT_GE(monitors.size(), 2u);
  EXPECT_EQ(monitors[0], (x11::Rect{0, 0, 320, 200}));
  // A fresh Xvfb root is black.
  const Shot shot = screen.shoot({0, 0, 320, 200}, dir.string(), "20240101_000000");
  EXPECT_EQ(shot.total_bytes, 320u * 200 * 3);
  EXPECT_LT(static_cast<double>(shot.nonzero_bytes) / shot.total_bytes, 0.005);
  EXPECT_EQ(shot.file_size, std::filesystem::file_size(shot.path));
  char magic[8] = {};
  std::ifstream(shot.path, std::ios::binary).read(magic, 8);
  EXPECT_EQ(std::string(magic, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_THROW(screen.shoot({300, 0, 100, 10}, dir.string(), "20240101_000000"), x11::Error);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1) << "no file for a refused region";
  std::filesystem::remove_all(dir);
}

TEST(LookglassScreen, TheSessionScriptCarriesItsLiteralsAndMonitor) {
  const std::string script = session_script("r\"C:\\T\\a.png\"", "r\"C:\\T\\a.png.info\"", "2");
  EXPECT_EQ(script.rfind("\nimport mss, os, json\noutput_path = r\"C:\\T\\a.png\"\n", 0), 0u);
  EXPECT_NE(script.find("        if 2 >= 0 and 2 < len(monitors):\n            m_info = monitors[2]\n"),
            std::string::npos);
  EXPECT_NE(script.find("with open(r\"C:\\T\\a.png.info\", \"w\", encoding=\"utf-8\") as f:"), std::string::npos);
}
