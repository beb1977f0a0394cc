# The test tiers, as CTest labels:
#   quick  seconds in all; what a developer runs after each change (ctest -L quick)
#   slow   whole runs of the command line, sweeps and long-run plots
#   cross  every test of a cross build (Windows under Wine, aarch64 under
#          qemu-user), whose programs run through an emulator
# Every test carries exactly one of quick and slow. Included by the folders
# that declare tests; "cross" is a label of the including folder, which
# reaches the tests that GoogleTest's discovery adds later too.
if(CMAKE_CROSSCOMPILING)
  set_property(DIRECTORY APPEND PROPERTY LABELS cross)
endif()

# mppt_check_tier(tier): stops the configuration on a tier other than quick or slow.
function(mppt_check_tier tier)
  if(NOT tier MATCHES "^(quick|slow)$")
    message(FATAL_ERROR "test tier '${tier}' is neither quick nor slow")
  endif()
endfunction()

# mppt_label_tests(tier test...): the tier of tests declared with add_test.
function(mppt_label_tests tier)
  mppt_check_tier(${tier})
  set(labels ${tier})
  if(CMAKE_CROSSCOMPILING)
    list(APPEND labels cross)  # a test's own labels would otherwise hide the folder's
  endif()
  set_tests_properties(${ARGN} PROPERTIES LABELS "${labels}")
  set_property(GLOBAL APPEND PROPERTY MPPT_TIERED_TESTS ${ARGN})
endfunction()

# mppt_require_test_tiers(): stops the configuration if a test declared with
# add_test in this folder or below has no tier, so that ctest -L quick and
# -L slow between them always run everything. (Tests that GoogleTest's
# discovery adds get theirs from mppt_gtest.)
function(mppt_require_test_tiers)
  get_property(tiered GLOBAL PROPERTY MPPT_TIERED_TESTS)
  set(folders ${CMAKE_CURRENT_SOURCE_DIR})
  set(untiered "")
  while(folders)
    list(POP_FRONT folders folder)
    get_property(tests DIRECTORY ${folder} PROPERTY TESTS)
    foreach(test IN LISTS tests)
      if(NOT test IN_LIST tiered)
        list(APPEND untiered ${test})
      endif()
    endforeach()
    get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    list(APPEND folders ${subfolders})
  endwhile()
  if(untiered)
    list(JOIN untiered ", " names)
    message(FATAL_ERROR "tests without a tier: ${names}. Give each one with "
      "mppt_label_tests(quick|slow NAME...) after its add_test (cmake/test_labels.cmake).")
  endif()
endfunction()
