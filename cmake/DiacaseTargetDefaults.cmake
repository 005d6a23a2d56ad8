# diacase_target_defaults(<target> [HIDDEN]): what every target of diacase's
# own is built with: C++17 and C99 as required standards, without compiler
# extensions, and the strict warnings of diacase_strict_warnings() (on with
# DIACASE_STRICT_WARNINGS, PRIVATE, so never passed on to users).  HIDDEN also
# hides every symbol the code does not mark for export, inline functions
# included: for the library and the modules, whose exports are fixed lists.
include(${CMAKE_CURRENT_LIST_DIR}/DiacaseWarnings.cmake)

function(diacase_target_defaults target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "HIDDEN" "" "")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "diacase_target_defaults(${target}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  set_target_properties(${target} PROPERTIES
    CXX_STANDARD 17 CXX_STANDARD_REQUIRED ON CXX_EXTENSIONS OFF
    C_STANDARD 99 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
  if(arg_HIDDEN)
    set_target_properties(${target} PROPERTIES
      C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  endif()
  diacase_strict_warnings(${target})
endfunction()
