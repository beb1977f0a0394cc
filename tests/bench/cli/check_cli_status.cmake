# Runs the bench and checks its exit status and what it said; the run's
# temporary directory (TMPDIR) must be empty afterwards.
#   -DBENCH=path -DARGS=a|b|c -DSTATUS=n -DEXPECT=regex@@regex -DOUT=directory
# %OUT% in ARGS and EXPECT stands for OUT.
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT}/tmp)
string(REPLACE "%OUT%" "${OUT}" ARGS "${ARGS}")
string(REPLACE "%OUT%" "${OUT}" EXPECT "${EXPECT}")
string(REPLACE "|" ";" args "${ARGS}")
string(REPLACE "@@" ";" patterns "${EXPECT}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env TMPDIR=${OUT}/tmp ${BENCH} ${args}
                RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT code EQUAL STATUS)
  message(FATAL_ERROR "'${ARGS}' exited ${code}, not ${STATUS}; output:\n${out}${err}")
endif()
foreach(pattern IN LISTS patterns)
  if(NOT "${out}${err}" MATCHES "${pattern}")
    message(FATAL_ERROR "the output of '${ARGS}' lacks '${pattern}':\n${out}${err}")
  endif()
endforeach()
file(GLOB left ${OUT}/tmp/*)
if(left)
  message(FATAL_ERROR "'${ARGS}' left files in its temporary directory: ${left}")
endif()
