// Opening beneath a root folder, on real folders and links, with the kernel's openat2
// and with the walk component by component (forced, so it runs on this kernel too).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "common/beneath.hpp"

namespace fs = std::filesystem;
using corvane::Fd;
using corvane::beneath::Error;
using corvane::beneath::Root;
using corvane::beneath::Walk;

namespace {

void write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The errno a call throws, or 0.
template <typename F>
int error_of(F&& call) {
  try {
    call();
  } catch (const Error& e) {
    return e.code();
  }
  return 0;
}

// root/ holds a/b/file.txt; outside/ (beside root) holds secret.txt and a folder.
class Beneath : public testing::TestWithParam<Walk> {
 protected:
  void SetUp() override {
    char name[] = "/tmp/beneath-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    base = name;
    write(base / "root" / "a" / "b" / "file.txt", "inside");
    write(base / "outside" / "secret.txt", "secret");
    write(base / "outside" / "b" / "file.txt", "secret");
  }
  void TearDown() override { fs::remove_all(base); }

  Root root() const { return Root::open(base / "root", GetParam()); }

  fs::path base;
};

TEST_P(Beneath, ReachesWhatLiesBelow) {
  EXPECT_EQ(root().read_file("a/b/file.txt", 100), "inside");
  EXPECT_EQ(root().read_file("a//./b/file.txt", 100), "inside");
  EXPECT_EQ(root().folder("a").folder("b").read_file("file.txt", 100), "inside");
}

TEST_P(Beneath, RefusesEveryWayOut) {
  const fs::path r = base / "root";
  fs::create_directory_symlink(base / "outside", r / "a" / "out");      // a link in the middle
  fs::create_symlink(base / "outside" / "secret.txt", r / "leaf.txt");  // a link at the end
  fs::create_symlink("b/file.txt", r / "a" / "inner.txt");              // even one that stays inside
  const struct {
    const char* path;
    int error;
  } cases[] = {
      {"a/out/secret.txt", ELOOP},
      {"a/out/b/file.txt", ELOOP},
      {"leaf.txt", ELOOP},
      {"a/inner.txt", ELOOP},
      {"../outside/secret.txt", EXDEV},
      {"a/../../outside/secret.txt", EXDEV},
      {"a/../a/b/file.txt", EXDEV},
      {"/etc/hostname", EXDEV},
      {"", ENOENT},
      {"./", ENOENT},
      {"a/missing", ENOENT},
      {"a/b/file.txt/x", ENOTDIR},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of([&] { root().read_file(c.path, 100); }), c.error) << c.path;
  }
  EXPECT_EQ(error_of([&] { root().folder("a/out"); }), ELOOP);
  EXPECT_EQ(error_of([&] { root().read_file(std::string("a/b\0/file.txt", 13), 100); }), EINVAL);
  EXPECT_EQ(error_of([&] { root().read_file(std::string(5000, 'x'), 100); }), ENAMETOOLONG);
  EXPECT_EQ(error_of([&] { root().read_file("a/" + std::string(300, 'x'), 100); }), ENAMETOOLONG);
}

TEST_P(Beneath, AFolderSwappedForALinkAfterOpeningIsNotFollowed) {
  const fs::path r = base / "root";
  const Root held = root().folder("a");
  fs::rename(r / "a", r / "a.old");
  fs::create_directory_symlink(base / "outside", r / "a");
  EXPECT_EQ(held.read_file("b/file.txt", 100), "inside");  // the folder that was opened
  EXPECT_EQ(error_of([&] { root().read_file("a/b/file.txt", 100); }), ELOOP);
}

TEST_P(Beneath, AComponentSwappingInALoopNeverLeadsOutside) {
  const fs::path r = base / "root";
  std::atomic<bool> stop{false};
  std::atomic<int> swaps{0};
  std::thread swapper([&] {
    while (!stop) {  // "a" is the real folder, then a link to outside/, and back
      std::error_code ec;
      fs::rename(r / "a", r / "a.real", ec);
      fs::create_directory_symlink(base / "outside", r / "a", ec);
      fs::remove(r / "a", ec);
      fs::rename(r / "a.real", r / "a", ec);
      ++swaps;
    }
  });
  int outside = 0;
  for (int i = 0; i < 3000; ++i) {
    try {
      if (root().read_file("a/b/file.txt", 100) != "inside") ++outside;
    } catch (const Error&) {
    }
  }
  stop = true;
  swapper.join();
  EXPECT_EQ(outside, 0);
  EXPECT_GT(swaps.load(), 0);
}

