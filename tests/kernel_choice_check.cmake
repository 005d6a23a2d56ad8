# DIACASE_KERNEL picks the shared library's kernel: run under each kernel's
# name, kernel_choice_probe reports that kernel, or where the CPU lacks it
# the automatic choice (the fastest kernel); scalar is always there, and
# so is every kernel below the automatic choice in its family; an unknown
# or empty name leaves the automatic choice.
#
#   cmake -DPROBE=... -DLIBRARY=... -DNM=... [-DEMULATOR=...] -P kernel_choice_check.cmake

# Where the library keeps its choice (diacase::internal::g_active_kernel).
execute_process(COMMAND ${NM} ${LIBRARY} OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
if(NOT symbols MATCHES "(^|\n)([0-9a-fA-F]+) [bBdD] _ZN7diacase8internal15g_active_kernelE\n")
  message(FATAL_ERROR "${LIBRARY} has no symbol diacase::internal::g_active_kernel")
endif()
set(address ${CMAKE_MATCH_2})

# choose(<out> <environment change>): the kernel the probe reports.
function(choose out change)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${change} ${EMULATOR} ${PROBE} ${address}
    OUTPUT_VARIABLE name RESULT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "kernel_choice_probe failed (${status}) with ${change}")
  endif()
  message(STATUS "${change}: ${name}")
  set(${out} "${name}" PARENT_SCOPE)
endfunction()

choose(automatic --unset=DIACASE_KERNEL)
if(automatic STREQUAL "" OR automatic STREQUAL "unchosen")
  message(FATAL_ERROR "no kernel chosen: '${automatic}'")
endif()
set(failures "")
choose(chosen DIACASE_KERNEL=scalar)
if(NOT chosen STREQUAL "scalar")
  list(APPEND failures "DIACASE_KERNEL=scalar chose ${chosen}")
endif()
# Each family's kernels from the slowest: a CPU that runs one runs those
# before it (AVX-512 VBMI comes with AVX2, which comes with SSE2), so a
# kernel at or below the automatic choice must be the one chosen, and one
# above it, or of another family, leaves the automatic choice.
set(x86 scalar sse2 avx2 avx512)
set(arm scalar neon)
foreach(kernel IN ITEMS sse2 avx2 avx512 neon)
  set(expected ${automatic})
  foreach(family IN ITEMS x86 arm)
    list(FIND ${family} ${kernel} wanted_rank)
    list(FIND ${family} ${automatic} automatic_rank)
    if(wanted_rank GREATER_EQUAL 0 AND automatic_rank GREATER_EQUAL wanted_rank)
      set(expected ${kernel})
    endif()
  endforeach()
  choose(chosen DIACASE_KERNEL=${kernel})
  if(NOT chosen STREQUAL expected)
    list(APPEND failures "DIACASE_KERNEL=${kernel} chose ${chosen}, not ${expected}")
  endif()
endforeach()
foreach(name IN ITEMS no-such-kernel SCALAR "")
  choose(chosen "DIACASE_KERNEL=${name}")
  if(NOT chosen STREQUAL automatic)
    list(APPEND failures "DIACASE_KERNEL='${name}' chose ${chosen}, not ${automatic}")
  endif()
endforeach()
if(failures)
  string(REPLACE ";" "\n  " failures "${failures}")
  message(FATAL_ERROR "DIACASE_KERNEL:\n  ${failures}")
endif()
