# GoogleTest for the tests: the system's, or, when cross-compiling (no GoogleTest for the
# target exists), built here from the sources that Debian's libgtest-dev ships.
if(NOT CMAKE_CROSSCOMPILING)
  find_package(GTest REQUIRED)
  return()
endif()

set(GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources for a cross-build")
if(NOT EXISTS ${GOOGLETEST_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "no GoogleTest sources in ${GOOGLETEST_SOURCE_DIR} (Debian: libgtest-dev)")
endif()
block()
  # Its code is not ours to hold to our warnings.
  set(CMAKE_COMPILE_WARNING_AS_ERROR OFF)
  set(INSTALL_GTEST OFF)
  add_subdirectory(${GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endblock()
# (Its build names them GTest::gtest, GTest::gtest_main and GTest::gmock, as the system's.)
