# Cross build for AArch64 Linux with Debian's aarch64-linux-gnu GCC, the tests run
# under qemu-aarch64 (user mode).  Debian packages: g++-aarch64-linux-gnu and
# qemu-user.  GoogleTest for the target is built from /usr/src/googletest
# (libgtest-dev ships its sources); see tests/CMakeLists.txt.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(DIACASE_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${DIACASE_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${DIACASE_TRIPLE}-g++)

# The target's C library and loader live under /usr/<triple>.
set(CMAKE_FIND_ROOT_PATH /usr/${DIACASE_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/${DIACASE_TRIPLE})
