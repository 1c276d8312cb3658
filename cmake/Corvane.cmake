# Helpers shared by every area of src/.

set(CORVANE_PYTHON_OUT ${CMAKE_BINARY_DIR}/python)

# Files spend their time instantiating the same templates (pybind11, nlohmann::json,
# Asio) over and over; compiled a few at a time in one unit, each instantiation is made
# once per unit. Names in a file's anonymous namespace must then be unique within its
# target (a clash is most often a helper written twice: share it).
option(CORVANE_UNITY "Compile every target's files in batches of eight" ON)
set(CORVANE_TESTING_OUT ${CMAKE_BINARY_DIR}/testing)

# corvane_add_library(<target> SOURCES ... [LIBS ...] [PYTHON])
# A static library of one area: src/ on its include path, LIBS linked PUBLIC, symbols
# hidden (it ends up inside extension modules, which export only their init function).
# PYTHON marks a binding library (its area's python/ folder): it links the bridge and is
# compiled with the shared precompiled header, as the modules are.
# Targets are named corvane_<layer> for a shared layer, corvane_<area>_core for a
# module's core, corvane_<area>_<part> for a further part and corvane_<area>_python for
# a binding library.
function(corvane_add_library target)
  cmake_parse_arguments(ARG "PYTHON" "" "SOURCES;LIBS" ${ARGN})
  add_library(${target} STATIC ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC ${ARG_LIBS})
  set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden)
  if(ARG_PYTHON)
    target_link_libraries(${target} PUBLIC corvane_bridge)
    corvane_use_precompiled(${target})
  endif()
endfunction()

# corvane_add_module(<package> <name> SOURCES ... [LIBS ...])
# Builds the extension module <package>.<name> into build/python/<package>/, where the
# stand-in host (and a real host install) finds it as a namespace-package member.
function(corvane_add_module package name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  set(target ${package}_${name})
  pybind11_add_module(${target} MODULE ${ARG_SOURCES})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY ${CORVANE_PYTHON_OUT}/${package})
  target_link_libraries(${target} PRIVATE corvane_bridge ${ARG_LIBS})
  corvane_use_precompiled(${target})
  install(TARGETS ${target} LIBRARY DESTINATION ${package})
  set_property(GLOBAL APPEND PROPERTY CORVANE_MODULES ${target})
endfunction()

# corvane_use_precompiled(<target>)
# Compiles <target> with the shared precompiled header (pybind11 and the standard
# headers). Its flags must match the header's, so the per-target export define that
# CMake adds to shared libraries is dropped: nothing here uses it.
function(corvane_use_precompiled target)
  set_target_properties(${target} PROPERTIES DEFINE_SYMBOL "")
  target_precompile_headers(${target} REUSE_FROM corvane_pch)
endfunction()

# corvane_add_testing_module(<name> SOURCES ... [LIBS ...])
# An extension that only the tests load (build/testing/<name>.so); never installed,
# and not built at all without the tests.
function(corvane_add_testing_module name)
  if(NOT CORVANE_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  pybind11_add_module(${name} MODULE ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CORVANE_TESTING_OUT})
  target_link_libraries(${name} PRIVATE corvane_bridge ${ARG_LIBS})
  corvane_use_precompiled(${name})
  set_property(GLOBAL APPEND PROPERTY CORVANE_MODULES ${name})
endfunction()

# corvane_add_cpp_test(<name> SOURCES ... [LIBS ...])
# One GoogleTest binary; its cases are registered with CTest one by one.
function(corvane_add_cpp_test name)
  if(NOT CORVANE_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} corvane_test_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # Case names carry their index (or their own name), not the printed parameter, which
  # for a plain struct is its raw bytes and changes from one build to the next.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES
    PROPERTIES LABELS cpp ENVIRONMENT "CORVANE_SOURCE_DIR=${CMAKE_SOURCE_DIR};CORVANE_TEST_TIMEOUT=${CORVANE_TEST_CASE_SECONDS}"
               TIMEOUT ${CORVANE_CPP_TEST_TIMEOUT})
endfunction()

# corvane_add_windows_check(<name> FILES ...)
# Windows-only files cannot be built here, but the plain C++ ones are kept honest by
# compiling them with mingw-w64 (syntax and types, no link) as a CTest entry.
find_program(CORVANE_MINGW_CXX NAMES x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-g++)
function(corvane_add_windows_check name)
  if(NOT CORVANE_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "FILES" ${ARGN})
  if(NOT CORVANE_MINGW_CXX)
    set(CORVANE_MINGW_CXX x86_64-w64-mingw32-g++-posix)  # the test fails, naming it
  endif()
  foreach(file IN LISTS ARG_FILES)
    get_filename_component(stem ${file} NAME_WE)
    add_test(NAME windows.${name}.${stem}
      COMMAND ${CORVANE_MINGW_CXX} -std=c++20 -fsyntax-only -Wall
              -I${CMAKE_SOURCE_DIR}/src ${file})
    set_tests_properties(windows.${name}.${stem} PROPERTIES LABELS windows TIMEOUT 120)
  endforeach()
endfunction()

# corvane_add_fuzz_target(<name> SOURCES ... [LIBS ...])
# A parser of outside input gets a harness exposing LLVMFuzzerTestOneInput in SOURCES,
# linked with the libraries that hold the parser (never their sources again). With clang
# and -DCORVANE_FUZZ=ON it becomes a libFuzzer binary (run by hand, corpus in
# fuzz/corpus/<name>/); that build instruments every library for coverage (see the top
# CMakeLists.txt). In every other build it is linked with a replay driver that feeds it
# the corpus and a fixed number of seeded mutations, registered as a CTest entry, so the
# sanitizer build keeps fuzzing each parser a little on every run.
function(corvane_add_fuzz_target name)
  if(NOT CORVANE_BUILD_TESTS AND NOT CORVANE_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  set(target fuzz_${name})
  if(CORVANE_FUZZ)
    add_executable(${target} ${ARG_SOURCES})
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer,address,undefined)
  else()
    add_executable(${target} ${ARG_SOURCES} ${CMAKE_SOURCE_DIR}/fuzz/replay_main.cpp)
    add_test(NAME fuzz.${name}
      COMMAND ${target} ${CMAKE_SOURCE_DIR}/fuzz/corpus/${name})
    set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT ${CORVANE_CPP_TEST_TIMEOUT})
  endif()
  target_link_libraries(${target} PRIVATE ${ARG_LIBS})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
endfunction()
