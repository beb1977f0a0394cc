# Runs the bench with --dry-run and checks its exit status and what it said,
# and that it wrote nothing: no new file in OUT, and OUT/existing.csv (which
# a command may name as an output) still holds what it held.
#   -DBENCH=path -DARGS=a|b|c -DSTATUS=n -DEXPECT=regex@@regex -DOUT=directory
#   [-DSETUP=a|b|c]  a command run first, to make input files in OUT
# %OUT% in ARGS, SETUP and EXPECT stands for OUT.
include(${CMAKE_CURRENT_LIST_DIR}/run_bench.cmake)
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
file(WRITE ${OUT}/existing.csv "kept\n")
substitute_out(ARGS SETUP EXPECT)
if(SETUP)
  string(REPLACE "|" ";" setup "${SETUP}")
  run_bench(ARGS ${setup})
  if(NOT bench_code EQUAL 0)
    message(FATAL_ERROR "the set-up '${SETUP}' failed (${bench_code}): ${bench_err}")
  endif()
endif()
file(GLOB_RECURSE before RELATIVE ${OUT} ${OUT}/*)
string(REPLACE "|" ";" args "${ARGS}")
run_bench(ARGS ${args})
expect_bench_status(${STATUS})
expect_bench_output("${EXPECT}")
file(GLOB_RECURSE after RELATIVE ${OUT} ${OUT}/*)
if(NOT before STREQUAL after)
  message(FATAL_ERROR "${bench_what} changed the files in ${OUT}: before '${before}', after '${after}'")
endif()
file(READ ${OUT}/existing.csv kept)
if(NOT kept STREQUAL "kept\n")
  message(FATAL_ERROR "${bench_what} changed ${OUT}/existing.csv: '${kept}'")
endif()
