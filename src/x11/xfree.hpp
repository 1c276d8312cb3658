#pragma once
// Memory that Xlib hands out, owned until XFree. For the layer's own sources only: it
// brings Xlib's macros with it.

#include <X11/Xlib.h>

namespace corvane::x11 {

struct XFreeDeleter {
  void operator()(void* p) const {
    if (p != nullptr) XFree(p);
  }
};

}  // namespace corvane::x11
