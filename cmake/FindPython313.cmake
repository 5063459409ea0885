# Locates CPython 3.13. HOSTLENS_PYTHON (environment or cache) names the
# interpreter; otherwise the pyenv installation of 3.13 is used.
set(HOSTLENS_PYTHON "$ENV{HOSTLENS_PYTHON}" CACHE FILEPATH "CPython 3.13 interpreter")
if(NOT HOSTLENS_PYTHON)
  execute_process(COMMAND pyenv prefix 3.13.0 OUTPUT_VARIABLE pyenv_prefix
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE pyenv_status)
  if(NOT pyenv_status EQUAL 0)
    file(GLOB pyenv_candidates "$ENV{HOME}/.pyenv/versions/3.13*")
    list(SORT pyenv_candidates)
    list(GET pyenv_candidates 0 pyenv_prefix)
  endif()
  set(HOSTLENS_PYTHON "${pyenv_prefix}/bin/python3.13" CACHE FILEPATH "CPython 3.13 interpreter" FORCE)
endif()
set(Python3_EXECUTABLE "${HOSTLENS_PYTHON}")
find_package(Python3 3.13 EXACT REQUIRED COMPONENTS Interpreter Development.Module)
