# Ctrl-C during a sweep of the Windows bench, under Wine: the bench ends its
# runs, keeps the finished rows, says how to go on and exits with 130 (as a
# shell reports SIGINT); --resume then runs only the rest, and the rows are
# those of the same sweep run in one go (all but the wall time).
#   -DEMULATOR=wine -DINTERRUPT=console_interrupt.exe -DBENCH=mppt_bench.exe -DOUT=directory
include(${CMAKE_CURRENT_LIST_DIR}/../cli/run_bench.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/results_rows.cmake)
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
set(sweep sweep --steps 0.05,0.1,0.2,0.3 --periods 1,3,10 --jobs 2 --irradiance 1000,400 --duration 10 --settle 0.1)

# Ctrl-C once the first run's row is in the file (its header is the first
# line): the bench started by the interrupting program, itself under Wine.
set(wine ${EMULATOR})
set(EMULATOR ${wine} ${INTERRUPT} cut.csv 2)
run_bench(DIR ${OUT} ARGS ${sweep} --results cut.csv)
set(EMULATOR ${wine})
expect_bench_status(130)
set(interrupted "interrupted: ([0-9]+) of 12 runs are done and in cut[.]csv; the same command with --resume runs the rest")
expect_bench_output("${interrupted}")
string(REGEX MATCH "${interrupted}" ignored "${bench_out}${bench_err}")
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

run_bench(DIR ${OUT} ARGS ${sweep} --results cut.csv --resume)
expect_bench_status(0)
math(EXPR rest "12 - ${kept}")
expect_bench_output("resumed +${kept} runs already in cut[.]csv, ${rest} to run")
run_bench(DIR ${OUT} ARGS ${sweep} --results whole.csv)
expect_bench_status(0)
rows_without_wall_time(${OUT}/cut.csv resumed)
rows_without_wall_time(${OUT}/whole.csv whole)
if(NOT resumed STREQUAL whole)
  message(FATAL_ERROR "the resumed sweep's rows differ from the sweep run in one go:\n${resumed}\n---\n${whole}")
endif()
