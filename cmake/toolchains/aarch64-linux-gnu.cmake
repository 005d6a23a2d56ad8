# Cross build for AArch64 Linux with Debian's aarch64-linux-gnu GCC, the tests run
# under qemu-aarch64 (user mode).  Debian packages: g++-aarch64-linux-gnu and
# qemu-user.  GoogleTest for the target is built from /usr/src/googletest
# (libgtest-dev ships its sources); see tests/CMakeLists.txt.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(DIACASE_TRIPLE aarch64-linux-gnu)
set(DIACASE_QEMU_CPU aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
