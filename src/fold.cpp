// fold.cpp -- diacase_upper() and diacase_lower() of diacase.h: a range of
// bytes folded to capitals or to small letters, which diacase::to_upper()
// and diacase::to_lower() of diacase.hpp build their strings with.

#include <cstddef>

#include "diacase.h"
#include "kernels/kernel.h"
#include "kernels/portable.h"

// Writes the capital of each of src[0..n) to dst[0..n), in place when dst
// is src; returns nothing.  Through the kernel's fold, which folds whole
// vectors of ASCII and, with AVX2 and NEON, the upper half too in the
// register.
extern "C" void diacase_upper(char* dst, const char* src, std::size_t n) noexcept {
  diacase::internal::Fold(diacase::internal::Bytes(src), diacase::internal::Bytes(dst), n);
}

// Writes the small letter of each of src[0..n) to dst[0..n), in place when
// dst is src; returns nothing.  The kernels fold to capitals only, so
// lowering goes through the table.
extern "C" void diacase_lower(char* dst, const char* src, std::size_t n) noexcept {
  for (std::size_t i = 0; i < n; ++i) {
    dst[i] = static_cast<char>(_dialowermap[static_cast<unsigned char>(src[i])]);
  }
}
