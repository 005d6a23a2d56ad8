# Cross build for s390x Linux with Debian's s390x-linux-gnu GCC, the tests run
# under qemu-s390x (user mode).  Debian packages: g++-s390x-linux-gnu and
# qemu-user.  GoogleTest for the target is built from /usr/src/googletest
# (libgtest-dev ships its sources); see tests/CMakeLists.txt.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(DIACASE_TRIPLE s390x-linux-gnu)
set(DIACASE_QEMU_CPU s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
