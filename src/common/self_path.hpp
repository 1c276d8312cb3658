#pragma once
// Where the binary that holds this code was loaded from: an extension module's own
// file, which it cannot read from `__file__` while it loads (the interpreter sets
// that after the module's body has run).

#include <string>

namespace corvane {

// The loaded file's path as given to the loader (the bytes of the operating system's
// name; UTF-8 on Windows); empty when the system cannot tell.
std::string own_binary_path();

}  // namespace corvane
