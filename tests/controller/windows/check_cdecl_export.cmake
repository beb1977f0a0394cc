# On 32-bit Windows the export must be __cdecl, the convention of a plain C
# function there: its symbol is _simuser (a __stdcall one would be
# _simuser@24), and the function returns with a plain ret, leaving its 24
# bytes of arguments for the caller to pop (__stdcall would end in ret $0x18).
#   cmake -DDLL=... -DNM=... -DOBJDUMP=... -P check_cdecl_export.cmake
foreach(var DLL NM OBJDUMP)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_cdecl_export.cmake needs -D${var}=...")
  endif()
endforeach()

execute_process(COMMAND ${NM} ${DLL} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${DLL}")
endif()
if(symbols MATCHES "[ _]simuser@[0-9]+")
  message(FATAL_ERROR "${DLL} defines a decorated ${CMAKE_MATCH_0}: simuser is __stdcall, not __cdecl")
endif()
if(NOT symbols MATCHES "\n[0-9a-fA-F]+ T _simuser\n")
  message(FATAL_ERROR "${DLL} has no __cdecl function symbol _simuser")
endif()

execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${DLL} OUTPUT_VARIABLE code RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -d failed on ${DLL}")
endif()
if(NOT code MATCHES "<_simuser>:\n(([^\n]+\n)+)")
  message(FATAL_ERROR "no code for _simuser in ${DLL}")
endif()
set(body "${CMAKE_MATCH_1}")
if(NOT body MATCHES "\tret *\n")
  message(FATAL_ERROR "_simuser in ${DLL} has no plain ret:\n${body}")
endif()
if(body MATCHES "\tret +\\$0x[0-9a-f]+")
  message(FATAL_ERROR "_simuser in ${DLL} pops its own arguments (${CMAKE_MATCH_0}): not __cdecl")
endif()
message(STATUS "${DLL}: _simuser is __cdecl (undecorated symbol, caller pops the arguments)")
