# The CPython 3.13 interpreter to build with, as tools/python finds it
# (HOSTLENS_PYTHON, else pyenv's 3.13): the tree's one lookup.
function(hostlens_python_313 result)
  execute_process(COMMAND ${PROJECT_SOURCE_DIR}/tools/python OUTPUT_VARIABLE interpreter
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_VARIABLE failure RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${failure}")
  endif()
  set(${result} "${interpreter}" PARENT_SCOPE)
endfunction()
