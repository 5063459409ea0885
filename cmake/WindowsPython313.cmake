# CPython 3.13 for a module built for 64-bit Windows on another host, which
# has no Windows CPython to build against:
# - the headers of the host's CPython 3.13 (HOSTLENS_PYTHON_HEADERS, by
#   default those of the interpreter tools/python finds), copied into a folder of the build that holds every
#   header but pyconfig.h, and binding/windows/pyconfig.h in its place.
#   Python.h includes "pyconfig.h" from its own folder first, so no include
#   order could keep the host's configuration out of a build that sees the
#   host's folder itself;
# - an import library for python313.dll, made at build time from
#   binding/windows/python313.def, which lists what the binding uses.
# Both are in the target Python3::Module, the name FindPython gives the
# same thing on the host.
set(HOSTLENS_PYTHON_HEADERS "" CACHE PATH "The CPython 3.13 headers (the folder holding Python.h)")
if(NOT HOSTLENS_PYTHON_HEADERS)
  include(${CMAKE_CURRENT_LIST_DIR}/Python313Path.cmake)
  hostlens_python_313(interpreter)
  execute_process(COMMAND ${interpreter} -c "import sysconfig; print(sysconfig.get_paths()['include'])"
                  OUTPUT_VARIABLE headers OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  set(HOSTLENS_PYTHON_HEADERS "${headers}" CACHE PATH
      "The CPython 3.13 headers (the folder holding Python.h)" FORCE)
endif()
if(NOT EXISTS "${HOSTLENS_PYTHON_HEADERS}/Python.h")
  message(FATAL_ERROR "No Python.h in HOSTLENS_PYTHON_HEADERS (${HOSTLENS_PYTHON_HEADERS})")
endif()

set(windows_python_dir ${PROJECT_BINARY_DIR}/python313-windows)
set(windows_python_headers ${windows_python_dir}/include)
file(REMOVE_RECURSE ${windows_python_headers})
file(MAKE_DIRECTORY ${windows_python_headers})
# Copies, not links: the compiler resolves links to system headers, and
# would look for "pyconfig.h" beside the host's Python.h again.
file(COPY ${HOSTLENS_PYTHON_HEADERS}/ DESTINATION ${windows_python_headers}
     PATTERN pyconfig.h EXCLUDE)
configure_file(${PROJECT_SOURCE_DIR}/binding/windows/pyconfig.h
               ${windows_python_headers}/pyconfig.h COPYONLY)

set(import_library ${windows_python_dir}/libpython313.dll.a)
set(definitions ${PROJECT_SOURCE_DIR}/binding/windows/python313.def)
add_custom_command(
  OUTPUT ${import_library}
  COMMAND ${CMAKE_DLLTOOL} -d ${definitions} -D python313.dll -l ${import_library}
  DEPENDS ${definitions}
  COMMENT "Making the import library of python313.dll")
add_custom_target(hostlens_python313_import_library DEPENDS ${import_library})

add_library(hostlens_python313 INTERFACE)
target_include_directories(hostlens_python313 SYSTEM INTERFACE ${windows_python_headers})
target_link_libraries(hostlens_python313 INTERFACE ${import_library})
add_dependencies(hostlens_python313 hostlens_python313_import_library)
add_library(Python3::Module ALIAS hostlens_python313)

# A Python interpreter of the build host, for what the build and the tests
# do on the host: the wheel around the module, the checks of the module file.
set(HOSTLENS_HOST_PYTHON "" CACHE FILEPATH "A Python interpreter of the build host, for checks")
if(NOT HOSTLENS_HOST_PYTHON)
  find_program(HOSTLENS_HOST_PYTHON NAMES python3 REQUIRED)
endif()
