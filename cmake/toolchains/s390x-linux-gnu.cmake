# Cross build for s390x Linux with Debian's s390x-linux-gnu GCC, the tests run
# under qemu-s390x (user mode).  Debian packages: g++-s390x-linux-gnu and
# qemu-user.  GoogleTest for the target is built from /usr/src/googletest
# (libgtest-dev ships its sources); see tests/CMakeLists.txt.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)

set(DIACASE_TRIPLE s390x-linux-gnu)
set(CMAKE_C_COMPILER ${DIACASE_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${DIACASE_TRIPLE}-g++)

# The target's C library and loader live under /usr/<triple>.
set(CMAKE_FIND_ROOT_PATH /usr/${DIACASE_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-s390x -L /usr/${DIACASE_TRIPLE})
