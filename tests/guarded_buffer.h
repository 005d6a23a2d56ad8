// guarded_buffer.h -- test helper that puts bytes right before an
// inaccessible page, so that reading one byte too far crashes the test.
#ifndef DIACASE_TESTS_GUARDED_BUFFER_H
#define DIACASE_TESTS_GUARDED_BUFFER_H

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace diacase_test {

// Owns readable pages with a PROT_NONE page on either side.  Place() copies
// bytes so that the last of them is the last readable byte; PlaceAtStart()
// so that the first of them is the first readable byte.
class GuardedBuffer {
 public:
  explicit GuardedBuffer(std::size_t capacity = 8192) {
    page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    readable_ = (capacity + page_ - 1) / page_ * page_;
    if (readable_ == 0) readable_ = page_;
    void* p = mmap(nullptr, readable_ + 2 * page_, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) std::abort();
    mapping_ = static_cast<char*>(p);
    base_ = mapping_ + page_;
    if (mprotect(mapping_, page_, PROT_NONE) != 0) std::abort();
    if (mprotect(base_ + readable_, page_, PROT_NONE) != 0) std::abort();
  }
  ~GuardedBuffer() { munmap(mapping_, readable_ + 2 * page_); }
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;

  // Returns a pointer to a copy of `bytes` that ends at the guard page.  With
  // empty `bytes` it returns the guard page itself: nothing may be read there.
  const char* Place(std::string_view bytes) {
    if (bytes.size() > readable_) std::abort();
    char* dst = base_ + readable_ - bytes.size();
    if (!bytes.empty()) std::memcpy(dst, bytes.data(), bytes.size());
    return dst;
  }

  // Returns a pointer to a copy of `bytes` that starts right after the guard
  // page before the buffer.
  const char* PlaceAtStart(std::string_view bytes) {
    if (bytes.size() > readable_) std::abort();
    if (!bytes.empty()) std::memcpy(base_, bytes.data(), bytes.size());
    return base_;
  }

  // Room for a function to write `n` bytes into, ending at the guard page
  // (with n = 0, the guard page itself): writing one byte too many crashes.
  char* RoomAtEnd(std::size_t n) {
    if (n > readable_) std::abort();
    return base_ + readable_ - n;
  }

  // Room that starts right after the guard page before the buffer: writing
  // before it crashes.
  char* RoomAtStart() { return base_; }

 private:
  std::size_t page_ = 0;
  std::size_t readable_ = 0;
  char* mapping_ = nullptr;
  char* base_ = nullptr;
};

}  // namespace diacase_test

#endif  // DIACASE_TESTS_GUARDED_BUFFER_H
