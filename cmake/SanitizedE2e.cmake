# The module under AddressSanitizer and UndefinedBehaviorSanitizer, end to
# end: a focused subset of the e2e tests, run by an interpreter that is not
# instrumented itself. The sanitizers' shared runtime is preloaded into it,
# and so into every process it starts. PYTHONMALLOC=malloc makes every Python
# object a heap block, so that a Python object the module uses after its
# release is caught too.

if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(runtime_name libclang_rt.asan-${CMAKE_SYSTEM_PROCESSOR}.so)
else()
  set(runtime_name libasan.so)
endif()
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime_name}
                OUTPUT_VARIABLE sanitizer_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT EXISTS "${sanitizer_runtime}")
  message(FATAL_ERROR "${CMAKE_CXX_COMPILER} has no shared sanitizer runtime ${runtime_name}")
endif()

set(sanitized_environment
    "LD_PRELOAD=${sanitizer_runtime}"
    "PYTHONMALLOC=malloc"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/sanitizers/cpython.supp:print_suppressions=0"
    "PYTHONPATH=${PROJECT_BINARY_DIR}/python:${PROJECT_BINARY_DIR}/probe"
    "PYTHONDONTWRITEBYTECODE=1"
    "HOSTLENS_UNDER_SANITIZERS=1")

# unittest names, as run from tests/e2e; each with its ASAN_OPTIONS.
function(hostlens_sanitized_e2e name asan_options)
  add_test(NAME ${name} COMMAND ${Python3_EXECUTABLE} -m unittest -v ${ARGN}
           WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/tests/e2e)
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "${sanitized_environment};ASAN_OPTIONS=${asan_options}"
    TIMEOUT 900)
endfunction()

# The bad-input tables, interpreter exit while trackers run, and standard
# error drained by a thread of the process that writes to it.
hostlens_sanitized_e2e(python_e2e_sanitized detect_leaks=1:abort_on_error=1
  test_module test_sockets test_list_dir test_processes test_system_summary
  test_trackers.InterpreterExitTest test_socket_queues.DiagnosticLinesTest)

# Forks of a process whose module threads are busy. Leaks are not looked
# for: in a forked child, memory that threads of the parent held looks lost,
# since those threads are not there. The other fork tests run only without
# the sanitizers: this runtime (clang 14) does not prepare its allocator for
# fork, so a child forked while another thread allocates finds the
# allocator locked forever. Here the parent's other thread is blocked in a
# write when each fork happens, or (a fork inside a tracker's callback) waits
# for the interpreter lock that the forking thread holds.
hostlens_sanitized_e2e(python_e2e_sanitized_fork detect_leaks=0:abort_on_error=1
  test_fork.ForkTest.test_children_write_while_a_thread_of_the_parent_holds_standard_error
  test_trackers.ForkInCallbackTest)
