// portable.h -- the few compiler-specific facilities the kernels use, each
// behind a small helper with a plain C++ fallback, so that the portable
// (scalar) code builds with any C++17 compiler.  Only GCC and Clang (Apple
// Clang included) build the vector kernels; other compilers get the scalar
// kernel alone (see kernel.h).
#ifndef DIACASE_SRC_KERNELS_PORTABLE_H
#define DIACASE_SRC_KERNELS_PORTABLE_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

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

// The target's byte order, from the compiler's macros: little-endian when
// the lowest-addressed byte of a word is its low byte, big-endian when it is
// the high byte.  Where the compiler does not say, neither: the word code
// then finds bytes in memory order by storing the word back (see
// FirstNonzeroByteInMemory), which is correct everywhere.
#if defined(__BYTE_ORDER__) && defined(__ORDER_LITTLE_ENDIAN__) && defined(__ORDER_BIG_ENDIAN__)
constexpr bool kLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
constexpr bool kBigEndian = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;
#elif defined(_MSC_VER)
constexpr bool kLittleEndian = true;  // every target of MSVC is little-endian
constexpr bool kBigEndian = false;
#else
constexpr bool kLittleEndian = false;
constexpr bool kBigEndian = false;
#endif

// The bytes of a text as unsigned char, the type the tables and the kernels
// take them as: char is signed on some targets and unsigned on others, and a
// byte's value must be the same on all of them.
inline const unsigned char* Bytes(const char* s) {
  return reinterpret_cast<const unsigned char*>(s);
}
inline unsigned char* Bytes(char* s) { return reinterpret_cast<unsigned char*>(s); }
inline const unsigned char* Bytes(std::string_view s) { return Bytes(s.data()); }
inline const unsigned char* Bytes(const void* p) { return static_cast<const unsigned char*>(p); }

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

// The number of zero bits above the highest set bit of a nonzero value.
inline unsigned CountLeadingZeros(std::uint64_t m) {
#if DIACASE_GNU_COMPATIBLE
  return static_cast<unsigned>(__builtin_clzll(m));
#else
  unsigned n = 0;
  while ((m & (std::uint64_t{1} << 63)) == 0) {
    m <<= 1;
    ++n;
  }
  return n;
#endif
}

inline std::size_t FirstBit(std::uint64_t m) {
  return static_cast<std::size_t>(CountTrailingZeros(m));
}

// The bytes of a value in the opposite order; at compile time too, for
// constant tables.
constexpr std::uint64_t ByteSwap64(std::uint64_t w) {
#if DIACASE_GNU_COMPATIBLE
  return __builtin_bswap64(w);
#else
  std::uint64_t out = 0;
  for (int k = 0; k < 8; ++k) {
    out = (out << 8) | (w & 0xFF);
    w >>= 8;
  }
  return out;
#endif
}

// For a nonzero word loaded from memory (memcpy of 8 bytes), the offset of
// its lowest-addressed nonzero byte: the trailing zero bits / 8 on a
// little-endian target, the leading zero bits / 8 on a big-endian one, both
// chosen at compile time.
inline std::size_t FirstNonzeroByteInMemory(std::uint64_t d) {
  if constexpr (kLittleEndian) {
    return static_cast<std::size_t>(CountTrailingZeros(d)) / 8;
  } else if constexpr (kBigEndian) {
    return static_cast<std::size_t>(CountLeadingZeros(d)) / 8;
  } else {
    unsigned char bytes[sizeof d];
    std::memcpy(bytes, &d, sizeof d);
    std::size_t i = 0;
    while (bytes[i] == 0) ++i;
    return i;
  }
}

// A word loaded from memory as a little-endian number (the lowest-addressed
// byte in the low bits) whatever the target's order.
inline std::uint64_t LittleEndianValue(std::uint64_t w) {
  if constexpr (kLittleEndian) {
    return w;
  } else if constexpr (kBigEndian) {
    return ByteSwap64(w);
  } else {
    unsigned char bytes[sizeof w];
    std::memcpy(bytes, &w, sizeof w);
    std::uint64_t out = 0;
    for (std::size_t k = 0; k < sizeof w; ++k) {
      out |= static_cast<std::uint64_t>(bytes[k]) << (8 * k);
    }
    return out;
  }
}

}  // namespace diacase::internal

#endif  // DIACASE_SRC_KERNELS_PORTABLE_H
