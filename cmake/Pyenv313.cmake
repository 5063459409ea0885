# The installation folder of pyenv's CPython 3.13: `pyenv prefix 3.13.0`, or
# else the first 3.13 under ~/.pyenv/versions.
function(hostlens_pyenv_313_prefix result)
  execute_process(COMMAND pyenv prefix 3.13.0 OUTPUT_VARIABLE prefix
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    file(GLOB candidates "$ENV{HOME}/.pyenv/versions/3.13*")
    list(SORT candidates)
    list(GET candidates 0 prefix)
  endif()
  set(${result} "${prefix}" PARENT_SCOPE)
endfunction()
