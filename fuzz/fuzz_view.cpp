// fuzz_view: the view functions of diacase.hpp on every kernel this CPU
// supports.  Each view lives in a heap block of exactly its size, so
// AddressSanitizer reports any read outside it.
//
// Checked: every kernel's mismatch and fold against the scalar kernel's;
// compare, equal, starts_with, ends_with and hash agreeing with each other,
// with their definitions, and across kernels; compare against strdiacasecmp
// for views without 0x00.
//
// Input: a byte that chooses where to cut, then the bytes of both views.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "diacase.hpp"
#include "fuzz_target.h"
#include "kernels/kernel.h"

namespace {

using diacase::internal::Kernel;
using diacase_fuzz::Check;
using diacase_fuzz::Sign;

// The results of the public functions on one kernel.
struct Results {
  int compare;
  bool equal, starts, ends;
  std::size_t hash_a, hash_b;
};

Results Run(std::string_view a, std::string_view b) {
  return {diacase::compare(a, b),   diacase::equal(a, b), diacase::starts_with(a, b),
          diacase::ends_with(a, b), diacase::hash{}(a),   diacase::hash{}(b)};
}

bool Same(const Results& x, const Results& y) {
  return x.compare == y.compare && x.equal == y.equal && x.starts == y.starts && x.ends == y.ends &&
         x.hash_a == y.hash_a && x.hash_b == y.hash_b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  diacase_fuzz::Input input(data, size);
  const diacase_fuzz::Texts texts = input.Split();
  const unsigned char* pa = texts.first.bytes();
  const unsigned char* pb = texts.second.bytes();
  const std::string_view a = texts.first.view();
  const std::string_view b = texts.second.view();

  // Kernels against the scalar reference.
  const std::size_t m = std::min(a.size(), b.size());
  const std::size_t want = diacase::internal::kScalarKernel.mismatch(pa, pb, m);
  std::vector<unsigned char> want_fold(a.size());
  diacase::internal::kScalarKernel.fold(pa, want_fold.data(), a.size());
  const auto kernels = diacase::internal::SupportedKernels();
  Results reference{};
  for (std::size_t k = 0; k < kernels.count; ++k) {
    const Kernel& kernel = *kernels.kernels[k];
    Check(kernel.mismatch(pa, pb, m) == want);
    auto folded = std::make_unique<unsigned char[]>(std::max<std::size_t>(a.size(), 1));
    kernel.fold(pa, folded.get(), a.size());
    Check(std::equal(want_fold.begin(), want_fold.end(), folded.get()));
    diacase::internal::SetKernelForTesting(&kernel);
    const Results r = Run(a, b);
    if (k == 0) reference = r;
    Check(Same(r, reference));
  }
  diacase::internal::SetKernelForTesting(nullptr);
  const Results r = Run(a, b);
  Check(Same(r, reference));

  // The functions against their definitions and each other.
  const std::string ua = diacase::to_upper(a);
  const std::string ub = diacase::to_upper(b);
  Check(r.equal == (ua == ub));
  Check((r.compare == 0) == r.equal);
  Check(Sign(r.compare) == Sign(std::string_view(ua).compare(ub)));
  Check(diacase::compare(b, a) == -r.compare);
  Check(!r.equal || r.hash_a == r.hash_b);
  Check(!r.equal || diacase::hash{0x5EED}(a) == diacase::hash{0x5EED}(b));
  // The short and long paths give the definition's value: the folded
  // bytes hash as the original does.
  Check(diacase::hash{}(ua) == r.hash_a);
  Check(r.starts == (ub.size() <= ua.size() && ua.compare(0, ub.size(), ub) == 0));
  Check(r.ends ==
        (ub.size() <= ua.size() && ua.compare(ua.size() - ub.size(), ub.size(), ub) == 0));
  if (a.find('\0') == std::string_view::npos && b.find('\0') == std::string_view::npos) {
    const std::string ca(a);
    const std::string cb(b);
    Check(r.compare == strdiacasecmp(ca.c_str(), cb.c_str()));
  }
  return 0;
}
