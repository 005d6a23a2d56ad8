// portable.h -- the few compiler-specific facilities the kernels use, each
// behind a small helper with a plain C++ fallback, so that the portable
// (scalar) code builds with any C++17 compiler.  Only GCC and Clang (Apple
// Clang included) build the vector kernels; other compilers get the scalar
// kernel alone (see kernel.h).
#ifndef DIACASE_SRC_KERNELS_PORTABLE_H
#define DIACASE_SRC_KERNELS_PORTABLE_H

#include <cstddef>
#include <cstdint>

#if defined(__GNUC__) || defined(__clang__)
#define DIACASE_GNU_COMPATIBLE 1
#else
#define DIACASE_GNU_COMPATIBLE 0
#endif

// Keeps a function out of line (a cold or register-hungry path, kept away
// from a hot caller).
#if DIACASE_GNU_COMPATIBLE
#define DIACASE_NOINLINE __attribute__((noinline))
#elif defined(_MSC_VER)
#define DIACASE_NOINLINE __declspec(noinline)
#else
#define DIACASE_NOINLINE
#endif

// Makes the compiler inline a small function on a hot path even where its
// heuristics would leave a call.
#if DIACASE_GNU_COMPATIBLE
#define DIACASE_ALWAYS_INLINE __attribute__((always_inline)) inline
#elif defined(_MSC_VER)
#define DIACASE_ALWAYS_INLINE __forceinline
#else
#define DIACASE_ALWAYS_INLINE inline
#endif

namespace diacase::internal {

// True when the target stores the lowest-addressed byte of a word in its
// low bits.  Where the compiler does not say, false: the word code then
// keeps to the byte-order-independent paths, which are correct everywhere.
#if defined(__BYTE_ORDER__) && defined(__ORDER_LITTLE_ENDIAN__)
constexpr bool kLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
#elif defined(_MSC_VER)
constexpr bool kLittleEndian = true;  // every target of MSVC is little-endian
#else
constexpr bool kLittleEndian = false;
#endif

// The index of the lowest set bit of a nonzero value.
inline unsigned CountTrailingZeros(std::uint64_t m) {
#if DIACASE_GNU_COMPATIBLE
  return static_cast<unsigned>(__builtin_ctzll(m));
#else
  unsigned n = 0;
  while ((m & 1U) == 0) {
    m >>= 1;
    ++n;
  }
  return n;
#endif
}

inline std::size_t FirstBit(std::uint64_t m) {
  return static_cast<std::size_t>(CountTrailingZeros(m));
}

}  // namespace diacase::internal

#endif  // DIACASE_SRC_KERNELS_PORTABLE_H
