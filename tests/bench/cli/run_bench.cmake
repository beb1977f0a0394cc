# Running the bench from a test script and matching what it said; included
# by the scripts that check a command's status and output.
#
# run_bench(ARGS a;b;c [ENV NAME=value ...] [DIR folder] [TIMEOUT s]) runs BENCH with ARGS
# (under the ENV variables, if any; in the folder DIR, if given; through
# EMULATOR, if set, as a cross build's program runs) and sets bench_code, bench_out and bench_err in the caller's
# scope; bench_what names the run in messages. A bench still running after
# TIMEOUT seconds (default BENCH_TIMEOUT, else 300) is killed, and bench_code
# says so, so that a hang fails its test at once instead of at ctest's limit.
# expect_bench_status(n) and expect_bench_output(regex@@regex [STDOUT]) fail
# the test, with the run's whole output, when the status differs or a
# pattern is missing from the output (from standard output alone with
# STDOUT).

# "%OUT%" in the named variables stands for OUT.
macro(substitute_out)
  foreach(var ${ARGN})
    string(REPLACE "%OUT%" "${OUT}" ${var} "${${var}}")
  endforeach()
endmacro()

function(run_bench)
  cmake_parse_arguments(PARSE_ARGV 0 run "" "DIR;TIMEOUT" "ARGS;ENV")
  if(NOT run_TIMEOUT)
    set(run_TIMEOUT 300)
    if(BENCH_TIMEOUT)
      set(run_TIMEOUT ${BENCH_TIMEOUT})
    endif()
  endif()
  set(command ${EMULATOR} ${BENCH} ${run_ARGS})
  if(run_ENV)
    set(command ${CMAKE_COMMAND} -E env ${run_ENV} ${command})
  endif()
  if(NOT run_DIR)
    set(run_DIR ${CMAKE_CURRENT_BINARY_DIR})  # execute_process's own default
  endif()
  execute_process(COMMAND ${command} WORKING_DIRECTORY ${run_DIR} TIMEOUT ${run_TIMEOUT}
                  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT code MATCHES "^[0-9]+$")
    set(code "'${code}' (still running after ${run_TIMEOUT} s, or not started)")
  endif()
  string(REPLACE ";" " " what "${run_ARGS}")
  set(bench_code "${code}" PARENT_SCOPE)
  set(bench_out "${out}" PARENT_SCOPE)
  set(bench_err "${err}" PARENT_SCOPE)
  set(bench_what "'${what}'" PARENT_SCOPE)
endfunction()

function(expect_bench_status status)
  if(NOT bench_code EQUAL status)
    message(FATAL_ERROR "${bench_what} exited ${bench_code}, not ${status}; output:\n${bench_out}${bench_err}")
  endif()
endfunction()

function(expect_bench_output expect)
  cmake_parse_arguments(PARSE_ARGV 1 match "STDOUT" "" "")
  set(said "${bench_out}${bench_err}")
  if(match_STDOUT)
    set(said "${bench_out}")
  endif()
  string(REPLACE "@@" ";" patterns "${expect}")
  foreach(pattern IN LISTS patterns)
    if(NOT "${said}" MATCHES "${pattern}")
      message(FATAL_ERROR "the output of ${bench_what} lacks '${pattern}':\n${bench_out}${bench_err}")
    endif()
  endforeach()
endfunction()
