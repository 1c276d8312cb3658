#include "bridge/run.hpp"

#include "bridge/python.hpp"

namespace corvane::bridge {

process::Result run_process(const process::Options& options) {
  ReleaseGil unlocked;
  return process::run(options);
}

}  // namespace corvane::bridge
