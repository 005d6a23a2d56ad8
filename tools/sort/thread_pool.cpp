#include "thread_pool.h"

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <csignal>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace diacase_sort {

unsigned AvailableCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n;
}

void ParallelFor(std::size_t count, unsigned threads,
                 const std::function<void(std::size_t)>& task) {
  if (count == 0) return;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex error_mutex;
  std::exception_ptr error;
  auto work = [&]() noexcept {
    while (!failed.load(std::memory_order_relaxed)) {
      const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= count) return;
      try {
        task(i);
      } catch (...) {
        const std::lock_guard<std::mutex> lock(error_mutex);
        if (!error) error = std::current_exception();
        failed.store(true, std::memory_order_relaxed);
      }
    }
  };
  std::vector<std::thread> pool;
  const std::size_t extra = (threads < 1 ? 1 : threads) - 1;
  const std::size_t wanted = extra < count - 1 ? extra : count - 1;
  // Workers never take the signals that end the process: the main thread
  // handles them, so that its cleanup runs with every other thread held.
  sigset_t block;
  sigset_t saved;
  sigemptyset(&block);
  for (const int sig : {SIGHUP, SIGINT, SIGPIPE, SIGTERM, SIGQUIT}) sigaddset(&block, sig);
  pthread_sigmask(SIG_BLOCK, &block, &saved);
  try {
    pool.reserve(wanted);
    for (std::size_t t = 0; t < wanted; ++t) pool.emplace_back(work);
  } catch (const std::system_error&) {
    // No more threads: those running, and this one, share the tasks.
  } catch (const std::bad_alloc&) {
  }
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  work();
  for (std::thread& th : pool) th.join();
  if (error) std::rethrow_exception(error);
}

}  // namespace diacase_sort
