# The plug-in must define exactly one exported function, simuser, and must not
# need the C++ runtime at load.
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
  OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+ [TtWwIi] [^\n]+" functions "${symbols}")
set(names "")
foreach(line IN LISTS functions)
  string(REGEX REPLACE ".* [TtWwIi] " "" name "${line}")
  list(APPEND names "${name}")
endforeach()
if(NOT names STREQUAL "simuser")
  message(FATAL_ERROR "exported functions of ${LIBRARY} are '${names}', expected only 'simuser'")
endif()

execute_process(COMMAND ${READELF} -d ${LIBRARY} OUTPUT_VARIABLE dynamic)
if(dynamic MATCHES "NEEDED[^\n]*(libstdc\\+\\+|libgcc_s)")
  message(FATAL_ERROR "${LIBRARY} depends on the C++ runtime:\n${dynamic}")
endif()
message(STATUS "exports: ${names}")
