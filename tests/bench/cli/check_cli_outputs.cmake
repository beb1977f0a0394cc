# Output paths through the command line: "-" carries the trace alone on
# standard output, an empty name is refused, and an output that is an input
# or another output is refused before anything runs, leaving the input whole.
# -DBENCH=path -DOUT=directory -DWEATHER=a weather file to copy
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
set(short --irradiance 1000 --duration 0.01 --settle 0 --host-step 5e-5 --sample 1e-3)

execute_process(COMMAND ${BENCH} ${short} --csv - RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT code EQUAL 0 OR NOT out MATCHES "^time_s,irradiance_w_m2," OR out MATCHES "plug-in" OR NOT err MATCHES "plug-in ")
  message(FATAL_ERROR "--csv - must put the trace alone on stdout and the summary on stderr (exit ${code}):\n"
                      "stdout:\n${out}\nstderr:\n${err}")
endif()
string(REGEX MATCHALL "\n" lines "${out}")
list(LENGTH lines n)
if(NOT n EQUAL 11)  # header + 10 rows of 1 ms
  message(FATAL_ERROR "--csv - wrote ${n} lines, expected 11:\n${out}")
endif()

function(expect_refused expect)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT code EQUAL 2 OR NOT "${out}${err}" MATCHES "${expect}" OR out MATCHES "plug-in ")
    message(FATAL_ERROR "'${ARGN}' exited ${code}, expected 2 and '${expect}' before running:\n${out}${err}")
  endif()
endfunction()
# CMake drops empty arguments: a shell passes this one.
string(REPLACE ";" " " short_text "${short}")
expect_refused("--csv: the file name is empty" sh -c "'${BENCH}' ${short_text} --csv ''")
file(COPY ${WEATHER} DESTINATION ${OUT})
get_filename_component(name ${WEATHER} NAME)
file(SHA256 ${OUT}/${name} before)
expect_refused("same file as the weather file" ${BENCH} --profile ${OUT}/${name} --host-step 5e-5 --csv ${OUT}/${name})
file(SHA256 ${OUT}/${name} after)
if(NOT before STREQUAL after)
  message(FATAL_ERROR "the weather file was changed")
endif()
expect_refused("--plot: .* is the same file as --csv" ${BENCH} ${short} --csv ${OUT}/t.png --plot ${OUT}/./t.png)
