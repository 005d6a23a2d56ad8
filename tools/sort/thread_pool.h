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
// returns when all have run.  The other threads are started once and kept
// for later calls; a call made from inside a task runs on its caller alone.  An exception thrown by
// a task stops the handing out of further tasks and is rethrown here, in the caller, once every
// running task has ended (the first one when several throw).  When the system refuses to start a
// thread (a process limit, no memory), the threads already running, the caller at least, do all the
// work.
void ParallelFor(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& task);

// Runs own() on the caller while up to `threads` - 1 other threads each run
// help() once; returns when all have returned, rethrowing the first
// exception (the caller's first).  own() must be able to finish the work
// alone: there may be no other thread, or they may start late.  When the
// caller's exception must stop the helpers, own() has to tell them.
void RunWithHelpers(unsigned threads, const std::function<void()>& own,
                    const std::function<void()>& help);

}  // namespace diacase_sort

#endif  // DIACASE_SORT_THREAD_POOL_H
