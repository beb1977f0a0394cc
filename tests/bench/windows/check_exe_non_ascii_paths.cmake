# mppt_bench.exe with a plug-in and a trace in a folder whose name has
# spaces and letters outside any code page: the plug-in is loaded from there
# and named as given, and the trace is written there.
#   -DEMULATOR=wine -DBENCH=mppt_bench.exe -DPLUGIN=our DLL -DOUT=directory
include(${CMAKE_CURRENT_LIST_DIR}/../cli/run_bench.cmake)
file(REMOVE_RECURSE ${OUT})
set(folder "${OUT}/dossier régulateur ü中")
file(MAKE_DIRECTORY "${folder}")
file(COPY ${PLUGIN} DESTINATION "${folder}")
get_filename_component(name ${PLUGIN} NAME)
run_bench(ARGS --plugin "${folder}/${name}" --irradiance 1000 --duration 0.02 --settle 0 --host-step 5e-5 --sample 1e-3
               --csv "${folder}/trace ü中.csv")
expect_bench_status(0)
expect_bench_output("plug-in +[^\n]*dossier régulateur ü中/${name}")
file(STRINGS "${folder}/trace ü中.csv" lines)
list(LENGTH lines n)
if(NOT n EQUAL 21)  # the header and 20 rows of 1 ms
  message(FATAL_ERROR "the trace in '${folder}' holds ${n} lines, not 21")
endif()
