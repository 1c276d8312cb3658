#pragma once
// What nearly every binding file parses: precompiled once for the whole build and
// reused by every module (see cmake/Corvane.cmake).

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/python.hpp"
