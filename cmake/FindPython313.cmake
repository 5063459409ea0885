# Locates CPython 3.13. HOSTLENS_PYTHON (cache) names the interpreter;
# otherwise tools/python finds it (HOSTLENS_PYTHON in the environment, else
# pyenv's 3.13).
set(HOSTLENS_PYTHON "" CACHE FILEPATH "CPython 3.13 interpreter")
if(NOT HOSTLENS_PYTHON)
  include(${CMAKE_CURRENT_LIST_DIR}/Python313Path.cmake)
  hostlens_python_313(interpreter)
  set(HOSTLENS_PYTHON "${interpreter}" CACHE FILEPATH "CPython 3.13 interpreter" FORCE)
endif()
set(Python3_EXECUTABLE "${HOSTLENS_PYTHON}")
find_package(Python3 3.13 EXACT REQUIRED COMPONENTS Interpreter Development.Module)
