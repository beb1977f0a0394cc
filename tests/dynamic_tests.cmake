# Sweeps, long-run plots and the command line's profiles (included from
# tests/CMakeLists.txt, where the test plug-ins are defined).

add_executable(sweep_test sweep_test.cpp envelope_test.cpp)
target_link_libraries(sweep_test PRIVATE mppt_sweep mppt_report GTest::gtest_main)
target_compile_definitions(sweep_test PRIVATE
  MPPT_PLUGIN_PATH="$<TARGET_FILE:mppt_controller>"
  MPPT_HOLD_PLUGIN_PATH="$<TARGET_FILE:mppt_hold_voltage_plugin>"
  MPPT_NAN_PLUGIN_PATH="$<TARGET_FILE:mppt_nan_output_plugin>")
add_dependencies(sweep_test mppt_controller mppt_hold_voltage_plugin mppt_nan_output_plugin)
gtest_discover_tests(sweep_test DISCOVERY_TIMEOUT 30)

# Whole runs of the command line. The host step of 50 us (inside the stable
# band) keeps them short also under the sanitizers.
function(bench_cli_runs name args expect)
  add_test(NAME bench_cli_${name}
    COMMAND ${CMAKE_COMMAND} -DBENCH=$<TARGET_FILE:mppt_bench> -DARGS=${args} -DEXPECT=${expect}
            -DOUT=${CMAKE_CURRENT_BINARY_DIR}/bench_cli_${name} -P ${CMAKE_CURRENT_SOURCE_DIR}/check_cli_output.cmake)
endfunction()
# Arguments are separated by '|', expected patterns by '@@'; %OUT% stands for
# the test's own output directory, and every file named under it must be written.
bench_cli_runs(weather_file "--profile|${PROJECT_SOURCE_DIR}/profiles/cloudy_day.csv|--host-step|5e-5|--plot|%OUT%/cloudy.png"
  "weather file .*cloudy_day.csv, 301 rows, 300.0 s@@total +0.0 +300.0 +[0-9.]+ +[0-9.]+ +99[.][0-9]+ @@plot written to")
bench_cli_runs(ramps_quick "--profile|ramps-quick|--host-step|5e-5"
  "100-500 W/m2 +10 +1 +5.0 +100.0 +9[0-9][.][0-9]+@@100-500 W/m2 +50 +1 +105.0 +36.0 @@100-500 W/m2 +all @@300-1000 W/m2 +100 +1 +212.7 +34.0 @@overall +9[0-9][.][0-9]+")
bench_cli_runs(sweep "sweep|--irradiance|1000,400|--duration|0.05|--settle|0.02|--steps|0.05,1e308|--periods|1,3|--jobs|2|--results|%OUT%/s.csv|--heatmap|%OUT%/s.svg"
  "4 runs of levels 1000,400 W/m2, 0.05 s each on 2 threads@@ +10 +1e[+]308 +1 +diverged @@best settings@@host step 10 us: --step 0.05 --period [13] @@results written to")

# A bad weather file: a message naming the file, line and problem, a non-zero
# exit, and nothing run (no summary, no plot).
add_test(NAME bench_cli_refuses_weather_file_negative_irradiance
  COMMAND ${CMAKE_COMMAND} -DBENCH=$<TARGET_FILE:mppt_bench> -DEXPECT_FAILURE=ON
          "-DARGS=--profile|${CMAKE_CURRENT_SOURCE_DIR}/data/weather_negative_irradiance.csv|--plot|%OUT%/never.png"
          "-DEXPECT=weather_negative_irradiance.csv:4: irradiance -5 W/m2 is negative"
          -DOUT=${CMAKE_CURRENT_BINARY_DIR}/bench_cli_bad_weather -P ${CMAKE_CURRENT_SOURCE_DIR}/check_cli_output.cmake)
bench_cli_refuses(weather_file_missing "--profile|/nonexistent/day.csv" "/nonexistent/day.csv: no such file")
bench_cli_refuses(profile_with_levels "--profile|ramps-quick|--irradiance|1000" "leave out --irradiance")
bench_cli_refuses(sweep_with_step "sweep|--steps|0.05|--periods|1|--step|0.1" "give lists to --steps and --periods")
bench_cli_refuses(sweep_without_periods "sweep|--steps|0.05" "--periods")
bench_cli_refuses(long_trace "--profile|ramps|--csv|${CMAKE_CURRENT_BINARY_DIR}/never.csv" "give a longer --sample")

add_executable(mpp_search_test mpp_search_test.cpp)
target_link_libraries(mpp_search_test PRIVATE mppt_bench_core GTest::gtest_main)
gtest_discover_tests(mpp_search_test)

# An output that cannot be written is refused before a long run, not after it.
bench_cli_refuses(sweep_unwritable_results "sweep|--steps|0.05|--periods|1|--results|/nonexistent/dir/s.csv" "cannot write '/nonexistent/dir/s.csv'")
bench_cli_refuses(ramps_unwritable_plot "--profile|ramps|--plot|/nonexistent/dir/r.png" "cannot write '/nonexistent/dir/r.png'")
