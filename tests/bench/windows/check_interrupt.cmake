# Ctrl-C during a sweep of the Windows bench, under Wine: the bench ends its
# runs, keeps the finished rows, says how to go on and exits with 130 (as a
# shell reports SIGINT); --resume then runs only the rest, and the rows are
# those of the same sweep run in one go (all but the wall time).
#   -DWINE=loader -DINTERRUPT=console_interrupt.exe -DBENCH=mppt_bench.exe -DOUT=directory
include(${CMAKE_CURRENT_LIST_DIR}/results_rows.cmake)
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
set(sweep sweep --steps 0.05,0.1,0.2,0.3 --periods 1,3,10 --jobs 2 --irradiance 1000,400 --duration 10 --settle 0.1)

function(bench expected_status)
  execute_process(COMMAND ${WINE} ${ARGN} WORKING_DIRECTORY ${OUT}
                  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REPLACE "\r" "" said "${out}${err}")
  if(NOT code EQUAL expected_status)
    message(FATAL_ERROR "'${ARGN}' exited ${code}, not ${expected_status}:\n${said}")
  endif()
  set(said "${said}" PARENT_SCOPE)
endfunction()

# Ctrl-C once the first run's row is in the file (its header is the first line).
bench(130 ${INTERRUPT} cut.csv 2 ${BENCH} ${sweep} --results cut.csv)
if(NOT said MATCHES "interrupted: ([0-9]+) of 12 runs are done and in cut[.]csv; the same command with --resume runs the rest")
  message(FATAL_ERROR "the interrupted sweep did not say what it kept:\n${said}")
endif()
set(kept ${CMAKE_MATCH_1})
file(STRINGS ${OUT}/cut.csv cut_lines)
list(LENGTH cut_lines cut_count)
math(EXPR cut_rows "${cut_count} - 1")
if(NOT cut_rows EQUAL kept OR kept EQUAL 0 OR kept EQUAL 12)
  message(FATAL_ERROR "the interrupted sweep said ${kept} runs are kept, and cut.csv has ${cut_rows} rows")
endif()
file(GLOB left ${OUT}/.mppt_output_*)
if(left)
  message(FATAL_ERROR "the interrupted sweep left temporary files: ${left}")
endif()

bench(0 ${BENCH} ${sweep} --results cut.csv --resume)
math(EXPR rest "12 - ${kept}")
if(NOT said MATCHES "resumed +${kept} runs already in cut[.]csv, ${rest} to run")
  message(FATAL_ERROR "--resume did not run only the ${rest} missing runs:\n${said}")
endif()
bench(0 ${BENCH} ${sweep} --results whole.csv)
rows_without_wall_time(${OUT}/cut.csv resumed)
rows_without_wall_time(${OUT}/whole.csv whole)
if(NOT resumed STREQUAL whole)
  message(FATAL_ERROR "the resumed sweep's rows differ from the sweep run in one go:\n${resumed}\n---\n${whole}")
endif()
