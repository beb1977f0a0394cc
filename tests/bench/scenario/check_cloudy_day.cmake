# Regenerates the example weather profile and requires it to match the
# committed file byte for byte, so that the file and its generator never drift.
#   cmake -DGENERATOR=... -DCOMMITTED=... -DOUTPUT=... -P check_cloudy_day.cmake
execute_process(COMMAND ${GENERATOR} ${OUTPUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${GENERATOR} failed (${rc})")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUTPUT} ${COMMITTED} RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  message(FATAL_ERROR "${COMMITTED} differs from what ${GENERATOR} makes; regenerate it with "
                      "'${GENERATOR} ${COMMITTED}' if the generator was changed on purpose")
endif()
