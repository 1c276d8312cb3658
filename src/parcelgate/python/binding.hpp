#pragma once
// What the module's parts share: the names looked up at load.

#include "bridge/logger.hpp"
#include "bridge/module_state.hpp"
#include "bridge/python.hpp"

namespace corvane::parcelgate::binding {

struct State {
  py::module_ module;  // its UPLOADS_DIR and _cached are read at each call
  bridge::Logger logger;
};

inline State& state() { return bridge::ModuleState<State>::get(); }

py::object public_base_url();
py::object store_file(py::handle file_path, py::handle description);

}  // namespace corvane::parcelgate::binding
