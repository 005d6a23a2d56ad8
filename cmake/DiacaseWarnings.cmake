# diacase_strict_warnings(<target>): with DIACASE_STRICT_WARNINGS on, build
# <target> with the warnings the project holds itself to, as errors.  The flags
# are PRIVATE, so nothing reaches the targets of projects that use diacase.
function(diacase_strict_warnings target)
  if(NOT DIACASE_STRICT_WARNINGS)
    return()
  endif()
  # GCC and Clang (Apple Clang included) are the compilers the project builds
  # and tests with; it has no warning set for others.
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE
      -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow -Werror)
  else()
    message(WARNING "DIACASE_STRICT_WARNINGS: no warning flags known for ${CMAKE_CXX_COMPILER_ID}")
  endif()
endfunction()
