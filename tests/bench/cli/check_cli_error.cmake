# Runs the bench with arguments that must be refused: it must exit with 2
# (the bench's code for a refused command line) and say why. -DBENCH=path -DARGS=a|b|c -DEXPECT=regex
include(${CMAKE_CURRENT_LIST_DIR}/run_bench.cmake)
string(REPLACE "|" ";" args "${ARGS}")
run_bench(ARGS ${args})
expect_bench_status(2)
expect_bench_output("${EXPECT}")
