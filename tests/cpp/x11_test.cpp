/*
 * Runs the x11 layer against real X servers: window lists and titles, activation, screen capture
 * and lost connections, and checks the PNG writer with libpng. Tests that need a window manager
 * share one server through a fixture and open a connection each, while the others that need a
 * server start their own without a manager. The server and the manager work asynchronously, so a
 * test requests a change, polls until it shows, and only then relies on it.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "x11/capture.hpp"
#include "x11/connection.hpp"
#include "x11/ewmh.hpp"
#include "x11/monitors.hpp"
#include "x11/png.hpp"
#include "x11/properties.hpp"
#include "x_server.hpp"

// Xlib last: its macros (None, Bool, Status) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace corvane;
using corvane::testing_support::XServer;
using namespace std::chrono_literals;

namespace {

// Polls every 20 ms until the check holds or the time is up. The check runs once more after the
// deadline, so a success during the last sleep still counts and a limit of zero still tests once.
// The check may run many times and must bear that.
template <class Check>
bool eventually(Check&& check, std::chrono::milliseconds limit = 15s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (check()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return check();
}

// A plain client window of a test, drawn by nobody, titled the way a toolkit does it.
::Window make_window(x11::Connection& c, const std::string& net_name, const std::string& wm_name, int x, int y, int w,
                     int h) {
  ::Display* d = c.get();
  ::Window win = XCreateSimpleWindow(d, c.root(), x, y, w, h, 0, 0, 0x336699);
  // An empty name leaves its property unset, so a test can offer a title in UTF-8 alone, in
  // WM_NAME alone, or none at all.
  if (!net_name.empty()) {
    XChangeProperty(d, win, c.atom("_NET_WM_NAME"), c.atom("UTF8_STRING"), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(net_name.data()), static_cast<int>(net_name.size()));
  }
  // The STRING type means Latin-1, so the caller passes bytes in that encoding, not UTF-8.
  if (!wm_name.empty()) {
    XChangeProperty(d, win, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(wm_name.data()), static_cast<int>(wm_name.size()));
  }
  XMapWindow(d, win);
  // Waits until the server has processed the requests. It does not wait for a window manager,
  // which takes up the window later.
  XSync(d, False);
  return win;
}

// The server and its window manager are started once for the whole suite, and each test gets its
// own connection. Windows outlive a test's assertions on the shared server, so the tests destroy
// what they made.
class X11Managed : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Writing to the socket of a server that has gone raises SIGPIPE, which by default ends the
    // process. Ignored, it becomes a write error that can be reported.
    signal(SIGPIPE, SIG_IGN);
    // Ownership passes to the static pointer until TearDownTestSuite deletes it. A failed start
    // leaves it null, and SetUp turns that into a failure of the test.
    server_ = XServer::start("1280x800x24", true).release();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(server_, nullptr) << "Xvfb or openbox did not start";
    c_ = x11::Connection::open(server_->display);
    ASSERT_TRUE(eventually([&] { return x11::has_ewmh_manager(*c_); }));
    // openbox announces itself a little before it manages new windows: map probes
    // until one is taken.
    ASSERT_TRUE(eventually([&] {
      // Each round maps a new probe, since one mapped too early may never be taken up. The inner
      // wait is a short 300 ms so that the outer one has time for many rounds, and the probe is
      // destroyed whether it was taken or not.
      const ::Window probe = make_window(*c_, "probe", "", 0, 0, 10, 10);
      const bool taken = eventually(
          [&] {
            const auto list = x11::client_windows(*c_);
            return std::find(list.begin(), list.end(), probe) != list.end();
          },
          300ms);
      XDestroyWindow(c_->get(), probe);
      return taken;
    }));
  }
  // Mapping a window is just a request. Tests wait here until the manager lists the window, and
  // get false if it has not done so within 15 seconds.
  bool managed(::Window w) {
    return eventually([&] {
      const auto list = x11::client_windows(*c_);
      return std::find(list.begin(), list.end(), w) != list.end();
    });
  }
  static XServer* server_;
  std::unique_ptr<x11::Connection> c_;
};
XServer* X11Managed::server_ = nullptr;

}  // namespace

TEST(X11Connection, NoServerIsAnErrorNotAnExit) {
  const char* saved = std::getenv("DISPLAY");
  // Copied because unsetenv may invalidate what getenv returned. Afterwards the old pointer only
  // tells whether the variable was set at all.
  const std::string keep = saved ? saved : "";
  ::unsetenv("DISPLAY");
  try {
    x11::Connection::open();
    FAIL() << "opened without a display";
  } catch (const x11::Error& e) {
    EXPECT_STREQ(e.what(), "no X display: DISPLAY is not set");
  }
  // The environment belongs to the whole process, so tests that run later need the value back.
  if (saved) ::setenv("DISPLAY", keep.c_str(), 1);
  EXPECT_THROW(x11::Connection::open(":64999"), x11::Error);
}

TEST(X11Connection, ProtocolErrorsAndALostServerLeaveTheProcessRunning) {
  signal(SIGPIPE, SIG_IGN);
  auto server = XServer::start("640x480x24", false);
  ASSERT_NE(server, nullptr);
  auto c = x11::Connection::open(server->display);
  {
    // An off-screen XGetImage is a BadMatch: Xlib's default handler would exit here.
    x11::ErrorTrap trap(*c);
    // The region ends at x 700 and y 500, beyond the 640x480 screen.
    XImage* image = XGetImage(c->get(), c->root(), 600, 400, 100, 100, AllPlanes, ZPixmap);
    EXPECT_EQ(image, nullptr);
    EXPECT_TRUE(trap.sync_failed());
    EXPECT_NE(trap.describe().find("BadMatch"), std::string::npos) << trap.describe();
  }
  // An error outside any trap is dropped.
  XMapWindow(c->get(), 0x7ffffff0);
  // Errors arrive asynchronously. The round trip brings in the one from XMapWindow before the
  // connection is asked whether it is dead.
  XSync(c->get(), False);
  EXPECT_FALSE(c->dead());
  EXPECT_EQ(x11::window_title(*c, 0x7ffffff0), "");

  server->kill_server();
  // The loss shows when a call needs the server. That call throws, the connection is then marked
  // dead, and later calls such as client_windows throw too instead of ending the process.
  EXPECT_THROW(x11::capture(*c, {0, 0, 10, 10}), x11::Error);
  EXPECT_TRUE(c->dead());
  EXPECT_THROW(x11::client_windows(*c), x11::Error);
}

TEST_F(X11Managed, ListsClientsWithTitlesInEveryEncoding) {
  // The literal is split after \x89 because a hex escape takes in all the hex digits that follow,
  // and the "d" of "diteur" is one.
  const ::Window utf = make_window(*c_,
                                   "\xC3\x89"
                                   "diteur \xE4\xB8\xAD",
                                   "", 40, 50, 300, 200);
  const ::Window latin = make_window(*c_, "", "caf\xE9", 400, 60, 200, 100);
  ASSERT_TRUE(managed(utf));
  ASSERT_TRUE(managed(latin));
  const auto list = x11::client_windows(*c_);
  // Gives the position in the list. A missing window would get the list's size, which is why both
  // were confirmed as managed first.
  const auto at = [&](::Window w) { return std::find(list.begin(), list.end(), w) - list.begin(); };
  EXPECT_LT(at(utf), at(latin)) << "oldest first";
  EXPECT_EQ(x11::window_title(*c_, utf),
            "\xC3\x89"
            "diteur \xE4\xB8\xAD");
  // The Latin-1 byte E9 comes back as the UTF-8 pair C3 A9, so callers get one encoding whichever
  // property held the title.
  EXPECT_EQ(x11::window_title(*c_, latin), "caf\xC3\xA9");

  // The manager publishes the size of its decorations on its own time. Facts read before that
  // could show a frame no larger than the client area.
  ASSERT_TRUE(eventually([&] { return !x11::read_values(*c_, utf, "_NET_FRAME_EXTENTS", XA_CARDINAL, 4).empty(); }));
  const auto facts = x11::window_facts(*c_, utf);
  ASSERT_TRUE(facts);
  EXPECT_TRUE(facts->viewable);
  EXPECT_FALSE(facts->minimized);
  // The frame holds the client area and the decorations around it.
  EXPECT_GT(facts->frame.width, 300);
  EXPECT_GT(facts->frame.height, 200);
  EXPECT_FALSE(x11::window_facts(*c_, 0x7ffffff0));
  XDestroyWindow(c_->get(), utf);
  XDestroyWindow(c_->get(), latin);
}

TEST_F(X11Managed, ActivatesRestoresAndMaximizes) {
  const ::Window one = make_window(*c_, "first", "", 10, 10, 200, 150);
  const ::Window two = make_window(*c_, "second", "", 300, 10, 200, 150);
  ASSERT_TRUE(managed(one) && managed(two));

  // The window manager gives the focus and then says so on the root window: a busy
  // one may say it a moment after the focus has moved.
  EXPECT_TRUE(x11::activate(*c_, one, 10s));
  EXPECT_TRUE(eventually([&] { return x11::active_window(*c_) == one; }));
  EXPECT_TRUE(x11::activate(*c_, two, 10s));
  EXPECT_TRUE(eventually([&] { return x11::active_window(*c_) == two; }));

  // Minimize as a client asks for it (ICCCM WM_CHANGE_STATE), then restore.
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = two;
  event.xclient.message_type = c_->atom("WM_CHANGE_STATE");
  event.xclient.format = 32;
  event.xclient.data.l[0] = IconicState;
  // The message goes to the root window with the two substructure masks, because that is where a
  // window manager listens for such requests.
  XSendEvent(c_->get(), c_->root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  ASSERT_TRUE(eventually([&] { return x11::window_facts(*c_, two)->minimized; }));
  x11::restore(*c_, two);
  EXPECT_TRUE(eventually([&] { return !x11::window_facts(*c_, two)->minimized; }));

  x11::maximize(*c_, one, 10s);
  // The window manager sets the state first and resizes after it.
  EXPECT_TRUE(eventually([&] {
    // Both conditions are tested on one snapshot. The window began 200 wide, so 1200 of the
    // screen's 1280 can only come from the resize, with some room left for borders.
    const auto facts = x11::window_facts(*c_, one);
    return facts->maximized && facts->frame.width >= 1200;
  }));
  XDestroyWindow(c_->get(), one);
  XDestroyWindow(c_->get(), two);
}

TEST(X11Unmanaged, WithoutAWindowManagerTheRootChildrenAndInputFocusServe) {
  auto server = XServer::start("640x480x24", false);
  ASSERT_NE(server, nullptr);
  auto c = x11::Connection::open(server->display);
  EXPECT_FALSE(x11::has_ewmh_manager(*c));
  const ::Window titled = make_window(*c, "plain", "", 0, 0, 100, 100);
  make_window(*c, "", "", 0, 0, 50, 50);  // untitled: not listed
  // With no manager to publish a client list, the children of the root window are listed, and
  // those without a title are left out.
  EXPECT_EQ(x11::client_windows(*c), std::vector<::Window>{titled});
  EXPECT_TRUE(x11::activate(*c, titled, 1s));
  EXPECT_EQ(x11::active_window(*c), titled);
}

TEST(X11Capture, ReadsTheRootColourAndRefusesRegionsOffTheScreen) {
  auto server = XServer::start("640x480x24", false);
  ASSERT_NE(server, nullptr);
  auto c = x11::Connection::open(server->display);
  // The three channels differ and none is zero, so a swapped order shows up in the loop below, and
  // count_nonzero must equal the full number of bytes.
  XSetWindowBackground(c->get(), c->root(), 0x204080);
  // Setting the background does not repaint what is already on the screen; clearing the window
  // does.
  XClearWindow(c->get(), c->root());
  XSync(c->get(), False);

  EXPECT_EQ(x11::screen_rect(*c), (x11::Rect{0, 0, 640, 480}));
  const auto mons = x11::monitors(*c);
  // Entry 0 is the whole screen and the monitors follow it, so even one monitor gives two entries.
  ASSERT_GE(mons.size(), 2u);
  EXPECT_EQ(mons[0], (x11::Rect{0, 0, 640, 480}));

  for (bool shm : {true, false}) {
    // A row of 33 pixels is 99 bytes. Rows padded to four bytes would make 700 bytes instead of
    // the expected 33 * 7 * 3 = 693.
    const x11::Rect region{10, 20, 33, 7};
    const auto image = shm ? x11::capture(*c, region) : x11::capture_without_shm(*c, region);
    ASSERT_EQ(image.width, 33);
    ASSERT_EQ(image.height, 7);
    ASSERT_EQ(image.rgb.size(), 33u * 7 * 3);
    for (std::size_t i = 0; i < image.rgb.size(); i += 3) {
      ASSERT_EQ(image.rgb[i], 0x20);
      ASSERT_EQ(image.rgb[i + 1], 0x40);
      ASSERT_EQ(image.rgb[i + 2], 0x80);
    }
    EXPECT_EQ(x11::count_nonzero(image.rgb), image.rgb.size());
  }

  // The fifth row is one pixel too wide, which pins the edge. In the last one x + width exceeds
  // the 64-bit range, so the check must refuse it without being misled by an overflowing sum.
  const struct {
    x11::Rect region;
    const char* says;
  } bad[] = {
      {{0, 0, 0, 10}, "has no area"},
      {{0, 0, 10, -5}, "has no area"},
      {{-1, 0, 10, 10}, "is not within the screen (640x480)"},
      {{600, 400, 100, 100}, "is not within the screen"},
      {{0, 0, 641, 480}, "is not within the screen"},
      {{INT64_MAX - 5, 0, 10, 10}, "is not within the screen"},
  };
  for (const auto& b : bad) {
    try {
      x11::capture(*c, b.region);
      // Records the failure without leaving the loop, so the remaining regions are still tried.
      ADD_FAILURE() << x11::describe(b.region);
    } catch (const x11::Error& e) {
      EXPECT_NE(std::string(e.what()).find(b.says), std::string::npos) << e.what();
    }
  }
}

TEST(X11Png, WritesWhatLibpngReadsBackAndReportsAFullDisk) {
  // A picture of a few pixels, a full screen (deflated in bands on several threads,
  // joined into one stream) and a column of one pixel.
  auto picture = [](int width, int height) {
    x11::RgbImage image;
    image.width = width;
    image.height = height;
    // A fixed seed gives the same picture on every run, and the unsigned arithmetic may wrap.
    // Noise in every third pixel compresses badly, while the ramps in the other channels compress
    // well.
    std::uint32_t noise = 12345;
    for (int i = 0; i < width * height; ++i) {
      noise = noise * 1103515245u + 12345u;
      const auto grey = static_cast<std::uint8_t>((i / 7) % 251);
      image.rgb.insert(image.rgb.end(), {static_cast<std::uint8_t>(i * 17), grey,
                                         static_cast<std::uint8_t>(i % 3 == 0 ? noise >> 24 : 255 - i)});
    }
    return image;
  };
  // The process id keeps test processes that run at the same time from writing to the same file.
  const auto path = std::filesystem::temp_directory_path() / ("x11_png_" + std::to_string(::getpid()) + ".png");
  for (auto [width, height] : {std::pair{5, 3}, std::pair{1920, 1080}, std::pair{1, 3000}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    const x11::RgbImage image = picture(width, height);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    x11::write_png(fd, image);
    ::close(fd);

    png_image read{};
    read.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&read, path.c_str())) << read.message;
    // The format has to be set before the buffer is sized, because PNG_IMAGE_SIZE computes the
    // size from it.
    read.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(read));
    ASSERT_TRUE(png_image_finish_read(&read, nullptr, pixels.data(), 0, nullptr)) << read.message;
    EXPECT_EQ(read.width, static_cast<unsigned>(width));
    EXPECT_EQ(read.height, static_cast<unsigned>(height));
    EXPECT_TRUE(pixels == image.rgb);
  }
  std::filesystem::remove(path);
  const x11::RgbImage image = picture(5, 3);

  // Opening this device works, but every write to it fails with ENOSPC, so the error path is
  // reached without filling a disk.
  const int full = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  try {
    x11::write_png(full, image);
    ADD_FAILURE() << "wrote to /dev/full";
  } catch (const x11::Error& e) {
    EXPECT_STREQ(e.what(), "PNG write failed: No space left on device");
  }
  ::close(full);
  // An empty image is an error, not a file without pixels.
  EXPECT_THROW(x11::write_png(1, x11::RgbImage{}), x11::Error);
}
