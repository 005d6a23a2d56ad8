// fuzz_cstring: strdiacasecmp and strndiacasecmp against a transcription of
// their definition, step by step (src/plain_compare.h).  Each string lives in a heap block of
// exactly its readable size, so AddressSanitizer reports any read past the
// position where a comparison must stop.
//
// Input: a 4-byte count n (any int32, negative and huge included), a byte
// that chooses where to cut the rest, then the bytes of both strings.
#include <cstdint>

#include "diacase.h"
#include "fuzz_target.h"
#include "plain_compare.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using diacase_fuzz::Check;
  diacase_fuzz::Input input(data, size);
  const std::int32_t n = input.Int32();
  const diacase_fuzz::Texts texts = input.Split();

  const auto s1 = diacase_fuzz::Terminated(texts.first.view());
  const auto s2 = diacase_fuzz::Terminated(texts.second.view());
  Check(strdiacasecmp(s1.data(), s2.data()) == diacase_reference::Compare(s1.data(), s2.data()));
  Check(strdiacasecmp(s2.data(), s1.data()) == diacase_reference::Compare(s2.data(), s1.data()));

  const auto c1 = diacase_fuzz::Counted(texts.first.view(), n);
  const auto c2 = diacase_fuzz::Counted(texts.second.view(), n);
  Check(strndiacasecmp(c1.data(), c2.data(), n) ==
        diacase_reference::CompareN(c1.data(), c2.data(), n));
  // With n <= 0 neither pointer may be read.
  if (n <= 0) Check(strndiacasecmp(nullptr, nullptr, n) == 0);
  return 0;
}
