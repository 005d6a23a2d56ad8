// thread_pool.h -- the one way diacase-sort uses several cores: run tasks
// 0..count-1 on a few threads and wait for all of them.
#ifndef DIACASE_SORT_THREAD_POOL_H
#define DIACASE_SORT_THREAD_POOL_H

#include <cstddef>
#include <functional>

namespace diacase_sort {

// The number of CPUs this process may run on (its affinity mask, so
// `taskset -c 0` means 1), at least 1.
unsigned AvailableCpus();

// Runs task(i) for every i in [0, count), on up to `threads` threads of which
// the caller is one, taking tasks in increasing order as threads come free;
// returns when all have run.  An exception thrown by a task stops the
// handing out of further tasks and is rethrown here, in the caller, once
// every running task has ended (the first one when several throw).  When the
// system refuses to start a thread (a process limit, no memory), the
// threads already running, the caller at least, do all the work.
void ParallelFor(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& task);

}  // namespace diacase_sort

#endif  // DIACASE_SORT_THREAD_POOL_H
