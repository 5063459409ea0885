# Locates CPython 3.13. HOSTLENS_PYTHON (environment or cache) names the
# interpreter; otherwise the pyenv installation of 3.13 is used.
set(HOSTLENS_PYTHON "$ENV{HOSTLENS_PYTHON}" CACHE FILEPATH "CPython 3.13 interpreter")
if(NOT HOSTLENS_PYTHON)
  include(${CMAKE_CURRENT_LIST_DIR}/Pyenv313.cmake)
  hostlens_pyenv_313_prefix(pyenv_prefix)
  set(HOSTLENS_PYTHON "${pyenv_prefix}/bin/python3.13" CACHE FILEPATH "CPython 3.13 interpreter" FORCE)
endif()
set(Python3_EXECUTABLE "${HOSTLENS_PYTHON}")
find_package(Python3 3.13 EXACT REQUIRED COMPONENTS Interpreter Development.Module)
