// fan_in.h -- how many sources one merge reads at once: the batch size
// (--batch-size, or a default), bounded by the files this process may
// still open, so that merging any number of runs or -m inputs never runs
// out of file descriptors; more sources are merged in passes through
// scratch runs.
#ifndef DIACASE_SORT_FAN_IN_H
#define DIACASE_SORT_FAN_IN_H

#include <cstddef>

namespace diacase_sort {

// The batch size when --batch-size is not given, and the least there is.
inline constexpr std::size_t kDefaultBatchSize = 64;
inline constexpr std::size_t kMinBatchSize = 2;

// The largest --batch-size the limit on open files allows, as sort has it:
// the limit less standard input, output and error (the largest size_t
// without a limit).
std::size_t MaxBatchSize();

// How many descriptors this process has open.
std::size_t OpenDescriptors();

// How many sources a merge may open now: `batch` at most, and no more than
// the limit on open files less the descriptors open now and `reserve` (the
// scratch run a merge writes, and one to spare); at least kMinBatchSize.
std::size_t MergeFanIn(std::size_t batch, std::size_t reserve = 2);

}  // namespace diacase_sort

#endif  // DIACASE_SORT_FAN_IN_H
