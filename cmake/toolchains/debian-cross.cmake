# The part of the cross toolchain files that is the same for every target:
# Debian's <triple>-gcc cross compilers, the target's C library and loader
# under /usr/<triple>, and the tests run under user-mode qemu-<cpu>.  The
# including file sets DIACASE_TRIPLE and DIACASE_QEMU_CPU first.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${DIACASE_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${DIACASE_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${DIACASE_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${DIACASE_QEMU_CPU} -L /usr/${DIACASE_TRIPLE})
