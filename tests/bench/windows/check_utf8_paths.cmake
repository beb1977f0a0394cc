# mppt_bench.exe under Wine with paths whose letters lie outside any one code
# page (ë, ü, é, 中): a plug-in copied into such a folder, the trace, the JSON
# file, a sweep's results and their merge must all be found or made under
# exactly those names, and the names printed as given. A path made from the
# narrow string would be read in the ANSI code page and name another file.
#   cmake -DBENCH="WINE;mppt_bench.exe" -DPLUGIN=mppt_controller.dll -DWORK=dir -P check_utf8_paths.cmake
# The bench runs in WORK with relative paths, so that what it prints is the
# text it was given.
include(${CMAKE_CURRENT_LIST_DIR}/../cli/run_bench.cmake)

set(folder "Zoë 中")
set(dir "${WORK}/${folder}")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${dir}")
file(COPY_FILE "${PLUGIN}" "${dir}/régulateur ü.dll")
set(BENCH ${CMAKE_COMMAND} -E chdir "${WORK}" ${BENCH})

function(expect_file name)
  if(NOT EXISTS "${dir}/${name}")
    file(GLOB made RELATIVE "${dir}" "${dir}/*")
    message(FATAL_ERROR "${bench_what} made no '${folder}/${name}'; the folder holds: ${made}\n${bench_out}${bench_err}")
  endif()
endfunction()

run_bench(ARGS --plugin "${folder}/régulateur ü.dll" --duration 0.05 --settle 0.01 --csv "${folder}/résultats 中.csv"
               --json "${folder}/r ü.json")
expect_bench_status(0)
expect_bench_output("plug-in    ${folder}/régulateur ü.dll@@trace written to ${folder}/résultats 中.csv")
expect_file("résultats 中.csv")
expect_file("r ü.json")
file(READ "${dir}/r ü.json" json)
# The plug-in's absolute path, Z:\...\Zoë 中\régulateur ü.dll, each backslash doubled in JSON.
if(NOT json MATCHES "\"path\": \"Z:[^\"]*Zoë 中[^\"a-z]+régulateur ü\\.dll\"")
  message(FATAL_ERROR "the JSON file does not give the plug-in's path with its letters:\n${json}")
endif()

run_bench(ARGS --plugin "${folder}/régulateur ü.dll" --duration 0.05 --settle 0.01 sweep --steps 0.5 --periods 10
               --results "${folder}/s ü.csv" --heatmap "${folder}/h.png")
expect_file("s ü.csv")
run_bench(ARGS merge "${folder}/s ü.csv" --results "${folder}/m 中.csv" --heatmap "${folder}/h.png")
expect_file("m 中.csv")

run_bench(ARGS --plugin "${folder}/absent ü.dll" --duration 0.05)
expect_bench_status(2)
expect_bench_output("plug-in '${folder}/absent ü.dll' does not exist")
