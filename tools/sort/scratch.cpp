#include "scratch.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <new>

#include "failure.h"

namespace diacase_sort {

namespace {

// The registered paths, in slots the signal handler can read: each path is
// written in full before its slot points at it, and a slot is emptied
// before its path is freed.  The paths are plain malloc'd strings (strdup,
// free), which the handler can read without any C++ machinery.  Worker threads block the signals,
// so the handler runs on the main thread, which is the only one to change slots.
constexpr std::size_t kSlots = 4096;
std::atomic<char*> g_slots[kSlots];  // NOLINT(*-avoid-non-const-global-variables): see above
// Slots at or past this were never used.
std::atomic<std::size_t> g_used{0};  // NOLINT(*-avoid-non-const-global-variables)

constexpr int kSignals[] = {SIGHUP, SIGINT, SIGPIPE, SIGTERM};

void UnlinkAll() noexcept {
  const std::size_t used = g_used.load();
  for (std::size_t i = 0; i < used; ++i) {
    char* p = g_slots[i].load();
    if (p != nullptr) unlink(p);
  }
}

extern "C" void OnSignal(int sig) {
  UnlinkAll();
  // End as the signal would have ended the process.
  static_cast<void>(signal(sig, SIG_DFL));
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  static_cast<void>(raise(sig));
  _exit(128 + sig);
}

void Register(char* path) {
  for (std::size_t i = 0; i < kSlots; ++i) {
    char* expected = nullptr;
    if (g_slots[i].load() == nullptr) {
      if (i >= g_used.load()) g_used.store(i + 1);
      if (g_slots[i].compare_exchange_strong(expected, path)) return;
    }
  }
  unlink(path);
  free(path);  // NOLINT(*-no-malloc,*-owning-memory)
  Fail(kExitTrouble, "too many scratch files");
}

void Forget(const std::string& path, bool remove) {
  const std::size_t used = g_used.load();
  for (std::size_t i = 0; i < used; ++i) {
    char* p = g_slots[i].load();
    if (p != nullptr && path == p) {
      if (remove) unlink(p);
      g_slots[i].store(nullptr);
      free(p);  // NOLINT(*-no-malloc,*-owning-memory)
      return;
    }
  }
}

}  // namespace

void InstallScratchCleanup() {
  for (const int sig : kSignals) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    struct sigaction act {};
    act.sa_handler = OnSignal;
    sigfillset(&act.sa_mask);
    sigaction(sig, &act, nullptr);
  }
}

int CreateScratchFile(const std::string& dir, const char* stem, std::string* path) {
  std::string name = dir;
  if (name.empty()) name = ".";
  if (name.back() != '/') name += '/';
  name += stem;
  name += "XXXXXX";
  char* copy = strdup(name.c_str());  // NOLINT(*-no-malloc,*-owning-memory)
  if (copy == nullptr) throw std::bad_alloc();
  // Signals are held while the file exists unregistered.
  int fd = -1;
  {
    const HoldSignals hold;
    fd = mkostemp(copy, O_CLOEXEC);
    if (fd >= 0) {
      try {
        Register(copy);
      } catch (...) {
        close(fd);
        throw;
      }
    }
  }
  if (fd < 0) {
    const int err = errno;
    free(copy);  // NOLINT(*-no-malloc,*-owning-memory)
    Fail(kExitTrouble, "cannot create a scratch file in " + Quote(dir) + ": " + std::strerror(err));
  }
  *path = copy;
  return fd;
}

void RegisterMadeFile(const std::string& path) {
  char* copy = strdup(path.c_str());  // NOLINT(*-no-malloc,*-owning-memory)
  if (copy == nullptr) {
    unlink(path.c_str());
    throw std::bad_alloc();
  }
  Register(copy);
}

void RemoveScratchFile(const std::string& path) {
  const HoldSignals hold;
  Forget(path, true);
}

void KeepScratchFile(const std::string& path) {
  const HoldSignals hold;
  Forget(path, false);
}

void RemoveAllScratchFiles() {
  const HoldSignals hold;
  const std::size_t used = g_used.load();
  for (std::size_t i = 0; i < used; ++i) {
    char* p = g_slots[i].exchange(nullptr);
    if (p != nullptr) {
      unlink(p);
      free(p);  // NOLINT(*-no-malloc,*-owning-memory)
    }
  }
}

HoldSignals::HoldSignals() : saved_() {
  sigset_t all;
  sigfillset(&all);
  // Faults the code itself causes cannot wait.
  for (const int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP}) sigdelset(&all, sig);
  pthread_sigmask(SIG_BLOCK, &all, &saved_);
}

HoldSignals::~HoldSignals() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

}  // namespace diacase_sort
