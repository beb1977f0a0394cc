# Runs the bench on a short sequence with a trace and a plot: it must exit 0,
# print a row per level and a total, and leave both files whole.
# -DBENCH=path -DOUT=directory
include(${CMAKE_CURRENT_LIST_DIR}/run_bench.cmake)
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
run_bench(ARGS --irradiance 1000,500 --duration 0.1 --settle 0.05 --csv ${OUT}/trace.csv --plot ${OUT}/plot.svg
               --sample 1e-3)
expect_bench_status(0)
expect_bench_output("\n1 +1000 +25.0@@\n2 +500 +25.0@@\ntotal @@trace written to@@plot written to" STDOUT)
file(STRINGS ${OUT}/trace.csv rows)
list(LENGTH rows n)
if(NOT n EQUAL 201)  # header + one row per millisecond of 0.2 s
  message(FATAL_ERROR "trace.csv has ${n} lines, expected 201")
endif()
file(READ ${OUT}/plot.svg svg)
if(NOT svg MATCHES "</svg>")
  message(FATAL_ERROR "plot.svg is not a whole SVG file")
endif()
file(GLOB leftovers ${OUT}/.mppt_output_*)
if(leftovers)
  message(FATAL_ERROR "temporary files left behind: ${leftovers}")
endif()
