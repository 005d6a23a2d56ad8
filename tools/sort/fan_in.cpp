#include "fan_in.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <limits>

namespace diacase_sort {

namespace {

constexpr std::size_t kUnlimited = std::numeric_limits<std::size_t>::max();

// The soft limit on open files, or kUnlimited.
std::size_t OpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
      limit.rlim_cur >= kUnlimited) {
    return kUnlimited;
  }
  return static_cast<std::size_t>(limit.rlim_cur);
}

}  // namespace

std::size_t MaxBatchSize() {
  const std::size_t limit = OpenFileLimit();
  if (limit == kUnlimited) return kUnlimited;
  return limit > 3 ? limit - 3 : 0;
}

std::size_t OpenDescriptors() {
  if (DIR* dir = opendir("/proc/self/fd")) {
    std::size_t n = 0;
    while (const dirent* e = readdir(dir)) {
      if (e->d_name[0] != '.') ++n;
    }
    closedir(dir);
    // Less the one the listing itself had open.
    return n > 0 ? n - 1 : 0;
  }
  // Without /proc: ask about each descriptor below the limit (the first
  // 64 Ki of a larger one).
  const std::size_t limit = std::min(OpenFileLimit(), std::size_t{1} << 16);
  std::size_t n = 0;
  for (std::size_t fd = 0; fd < limit; ++fd) {
    if (fcntl(static_cast<int>(fd), F_GETFD) != -1) ++n;  // NOLINT(*-vararg): POSIX fcntl
  }
  return n;
}

std::size_t MergeFanIn(std::size_t batch, std::size_t reserve) {
  batch = std::max(batch, kMinBatchSize);
  const std::size_t limit = OpenFileLimit();
  if (limit == kUnlimited) return batch;
  const std::size_t taken = OpenDescriptors() + reserve;
  const std::size_t room = limit > taken ? limit - taken : 0;
  return std::clamp(room, kMinBatchSize, batch);
}

}  // namespace diacase_sort
