// search.cpp -- finding folded Mac OS Roman text: memdiacasemem() and
// strdiacasestr() of diacase.h and diacase::find() of diacase.hpp.
//
// All three rest on the kernels' search (src/kernels/search_kernels.h), which needs
// a needle of at least one byte and a haystack at least as long; the cases
// around that are settled here.

#include <cstring>

#include "diacase.h"
#include "diacase.hpp"
#include "kernels/portable.h"
#include "kernels/search_kernels.h"

namespace {

using diacase::internal::Bytes;

// strdiacasestr() learns the haystack's length a chunk at a time, so that a
// match near the start is found without reading to the terminator.  Chunks
// start at this size and double up to kMaxChunk (kept in the cache between
// finding the length and searching), and are never shorter than the needle,
// so the bytes searched twice where chunks meet stay a fraction of the whole.
constexpr std::size_t kFirstChunk = 1024;
constexpr std::size_t kMaxChunk = std::size_t{64} * 1024;

}  // namespace

// The C contracts, as strstr() and memmem() have them, return a pointer into
// the caller's haystack without its const.
// NOLINTBEGIN(cppcoreguidelines-pro-type-const-cast)

extern "C" DIACASE_API void* memdiacasemem(const void* haystack, std::size_t haystack_len,
                                           const void* needle, std::size_t needle_len) {
  if (needle_len == 0) return const_cast<void*>(haystack);
  if (needle_len > haystack_len) return nullptr;
  const std::size_t i =
      diacase::internal::search::Find(Bytes(haystack), haystack_len, Bytes(needle), needle_len);
  if (i == haystack_len) return nullptr;
  return const_cast<unsigned char*>(Bytes(haystack) + i);
}

extern "C" DIACASE_API char* strdiacasestr(const char* haystack, const char* needle) {
  const std::size_t n = std::strlen(needle);
  if (n == 0) return const_cast<char*>(haystack);
  const unsigned char* h = Bytes(haystack);
  std::size_t known = 0;  // h[0..known) holds no terminator
  std::size_t from = 0;   // no match starts before from
  std::size_t chunk = n > kFirstChunk ? n : kFirstChunk;
  for (;;) {
    const std::size_t more = strnlen(haystack + known, chunk);
    known += more;
    if (known - from >= n) {
      const std::size_t i =
          diacase::internal::search::Find(h + from, known - from, Bytes(needle), n);
      if (i != known - from) return const_cast<char*>(haystack + from + i);
      from = known - n + 1;
    }
    if (more < chunk) return nullptr;  // h[known] is the terminator
    if (chunk < kMaxChunk) chunk *= 2;
  }
}

// NOLINTEND(cppcoreguidelines-pro-type-const-cast)

namespace diacase {

std::size_t find(std::string_view haystack, std::string_view needle, std::size_t pos) noexcept {
  if (pos > haystack.size()) return npos;
  if (needle.empty()) return pos;
  const std::size_t m = haystack.size() - pos;
  if (needle.size() > m) return npos;
  const std::size_t i =
      internal::search::Find(Bytes(haystack.data()) + pos, m, Bytes(needle.data()), needle.size());
  return i == m ? npos : pos + i;
}

}  // namespace diacase
