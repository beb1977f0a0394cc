# Runs the bench with arguments that must be refused: it must exit with 2
# (the bench's code for a refused command line) and say why. -DBENCH=path -DARGS=a|b|c -DEXPECT=regex
string(REPLACE "|" ";" args "${ARGS}")
execute_process(COMMAND ${BENCH} ${args} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT code EQUAL 2)
  message(FATAL_ERROR "'${ARGS}' exited ${code}, not 2; output:\n${out}${err}")
endif()
if(NOT "${out}${err}" MATCHES "${EXPECT}")
  message(FATAL_ERROR "'${ARGS}' exited ${code} without saying '${EXPECT}'; it said:\n${out}${err}")
endif()
