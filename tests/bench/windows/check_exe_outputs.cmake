# Output files of mppt_bench.exe by Windows rules, through its command line:
# an existing file replaced whole (no temporary left beside it), NUL written
# through, one file under two spellings (case, .\, separators; made or still
# to be made) or two names (a hard link) refused, an output that is an input
# refused with the input left whole, a read-only file and a missing folder
# refused before anything runs.
# Paths are given as a Windows user types them: relative, with backslashes
# and spaces.
#   -DEMULATOR=wine -DBENCH=mppt_bench.exe -DOUT=directory -DWEATHER=a weather file to copy
include(${CMAKE_CURRENT_LIST_DIR}/../cli/run_bench.cmake)
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY "${OUT}/with spaces" ${OUT}/nul)
set(short --irradiance 1000 --duration 0.01 --settle 0 --host-step 5e-5 --sample 1e-3)

# refused(pattern args...): exit 2 with the pattern, before any run.
function(refused expect)
  run_bench(DIR ${OUT} ARGS ${ARGN})
  expect_bench_status(2)
  expect_bench_output("${expect}")
  if(bench_out MATCHES "plug-in ")
    message(FATAL_ERROR "${bench_what} ran before it was refused:\n${bench_out}${bench_err}")
  endif()
endfunction()

# A file longer than the new trace is replaced whole: nothing of it is left
# at the end, and no temporary file beside it.
string(REPEAT "old line of an earlier trace that must not survive\n" 2000 old)
file(WRITE "${OUT}/with spaces/t.csv" "${old}")
run_bench(DIR ${OUT} ARGS ${short} --csv "with spaces\\t.csv")
expect_bench_status(0)
file(READ "${OUT}/with spaces/t.csv" trace)
string(REGEX MATCHALL "\n" lines "${trace}")
list(LENGTH lines n)
if(NOT trace MATCHES "^time_s,irradiance_w_m2," OR trace MATCHES "old line" OR NOT n EQUAL 11)
  message(FATAL_ERROR "the trace did not replace the old file whole (${n} lines, expected the header and 10 rows):\n"
                      "${trace}")
endif()
file(GLOB left "${OUT}/with spaces/*")
if(NOT left STREQUAL "${OUT}/with spaces/t.csv")
  message(FATAL_ERROR "files left beside the trace: ${left}")
endif()

# NUL takes the trace and leaves nothing in the current folder.
run_bench(DIR ${OUT}/nul ARGS ${short} --csv NUL)
expect_bench_status(0)
expect_bench_output("plug-in ")
file(GLOB made ${OUT}/nul/*)
if(made)
  message(FATAL_ERROR "--csv NUL made files: ${made}")
endif()

# One existing file under two spellings, and under two names (a hard link):
# the same volume and file index.
file(WRITE ${OUT}/t.svg "kept")
refused("--plot: '[.]\\\\T[.]SVG' is the same file as --csv [(]'t[.]svg'[)]" ${short} --csv t.svg --plot .\\T.SVG)
file(CREATE_LINK ${OUT}/t.svg ${OUT}/hard-link.svg)
refused("--plot: 'hard-link[.]svg' is the same file as --csv [(]'t[.]svg'[)]" ${short} --csv t.svg --plot hard-link.svg)
# A file still to be made, named twice in another case and with other
# separators: one file on Windows, so the second would replace the first.
refused("--json: 'WITH SPACES\\\\NEW[.]SVG' is the same file as --csv [(]'with spaces/new[.]svg'[)]"
        ${short} --csv "with spaces/new.svg" --json "WITH SPACES\\NEW.SVG")
if(EXISTS "${OUT}/with spaces/new.svg")
  message(FATAL_ERROR "the refused run wrote 'with spaces/new.svg'")
endif()
get_filename_component(name ${WEATHER} NAME)
file(COPY ${WEATHER} DESTINATION ${OUT})
file(SHA256 ${OUT}/${name} before)
string(TOUPPER ${name} upper_name)
refused("--csv: '${upper_name}' is the same file as the weather file" --profile ${name} --host-step 5e-5 --csv ${upper_name})
file(SHA256 ${OUT}/${name} after)
if(NOT before STREQUAL after)
  message(FATAL_ERROR "the weather file was changed")
endif()

# A read-only file (Wine's read-only attribute is the file's missing write
# permission) and a folder that does not exist.
file(WRITE ${OUT}/read-only.csv "kept")
file(CHMOD ${OUT}/read-only.csv PERMISSIONS OWNER_READ GROUP_READ WORLD_READ)
refused("cannot write 'read-only[.]csv': the file is read-only; clear its read-only attribute [(]attrib -r"
        ${short} --csv read-only.csv)
file(READ ${OUT}/read-only.csv kept)
if(NOT kept STREQUAL "kept")
  message(FATAL_ERROR "the read-only file was changed: ${kept}")
endif()
refused("cannot write 'no such folder\\\\t[.]csv': the directory 'no such folder' does not exist; create it"
        ${short} --csv "no such folder\\t.csv")
