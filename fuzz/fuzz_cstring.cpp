// fuzz_cstring: strdiacasecmp and strndiacasecmp against a transcription of
// their definition, step by step (src/plain_compare.h).  Each string lives in a heap block of
// exactly its readable size, so AddressSanitizer reports any read past the
// position where a comparison must stop.
//
// Input: a 4-byte count n (any int32, negative and huge included), a byte
// that chooses where to cut the rest, then the bytes of both strings.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "diacase.h"
#include "fuzz_input.h"
#include "plain_compare.h"

namespace {

// A heap copy of `bytes` cut at its first 0x00 and given a terminator, in a
// block of exactly that size.
std::unique_ptr<unsigned char[]> Terminated(const std::vector<unsigned char>& bytes) {
  std::size_t len = 0;
  while (len < bytes.size() && bytes[len] != 0) ++len;
  auto out = std::make_unique<unsigned char[]>(len + 1);
  if (len != 0) std::memcpy(out.get(), bytes.data(), len);
  out[len] = 0;
  return out;
}

// For the counted form: the bytes as given, in a block of exactly their
// size, when that covers n; otherwise a terminated copy.
std::unique_ptr<unsigned char[]> Counted(const std::vector<unsigned char>& bytes, std::int32_t n) {
  if (n > 0 && bytes.size() >= static_cast<std::size_t>(n)) {
    auto out = std::make_unique<unsigned char[]>(bytes.size());
    std::memcpy(out.get(), bytes.data(), bytes.size());
    return out;
  }
  return Terminated(bytes);
}

const char* C(const std::unique_ptr<unsigned char[]>& p) {
  return reinterpret_cast<const char*>(p.get());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  diacase_fuzz::Input input(data, size);
  const std::int32_t n = input.Int32();
  std::vector<unsigned char> first;
  std::vector<unsigned char> second;
  input.Split(&first, &second);

  const auto s1 = Terminated(first);
  const auto s2 = Terminated(second);
  if (strdiacasecmp(C(s1), C(s2)) != diacase_reference::Compare(C(s1), C(s2))) std::abort();
  if (strdiacasecmp(C(s2), C(s1)) != diacase_reference::Compare(C(s2), C(s1))) std::abort();

  const auto c1 = Counted(first, n);
  const auto c2 = Counted(second, n);
  if (strndiacasecmp(C(c1), C(c2), n) != diacase_reference::CompareN(C(c1), C(c2), n)) std::abort();
  // With n <= 0 neither pointer may be read.
  if (n <= 0 && strndiacasecmp(nullptr, nullptr, n) != 0) std::abort();
  return 0;
}
