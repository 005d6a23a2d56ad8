// dispatch.cpp -- chooses the kernel the library uses.

#include "kernels/kernel.h"

namespace diacase::internal {

const Kernel& ActiveKernel() noexcept { return kScalarKernel; }

}  // namespace diacase::internal
