# GoogleTest built from the sources Debian ships, for a cross-build: there
# is no GoogleTest package for the target. Its targets have the GTest
# package's names too (GTest::gtest and the others).
set(HOSTLENS_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${HOSTLENS_GOOGLETEST_SOURCE} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
foreach(library gtest gtest_main gmock gmock_main)
  # Our warning options, -Werror among them, are not for its code.
  set_property(TARGET ${library} PROPERTY COMPILE_OPTIONS -w)
endforeach()
