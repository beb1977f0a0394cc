# The plug-in's machine code must hold no fused multiply-add: each product is
# rounded before it is added, or results stop agreeing bit for bit between
# architectures. Catches a build that lost -ffp-contract=off on a target whose
# compiler fuses by default (aarch64), or that enabled FMA on x86.
#   cmake -DLIBRARY=... -DOBJDUMP=... -P check_no_fused_multiply_add.cmake
foreach(var LIBRARY OBJDUMP)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_no_fused_multiply_add.cmake needs -D${var}=...")
  endif()
endforeach()
execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${LIBRARY}
  OUTPUT_VARIABLE code RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -d failed on ${LIBRARY}")
endif()
# x86: vfmadd231sd, vfnmsub132pd, ...; aarch64: fmadd, fnmsub, fmla, fmls.
string(REGEX MATCHALL "\t(v?fn?m(add|sub)[a-z0-9]*|fml[as])[ \t][^\n]*" fused "${code}")
if(fused)
  list(LENGTH fused count)
  list(GET fused 0 first)
  string(STRIP "${first}" first)
  message(FATAL_ERROR "${LIBRARY} has ${count} fused multiply-add instruction(s), e.g. '${first}'; "
    "build it with -ffp-contract=off")
endif()
message(STATUS "${LIBRARY}: no fused multiply-add")
