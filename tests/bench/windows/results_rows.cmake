# rows_without_wall_time(FILE VAR): the rows of a sweep's results file (after
# its header line), each without its wall time (column 17, before any quoted
# field), the one figure that differs between two runs of the same settings.
function(rows_without_wall_time file var)
  file(READ ${file} text)
  string(FIND "${text}" "\n" header_end)
  string(SUBSTRING "${text}" ${header_end} -1 text)
  string(REPEAT "[^,\n]*," 16 first_16)  # CMake's expressions have no {16}
  string(REGEX REPLACE "\n(${first_16})[^,\n]*," "\n\\1," text "${text}")
  set(${var} "${text}" PARENT_SCOPE)
endfunction()
