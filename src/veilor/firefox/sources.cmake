# Included by src/veilor/CMakeLists.txt: the Firefox mode's sources for the module,
# its core library (plain C++: process, files, LZ4, SQLite) and its tests.
find_library(VEILOR_LZ4_LIBRARY lz4 REQUIRED)
find_package(SQLite3 REQUIRED)

add_library(veilor_firefox STATIC
  ${CMAKE_CURRENT_LIST_DIR}/capture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cookies.cpp
  ${CMAKE_CURRENT_LIST_DIR}/launch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mozlz4.cpp
  ${CMAKE_CURRENT_LIST_DIR}/navigate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/os_error.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sessionstore.cpp
  ${CMAKE_CURRENT_LIST_DIR}/xdotool.cpp)
target_include_directories(veilor_firefox PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(veilor_firefox PUBLIC corvane_common nlohmann_json::nlohmann_json
  ${VEILOR_LZ4_LIBRARY} SQLite::SQLite3 Threads::Threads)

set(VEILOR_FIREFOX_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/binding.cpp
  ${CMAKE_CURRENT_LIST_DIR}/content.cpp
  ${CMAKE_CURRENT_LIST_DIR}/input.cpp
  ${CMAKE_CURRENT_LIST_DIR}/methods.cpp
  ${CMAKE_CURRENT_LIST_DIR}/process_handle.cpp
  ${CMAKE_CURRENT_LIST_DIR}/start.cpp)
set(VEILOR_FIREFOX_LIBS veilor_firefox)

corvane_add_cpp_test(veilor_firefox_test
  SOURCES ${CMAKE_SOURCE_DIR}/tests/cpp/veilor_firefox_test.cpp
  LIBS veilor_firefox)
corvane_add_fuzz_target(veilor_mozlz4
  SOURCES ${CMAKE_SOURCE_DIR}/fuzz/veilor_mozlz4.cpp
  LIBS veilor_firefox)
corvane_add_fuzz_target(veilor_session
  SOURCES ${CMAKE_SOURCE_DIR}/fuzz/veilor_session.cpp
  LIBS veilor_firefox)
