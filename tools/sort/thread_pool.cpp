#include "thread_pool.h"

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace diacase_sort {

namespace {

// Set on the pool's own threads: work they hand out runs on themselves.
thread_local bool on_worker = false;  // NOLINT(*-avoid-non-const-global-variables): per thread

// Threads started once and kept, parked between calls: a sort calls on
// them a few dozen times, and starting fresh threads (with fresh stacks
// to fault in) each time cost more than some of the work they did.
// One call runs at a time; a call made while another runs (from one of
// its tasks, or from another thread) runs its work on its caller alone.
class Pool {
 public:
  // Runs `body` on the caller and on up to `helpers` pool threads, once
  // on each; returns when all have returned.  The first exception any of
  // them threw is rethrown here.
  void Run(std::size_t helpers, const std::function<void()>& body,
           const std::function<void()>* own) {
    std::unique_lock<std::mutex> lock(mutex_);
    // A call from a task (on a pool thread or on the caller of the call
    // that runs), or from another thread meanwhile: on its caller alone.
    if (busy_ || on_worker) {
      lock.unlock();
      if (own != nullptr) (*own)();
      body();
      return;
    }
    busy_ = true;
    Grow(helpers);
    body_ = &body;
    wanted_ = std::min(helpers, workers_);
    active_ = wanted_;
    error_ = nullptr;
    ++generation_;
    if (wanted_ > 0) wake_.notify_all();
    lock.unlock();
    std::exception_ptr mine;
    try {
      (own != nullptr ? *own : body)();
    } catch (...) {
      mine = std::current_exception();
    }
    lock.lock();
    done_.wait(lock, [this] { return active_ == 0; });
    body_ = nullptr;
    busy_ = false;
    std::exception_ptr theirs = error_;
    error_ = nullptr;
    lock.unlock();
    if (mine) std::rethrow_exception(mine);
    if (theirs) std::rethrow_exception(theirs);
  }

 private:
  // Starts threads until there are `n` (or the system refuses one).
  // Called with mutex_ held.
  void Grow(std::size_t n) {
    if (workers_ >= n) return;
    // Workers never take the signals that end the process: the main
    // thread handles them, so that its cleanup runs with every other
    // thread held.
    sigset_t block;
    sigset_t saved;
    sigemptyset(&block);
    for (const int sig : {SIGHUP, SIGINT, SIGPIPE, SIGTERM, SIGQUIT}) sigaddset(&block, sig);
    pthread_sigmask(SIG_BLOCK, &block, &saved);
    try {
      while (workers_ < n) {
        std::thread(&Pool::Work, this, workers_, generation_).detach();
        ++workers_;
      }
    } catch (const std::system_error&) {
      // No more threads: those running, and the caller, share the work.
    } catch (const std::bad_alloc&) {
    }
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  }

  [[noreturn]] void Work(std::size_t index, std::uint64_t seen) {
    on_worker = true;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return generation_ != seen; });
      seen = generation_;
      if (index >= wanted_) continue;
      const std::function<void()>& body = *body_;
      lock.unlock();
      std::exception_ptr error;
      try {
        body();
      } catch (...) {
        error = std::current_exception();
      }
      lock.lock();
      if (error && !error_) error_ = error;
      if (--active_ == 0) done_.notify_one();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;  // a new call
  std::condition_variable done_;  // the helpers of a call are done
  std::size_t workers_ = 0;
  bool busy_ = false;             // a call runs
  std::uint64_t generation_ = 0;  // calls so far
  const std::function<void()>* body_ = nullptr;
  std::size_t wanted_ = 0;  // workers 0..wanted_-1 run body_
  std::size_t active_ = 0;  // of those, still running it
  std::exception_ptr error_;
};

// Never destroyed: its parked threads outlive main().
Pool& ThePool() {
  // NOLINTNEXTLINE(*-owning-memory,*-avoid-non-const-global-variables): kept for the process
  static Pool* const pool = new Pool();
  return *pool;
}

}  // namespace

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
  const std::function<void()> work = [&] {
    while (!failed.load(std::memory_order_relaxed)) {
      const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= count) return;
      try {
        task(i);
      } catch (...) {
        failed.store(true, std::memory_order_relaxed);
        throw;
      }
    }
  };
  const std::size_t extra = (threads < 1 ? 1 : threads) - 1;
  const std::size_t helpers = extra < count - 1 ? extra : count - 1;
  if (helpers == 0) {
    work();
    return;
  }
  ThePool().Run(helpers, work, nullptr);
}

void RunWithHelpers(unsigned threads, const std::function<void()>& own,
                    const std::function<void()>& help) {
  const std::size_t helpers = (threads < 1 ? 1 : threads) - 1;
  if (helpers == 0) {
    own();
    return;
  }
  ThePool().Run(helpers, help, &own);
}

}  // namespace diacase_sort