TEST_P(Beneath, CreatesExclusivelyAndPrivately) {
  const fs::path r = base / "root";
  const mode_t old = ::umask(022);
  {
    Fd file = root().create_file("a/new.txt", 0600);
    corvane::beneath::write_all(file.get(), "fresh", "a/new.txt");
  }
  EXPECT_EQ(read(r / "a" / "new.txt"), "fresh");
  EXPECT_EQ(fs::status(r / "a" / "new.txt").permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(error_of([&] { root().create_file("a/new.txt", 0600); }), EEXIST);
  fs::create_symlink(base / "outside" / "planted.txt", r / "a" / "dangling.txt");
  EXPECT_EQ(error_of([&] { root().create_file("a/dangling.txt", 0600); }), EEXIST);
  EXPECT_FALSE(fs::exists(base / "outside" / "planted.txt"));

  EXPECT_TRUE(root().make_folder("a/private", 0700, false));
  EXPECT_EQ(fs::status(r / "a" / "private").permissions(), fs::perms::owner_all);
  EXPECT_FALSE(root().make_folder("a/private", 0700, true));
  EXPECT_EQ(error_of([&] { root().make_folder("a/private", 0700, false); }), EEXIST);
  fs::create_directory_symlink(base / "outside", r / "a" / "linked");
  EXPECT_EQ(error_of([&] { root().make_folder("a/linked", 0700, true); }), ELOOP);
  EXPECT_EQ(error_of([&] { root().make_folder("a/linked/x", 0700, true); }), ELOOP);
  EXPECT_FALSE(fs::exists(base / "outside" / "x"));
  ::umask(old);
}

TEST_P(Beneath, RenameReplacesALinkInsteadOfWritingThroughIt) {
  const fs::path r = base / "root";
  fs::create_symlink(base / "outside" / "secret.txt", r / "a" / "target.txt");
  root().create_file("a/tmp", 0600);
  root().rename("a/tmp", "a/target.txt");
  EXPECT_FALSE(fs::is_symlink(r / "a" / "target.txt"));
  EXPECT_EQ(read(base / "outside" / "secret.txt"), "secret");
  root().remove_file("a/target.txt");
  EXPECT_FALSE(fs::exists(r / "a" / "target.txt"));
  EXPECT_EQ(error_of([&] { root().rename("a/b/file.txt", "../escaped.txt"); }), EXDEV);
}

TEST_P(Beneath, ReadsAreBoundedAndOnlyOfRegularFiles) {
  const fs::path r = base / "root";
  EXPECT_EQ(error_of([&] { root().read_file("a/b/file.txt", 5); }), EFBIG);
  EXPECT_EQ(root().read_file("a/b/file.txt", 6), "inside");
  ASSERT_EQ(::mkfifo((r / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(error_of([&] { root().read_file("fifo", 100); }), EINVAL);  // and returns at once
  EXPECT_EQ(error_of([&] { root().read_file("a", 100); }), EISDIR);
}

TEST_P(Beneath, ErrorsReadAsTheInterpretersOSError) {
  try {
    root().read_file("a/missing", 100);
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()),
              "[Errno 2] No such file or directory: '" + (base / "root").string() + "/a/missing'");
  }
  EXPECT_EQ(error_of([&] { Root::open((base / "none").string()); }), ENOENT);
}

INSTANTIATE_TEST_SUITE_P(Walks, Beneath, testing::Values(Walk::automatic, Walk::by_component),
                         [](const testing::TestParamInfo<Walk>& info) {
                           return info.param == Walk::automatic ? "automatic" : "by_component";
                         });

TEST(Beneath, ThisKernelHasOpenat2) {
  // The automatic walk above is the kernel's only where it has it: say which ran.
  RecordProperty("openat2", corvane::beneath::kernel_has_openat2() ? "yes" : "no");
}

}  // namespace
