# Installs diacase from BUILD_DIR into a scratch prefix, then builds and runs
# the consumer three ways: find_package, pkg-config and add_subdirectory.
#
#   cmake -DSOURCE_DIR=... -DBUILD_DIR=... -DWORK_DIR=... -DGENERATOR=...
#         -DC_COMPILER=... -P run_package_test.cmake

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " cmd "${ARGN}")
    message(FATAL_ERROR "failed (${rc}): ${cmd}\n${out}")
  endif()
endfunction()

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# find_package from the install prefix.
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/package -B ${WORK_DIR}/find_package
    -G ${GENERATOR} -DCMAKE_PREFIX_PATH=${prefix} -DDIACASE_CONSUMER_MODE=find_package)
run(${CMAKE_COMMAND} --build ${WORK_DIR}/find_package)
run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${prefix}/lib:${prefix}/lib64
    ${WORK_DIR}/find_package/consumer)
run(${WORK_DIR}/find_package/consumer_static)

# pkg-config from the install prefix.
find_program(PKG_CONFIG NAMES pkg-config pkgconf REQUIRED)
file(GLOB pc_dirs ${prefix}/lib*/pkgconfig ${prefix}/lib/*/pkgconfig)
execute_process(COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${pc_dirs}
    ${PKG_CONFIG} --cflags --libs diacase
  OUTPUT_VARIABLE flags RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "pkg-config does not find diacase in ${pc_dirs}")
endif()
separate_arguments(flags UNIX_COMMAND "${flags}")
file(WRITE ${WORK_DIR}/pkg_config.c
  "#include <diacase.h>\nint main(void) { return strdiacasecmp(\"\\x8E\", \"\\x83\"); }\n")
run(${C_COMPILER} -std=c99 ${WORK_DIR}/pkg_config.c ${flags} -o ${WORK_DIR}/pkg_config)
run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${prefix}/lib:${prefix}/lib64
    ${WORK_DIR}/pkg_config)
# The whole static library links into a C program with the C compiler
# alone: no part of it needs the C++ runtime.
file(GLOB static_lib ${prefix}/lib*/libdiacase.a ${prefix}/lib/*/libdiacase.a)
run(${C_COMPILER} -std=c99 ${WORK_DIR}/pkg_config.c -I${prefix}/include
    -Wl,--whole-archive ${static_lib} -Wl,--no-whole-archive -o ${WORK_DIR}/pkg_config_static)
run(${WORK_DIR}/pkg_config_static)

# A C program links the SQLite extension's static library as
# diacase_sqlite(3) says: -l:libdiacase_sqlite.a -ldiacase -lsqlite3 -lstdc++.
file(GLOB sqlite_static ${prefix}/lib*/libdiacase_sqlite.a)
if(sqlite_static)
  get_filename_component(libdir ${sqlite_static} DIRECTORY)
  file(WRITE ${WORK_DIR}/sqlite_static.c [=[
#include <sqlite3.h>
#include <diacase_sqlite.h>
int main(void) {
  sqlite3 *db;
  sqlite3_stmt *st;
  int ok;
  if (sqlite3_open(":memory:", &db) != SQLITE_OK || diacase_sqlite_register(db) != SQLITE_OK) return 1;
  if (sqlite3_prepare_v2(db, "SELECT 'Zo\xC3\xA9' = 'ZOE\xCC\x81' COLLATE DIACASE", -1, &st, 0)) return 1;
  ok = sqlite3_step(st) == SQLITE_ROW && sqlite3_column_int(st, 0) == 1;
  sqlite3_finalize(st);
  sqlite3_close(db);
  return ok ? 0 : 1;
}
]=])
  run(${C_COMPILER} -std=c99 ${WORK_DIR}/sqlite_static.c -I${prefix}/include -L${libdir}
      -l:libdiacase_sqlite.a -ldiacase -lsqlite3 -lstdc++ -o ${WORK_DIR}/sqlite_static)
  run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${libdir} ${WORK_DIR}/sqlite_static)
endif()

# add_subdirectory from the source tree: the library alone, no tests.
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/package -B ${WORK_DIR}/add_subdirectory
    -G ${GENERATOR} -DDIACASE_CONSUMER_MODE=add_subdirectory -DDIACASE_SOURCE_DIR=${SOURCE_DIR})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/add_subdirectory)
run(${WORK_DIR}/add_subdirectory/consumer)
run(${WORK_DIR}/add_subdirectory/consumer_static)

# Every name a manual page's NAME line gives has a page of its own, so that
# `man NAME` finds it (the page itself, or a .so line pointing at it).
file(GLOB pages ${prefix}/share/man/man*/*)
foreach(page IN LISTS pages)
  file(READ ${page} text)
  if(NOT text MATCHES "\n\\.SH NAME\n([^\n]*) \\\\-")
    continue()
  endif()
  string(REPLACE "\\" "" names "${CMAKE_MATCH_1}")
  string(REPLACE "," ";" names "${names}")
  get_filename_component(dir ${page} DIRECTORY)
  get_filename_component(ext ${page} LAST_EXT)
  foreach(name IN LISTS names)
    string(STRIP "${name}" name)
    if(NOT EXISTS ${dir}/${name}${ext})
      message(FATAL_ERROR "${page} names ${name}, which has no page ${dir}/${name}${ext}")
    endif()
  endforeach()
endforeach()

message(STATUS "find_package, pkg-config and add_subdirectory consumers all work")
