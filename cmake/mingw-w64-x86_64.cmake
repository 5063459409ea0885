# Cross-builds for 64-bit Windows with Debian's mingw-w64 (posix threads:
# the core uses std::thread). Executables run under Wine through the
# emulator, so CTest and gtest_discover_tests work as on the host.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(HOSTLENS_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${HOSTLENS_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${HOSTLENS_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${HOSTLENS_MINGW_TRIPLE}-windres)
set(CMAKE_DLLTOOL ${HOSTLENS_MINGW_TRIPLE}-dlltool)
set(CMAKE_OBJDUMP ${HOSTLENS_MINGW_TRIPLE}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${HOSTLENS_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C++ and threading runtimes go into each binary: a Windows host has no
# libstdc++, libgcc or winpthread DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -static)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -static)

set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
