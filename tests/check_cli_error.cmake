# Runs the bench with arguments that must be refused: it must exit non-zero
# and say why. -DBENCH=path -DARGS=a|b|c -DEXPECT=regex
string(REPLACE "|" ";" args "${ARGS}")
execute_process(COMMAND ${BENCH} ${args} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(code EQUAL 0)
  message(FATAL_ERROR "'${ARGS}' was accepted (exit 0); output:\n${out}${err}")
endif()
if(NOT "${out}${err}" MATCHES "${EXPECT}")
  message(FATAL_ERROR "'${ARGS}' exited ${code} without saying '${EXPECT}'; it said:\n${out}${err}")
endif()
