// targets.h -- which vector kernels this build has, from the compiler's
// macros alone.  Its own header so that the kernel files and their inline
// helpers (neon_short.h, sse2_short.h) can ask without including kernel.h,
// which includes them.
#ifndef DIACASE_SRC_KERNELS_TARGETS_H
#define DIACASE_SRC_KERNELS_TARGETS_H

#include "kernels/portable.h"

#if !defined(DIACASE_FORCE_SCALAR) && DIACASE_GNU_COMPATIBLE && \
    (defined(__x86_64__) || defined(_M_X64))
#define DIACASE_X86_KERNELS 1
#else
#define DIACASE_X86_KERNELS 0
#endif
// NEON is part of every AArch64 CPU; the kernel assumes little-endian lanes.
#if !defined(DIACASE_FORCE_SCALAR) && defined(__aarch64__) && !defined(__AARCH64EB__)
#define DIACASE_NEON_KERNEL 1
#else
#define DIACASE_NEON_KERNEL 0
#endif

#endif  // DIACASE_SRC_KERNELS_TARGETS_H
