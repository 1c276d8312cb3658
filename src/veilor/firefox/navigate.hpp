#pragma once
// Opening an address in the profile's running Firefox.
//
// The usual way is a second `firefox --profile DIR URL`, which hands the address to
// the running Firefox and exits. That hand-over needs Firefox's remote channel (the
// D-Bus session bus on Linux); without one, the second Firefox finds the profile
// locked and sits on a modal "Firefox is already running" dialog for ever. Such an
// opener is ended, and the address is typed into the running Firefox's address bar.

#include <string>
#include <vector>

#include "common/process.hpp"
#include "veilor/firefox/launch.hpp"

namespace corvane::veilor::firefox {

struct OpenResult {
  enum class Kind {
    kNoExecutable,  // neither name on PATH
    kHandedOver,    // the opener exited with 0
    kOpenerFailed,  // the opener exited with `exit_code`
    kNewInstance,   // no Firefox ran on the profile: the opener is the browser now
    kTyped,         // entered through the address bar of the running Firefox
    kNoWindow,      // no channel, and no window of the running Firefox to type into
  };
  Kind kind = Kind::kNoExecutable;
  int exit_code = 0;
  process::Child child;           // kNewInstance: the opener, now the profile's browser
  std::vector<std::string> argv;  // and its command line
};

// Blocks (up to about 5 s for the opener, plus the typing). Throws with the reason
// when a program cannot be started or an xdotool command fails.
OpenResult open_address(const std::string& url, const std::string& profile_dir, const std::string& display,
                        const EnvChanges& env);

}  // namespace corvane::veilor::firefox
