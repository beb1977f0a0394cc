# Output files of mppt_bench.exe that another program holds open: with any
# sharing (none; reading; reading and writing, as an editor; even deletion,
# as a viewer) the file cannot be replaced at the end, so each is refused
# before anything runs, with the reason, and the held file is left as it was.
#   -DEMULATOR=wine -DBENCH=mppt_bench.exe -DHOLD=hold_file.exe -DOUT=directory
include(${CMAKE_CURRENT_LIST_DIR}/../cli/run_bench.cmake)
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
set(short --irradiance 1000 --duration 0.01 --settle 0 --host-step 5e-5 --sample 1e-3)
set(held_message "cannot write 'held[.][a-z]+': another program has the file open [(]a spreadsheet, an editor or a viewer")
set(wine ${EMULATOR})

# held(sharing file args...): the bench run by the holder, which keeps FILE
# open with SHARING (hold_file.cpp) until the bench ends.
function(held sharing file)
  file(WRITE ${OUT}/${file} "kept")
  set(EMULATOR ${wine} ${HOLD} ${sharing} ${file})
  run_bench(DIR ${OUT} ARGS ${ARGN})
  set(bench_what "${bench_what} (${file} held open, sharing ${sharing})")
  expect_bench_status(2)
  expect_bench_output("${held_message}")
  if(bench_out MATCHES "plug-in " OR bench_out MATCHES "sweep +[0-9]")
    message(FATAL_ERROR "${bench_what} ran before it was refused:\n${bench_out}${bench_err}")
  endif()
  file(READ ${OUT}/${file} kept)
  if(NOT kept STREQUAL "kept")
    message(FATAL_ERROR "${bench_what} changed the held file: ${kept}")
  endif()
endfunction()

foreach(sharing none r rw rwd)
  held(${sharing} held.csv ${short} --csv held.csv)
endforeach()
held(rw held.json ${short} --json held.json)
held(rw held.svg ${short} --plot held.svg)
set(sweep sweep --steps 0.1,0.2 ${short})
held(rw held.csv ${sweep} --results held.csv)
held(rwd held.svg ${sweep} --heatmap held.svg)

# Not held: the same file is written.
file(WRITE ${OUT}/held.csv "kept")
run_bench(DIR ${OUT} ARGS ${short} --csv held.csv)
expect_bench_status(0)
file(READ ${OUT}/held.csv trace)
if(NOT trace MATCHES "^time_s,")
  message(FATAL_ERROR "the trace was not written once the file was free:\n${trace}")
endif()
