# mppt_include_root(TARGET SCOPE FOLDER)
# Gives TARGET an include root that holds only FOLDER, under its own name:
# sources include "pv/iv_curve.hpp", and a target sees the folders of the
# libraries it links and no others. An include that runs against the
# dependencies (the plug-in reaching into the bench, the PV model into the
# scenarios) therefore fails to compile instead of quietly working.
function(mppt_include_root target scope folder)
  get_filename_component(name "${folder}" NAME)
  set(root "${PROJECT_BINARY_DIR}/include_roots/${target}")
  file(MAKE_DIRECTORY "${root}")
  if(NOT EXISTS "${root}/${name}")
    file(CREATE_LINK "${folder}" "${root}/${name}" SYMBOLIC)
  endif()
  target_include_directories(${target} ${scope} "${root}")
endfunction()
