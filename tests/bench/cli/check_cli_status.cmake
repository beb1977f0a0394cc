# Runs the bench and checks its exit status and what it said; the run's
# temporary directory (TMPDIR) must be empty afterwards. With -DEMULATOR=...
# the bench is a cross build's program, run through it.
#   -DBENCH=path -DARGS=a|b|c -DSTATUS=n -DEXPECT=regex@@regex -DOUT=directory
# With -DCHECK_FORKS=ON, a plug-in's forked processes write their pids to a
# file (MPPT_TEST_FORK_PID_FILE); there must be one, and none may be left
# running once the bench has exited (a zombie waiting for init counts as gone).
# %OUT% in ARGS and EXPECT stands for OUT.
include(${CMAKE_CURRENT_LIST_DIR}/run_bench.cmake)
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT}/tmp)
substitute_out(ARGS EXPECT)
string(REPLACE "|" ";" args "${ARGS}")
set(fork_pids ${OUT}/forked_pids)
if(EMULATOR)
  # A Windows program's temporary folder is not TMPDIR; Wine keeps its
  # server's socket there, so another TMPDIR would start another server.
  run_bench(ARGS ${args})
else()
  run_bench(ARGS ${args} ENV TMPDIR=${OUT}/tmp MPPT_TEST_FORK_PID_FILE=${fork_pids})
endif()
# The plug-in's forked processes first: one left running is ended here, so
# that a failing test leaves no process behind whatever else it finds.
set(left_running "")
if(CHECK_FORKS AND EXISTS ${fork_pids})
  file(STRINGS ${fork_pids} pids)
  foreach(pid IN LISTS pids)
    set(running ON)
    foreach(attempt RANGE 20)  # SIGKILL is delivered at once, but the kernel takes a moment to end the process
      set(state "")
      if(EXISTS /proc/${pid}/stat)
        file(READ /proc/${pid}/stat stat)
        string(REGEX REPLACE "^[0-9]+ [(].*[)] ([A-Za-z]).*$" "\\1" state "${stat}")
      endif()
      if(state STREQUAL "" OR state STREQUAL "Z" OR state STREQUAL "X")
        set(running OFF)
        break()
      endif()
      execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 0.1)
    endforeach()
    if(running)
      execute_process(COMMAND kill -9 ${pid})
      list(APPEND left_running ${pid})
    endif()
  endforeach()
endif()
expect_bench_status(${STATUS})
expect_bench_output("${EXPECT}")
file(GLOB left ${OUT}/tmp/*)
if(left)
  message(FATAL_ERROR "${bench_what} left files in its temporary directory: ${left}")
endif()
if(CHECK_FORKS AND NOT EXISTS ${fork_pids})
  message(FATAL_ERROR "${bench_what}: no forked process wrote its pid")
endif()
if(left_running)
  message(FATAL_ERROR "${bench_what} left the plug-in's forked process(es) ${left_running} running (ended by the test)")
endif()
