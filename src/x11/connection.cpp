#include "x11/connection.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>

#include <unistd.h>

#include <cstdlib>
#include <unordered_map>

namespace corvane::x11 {

// Xlib keeps one error handler and one I/O error handler for the whole process. Ours
// are installed when the first connection opens and route by display: errors of our
// connections go to their traps, those of other displays in the process (a toolkit
// the host loaded) to whatever handler was there before us.
struct ErrorRouting {
  static std::mutex& lock() {
    static std::mutex m;
    return m;
  }
  static std::unordered_map<::Display*, Connection*>& owned() {
    static std::unordered_map<::Display*, Connection*> table;
    return table;
  }
  static inline XErrorHandler previous_error = nullptr;
  static inline XIOErrorHandler previous_io = nullptr;

  static int on_error(::Display* display, XErrorEvent* event) {
    {
      std::lock_guard<std::mutex> guard(lock());
      auto it = owned().find(display);
      if (it != owned().end()) {
        ErrorTrap* trap = it->second->trap_;
        if (trap != nullptr && !trap->seen_) {
          trap->seen_ = true;
          trap->first_ = {event->error_code, event->request_code, event->minor_code, event->resourceid};
        }
        return 0;  // an error outside any trap is dropped, never fatal
      }
    }
    return previous_error != nullptr ? previous_error(display, event) : 0;
  }

  static int on_io_error(::Display* display) {
    {
      std::lock_guard<std::mutex> guard(lock());
      auto it = owned().find(display);
      if (it != owned().end()) {
        it->second->dead_ = true;
        return 0;  // the exit handler below then lets the failed call return
      }
    }
    return previous_io != nullptr ? previous_io(display) : 0;
  }

  // Called where Xlib would exit(): returning leaves the display marked broken.
  static void on_io_exit(::Display* display, void*) {
    std::lock_guard<std::mutex> guard(lock());
    auto it = owned().find(display);
    if (it != owned().end()) it->second->dead_ = true;
  }

  static void install() {
    static std::mutex install_lock;
    std::lock_guard<std::mutex> guard(install_lock);
    // Someone may have replaced ours since; take theirs as the one to chain to.
    XErrorHandler old = XSetErrorHandler(&on_error);
    if (old != &on_error) previous_error = old;
    XIOErrorHandler old_io = XSetIOErrorHandler(&on_io_error);
    if (old_io != &on_io_error) previous_io = old_io;
  }
};

std::unique_ptr<Connection> Connection::open(const std::string& name) {
  std::string wanted = name;
  if (wanted.empty()) {
    const char* env = std::getenv("DISPLAY");
    if (env == nullptr || *env == '\0') throw Error("no X display: DISPLAY is not set");
    wanted = env;
  }
  ErrorRouting::install();
  ::Display* display = XOpenDisplay(wanted.c_str());
  if (display == nullptr) throw Error("cannot open X display \"" + wanted + "\"");
  XSetIOErrorExitHandler(display, &ErrorRouting::on_io_exit, nullptr);
  std::unique_ptr<Connection> connection(new Connection(display, wanted));
  {
    std::lock_guard<std::mutex> guard(ErrorRouting::lock());
    ErrorRouting::owned()[display] = connection.get();
  }
  // libXext sets an extension up on its first use and keeps it in a process-wide list;
  // a server lost in the middle of that set-up leaves the list broken (a later crash in
  // any display's extension lookup). So both extensions we use are set up now, while
  // the server is answering.
  int event_base = 0, error_base = 0;
  XShmQueryExtension(display);
  XRRQueryExtension(display, &event_base, &error_base);
  connection->check_alive();
  return connection;
}

Connection::Connection(_XDisplay* display, std::string name) : display_(display), name_(std::move(name)) {}

Connection::~Connection() {
  if (!dead()) XSync(display_, False);  // a server that went quietly shows up here
  if (dead()) {
    // After a lost server Xlib's close runs the extensions' close hooks on a half
    // torn-down display, which can crash (seen with MIT-SHM): give back the socket
    // and leave the few bytes of the structure behind.
    ::close(ConnectionNumber(display_));
  } else {
    // Closing sends a last request; its errors still come to us, so unregister after.
    XCloseDisplay(display_);
  }
  std::lock_guard<std::mutex> guard(ErrorRouting::lock());
  ErrorRouting::owned().erase(display_);
}

AtomId Connection::atom(const char* name, bool only_if_exists) {
  auto it = atoms_.find(std::string_view(name));
  if (it != atoms_.end()) return it->second;
  // An atom that does not exist yet may exist later (a window manager starting): only
  // real ones are kept.
  const AtomId value = XInternAtom(display_, name, only_if_exists ? True : False);
  if (value != None) atoms_[name] = value;
  return value;
}

WindowId Connection::root() const { return DefaultRootWindow(display_); }

void Connection::check_alive() const {
  if (dead()) throw Error("connection to the X server \"" + name_ + "\" lost");
}

ErrorTrap::ErrorTrap(Connection& connection) : connection_(connection) {
  std::lock_guard<std::mutex> guard(ErrorRouting::lock());
  outer_ = connection_.trap_;
  connection_.trap_ = this;
}

ErrorTrap::~ErrorTrap() {
  // Whatever is still in flight belongs to this trap's requests: collect it first.
  if (!connection_.dead()) XSync(connection_.get(), False);
  std::lock_guard<std::mutex> guard(ErrorRouting::lock());
  connection_.trap_ = outer_;
}

bool ErrorTrap::sync_failed() {
  if (!connection_.dead()) XSync(connection_.get(), False);
  return failed();
}

bool ErrorTrap::failed() const {
  std::lock_guard<std::mutex> guard(ErrorRouting::lock());
  return seen_ || connection_.dead();
}

std::string ErrorTrap::describe() const {
  ProtocolError first;
  bool seen;
  {
    std::lock_guard<std::mutex> guard(ErrorRouting::lock());
    seen = seen_;
    first = first_;
  }
  if (!seen) {
    return connection_.dead() ? "connection to the X server lost" : "no X error";
  }
  char text[256] = {0};
  XGetErrorText(connection_.get(), first.error_code, text, sizeof text - 1);
  return std::string(text) + " (request " + std::to_string(first.request_code) + "." +
         std::to_string(first.minor_code) + ")";
}

void ErrorTrap::throw_if_failed(const std::string& what) {
  if (sync_failed()) throw Error(what + ": " + describe());
}

}  // namespace corvane::x11
