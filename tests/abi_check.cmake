# Checks the shared library's ABI: its dynamic symbol table defines exactly
# the names listed in EXPECTED (one a line, '#' starts a comment), and it
# carries the SONAME given (a module without one passes no SONAME).
#
#   cmake -DLIBRARY=... -DEXPECTED=... -DSONAME=... -DNM=... -DREADELF=... -P abi_check.cmake

execute_process(COMMAND ${NM} -D --defined-only --format=posix ${LIBRARY}
  OUTPUT_VARIABLE nm_out RESULT_VARIABLE nm_rc)
if(NOT nm_rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" nm_lines "${nm_out}")
set(exported "")
foreach(line IN LISTS nm_lines)
  if(line MATCHES "^([^ ]+) ")
    list(APPEND exported "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(SORT exported)

file(STRINGS ${EXPECTED} expected_lines)
set(expected "")
foreach(line IN LISTS expected_lines)
  string(REGEX REPLACE "#.*" "" line "${line}")
  string(STRIP "${line}" line)
  if(line)
    list(APPEND expected "${line}")
  endif()
endforeach()
list(SORT expected)

if(NOT exported STREQUAL expected)
  set(extra ${exported})
  list(REMOVE_ITEM extra ${expected})
  set(missing ${expected})
  list(REMOVE_ITEM missing ${exported})
  message(FATAL_ERROR "exported symbols differ from ${EXPECTED}\n"
    "  exported but not listed: ${extra}\n"
    "  listed but not exported: ${missing}")
endif()

list(LENGTH exported count)
if(NOT SONAME)
  message(STATUS "ABI ok: ${count} exported symbols")
  return()
endif()

execute_process(COMMAND ${READELF} -d ${LIBRARY}
  OUTPUT_VARIABLE dyn_out RESULT_VARIABLE dyn_rc)
if(NOT dyn_rc EQUAL 0)
  message(FATAL_ERROR "${READELF} failed on ${LIBRARY}")
endif()
if(NOT dyn_out MATCHES "\\(SONAME\\)[^\n]*\\[${SONAME}\\]")
  message(FATAL_ERROR "${LIBRARY} does not carry SONAME ${SONAME}")
endif()
message(STATUS "ABI ok: ${count} exported symbols, SONAME ${SONAME}")
