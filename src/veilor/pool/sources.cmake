# Included by src/veilor/CMakeLists.txt: the browser pool and the twenty-two skills.
# They work on Python objects throughout (the browsers, the host's stores), so they
# live in the binding itself.
set(VEILOR_POOL_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/install.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pool.cpp
  ${CMAKE_CURRENT_LIST_DIR}/registry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/closing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/catalogue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/browser_skills.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wait_skills.cpp
  ${CMAKE_CURRENT_LIST_DIR}/site_skills.cpp)
set(VEILOR_POOL_LIBS)
