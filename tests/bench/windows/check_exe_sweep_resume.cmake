# A sweep of mppt_bench.exe with several runs at once, and --resume of a
# results file cut short (a sweep ended while it wrote its third row): the
# resumed sweep keeps the two whole rows as they were, runs the rest, and ends
# with the rows of the sweep made in one go (all but their wall times). The
# sweep made in one go replaces an older, longer file whole. There is no
# gnuplot for Windows here: the heatmap no one asked for is left out with a
# note naming what to install.
#   -DEMULATOR=wine -DBENCH=mppt_bench.exe -DOUT=directory
include(${CMAKE_CURRENT_LIST_DIR}/../cli/run_bench.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/results_rows.cmake)
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
set(sweep sweep --irradiance 1000,400 --duration 0.05 --settle 0.02 --steps 0.02,0.05,0.1 --periods 1,3 --jobs 3)
set(without_gnuplot "no plot drawn: cannot run gnuplot to draw 'sweep[.]png': File not found; install gnuplot for Windows")

string(REPEAT "an older sweep's row that must not survive\n" 500 old)
file(WRITE ${OUT}/whole.csv "${old}")
run_bench(DIR ${OUT} ARGS ${sweep} --results whole.csv)
expect_bench_status(0)
expect_bench_output("6 runs of levels 1000,400 W/m2, 0.05 s each in 3 processes at once@@results written to whole.csv@@${without_gnuplot}")
file(READ ${OUT}/whole.csv whole)
if(whole MATCHES "older sweep")
  message(FATAL_ERROR "the older results file was not replaced whole:\n${whole}")
endif()
rows_without_wall_time(${OUT}/whole.csv expected)
string(REGEX MATCHALL "\n1e-05," rows "${expected}")
list(LENGTH rows n)
if(NOT n EQUAL 6)
  message(FATAL_ERROR "whole.csv holds ${n} rows, not 6:\n${whole}")
endif()

# The header, two whole rows and half of the third, without its newline.
string(REGEX MATCH "^[^\n]*\n[^\n]*\n[^\n]*\n" kept "${whole}")
string(LENGTH "${kept}" kept_length)
string(SUBSTRING "${whole}" ${kept_length} 40 half_row)
file(WRITE ${OUT}/cut.csv "${kept}${half_row}")
run_bench(DIR ${OUT} ARGS ${sweep} --results cut.csv --resume)
expect_bench_status(0)
expect_bench_output("resumed    2 runs already in cut.csv, 4 to run@@results written to cut.csv@@${without_gnuplot}")
file(READ ${OUT}/cut.csv resumed)
string(FIND "${resumed}" "${kept}" at)
if(NOT at EQUAL 0)
  message(FATAL_ERROR "the resumed sweep changed the rows it kept:\nbefore:\n${kept}\nafter:\n${resumed}")
endif()
rows_without_wall_time(${OUT}/cut.csv rows)
if(NOT rows STREQUAL expected)
  message(FATAL_ERROR "the resumed sweep's rows differ from the sweep's in one go:\n${rows}\nexpected:\n${expected}")
endif()
