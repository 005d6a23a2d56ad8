// buffer.h -- a growable array of trivially copyable values on malloc and
// realloc: large blocks grow in place (mremap) rather than by copying, so
// growing never holds the old and the new block at once; and they are
// asked for huge pages.
#ifndef DIACASE_SORT_BUFFER_H
#define DIACASE_SORT_BUFFER_H

#include <cstddef>
#include <cstdlib>
#include <new>
#include <type_traits>

#include "diacase.hpp"  // radix_sort::AdviseHugePages

namespace diacase_sort {

template <typename T>
class Buffer {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  Buffer() = default;
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  ~Buffer() { std::free(data_); }

  T* data() noexcept { return data_; }
  const T* data() const noexcept { return data_; }
  std::size_t size() const noexcept { return size_; }
  std::size_t capacity() const noexcept { return capacity_; }
  bool empty() const noexcept { return size_ == 0; }
  T& operator[](std::size_t i) noexcept { return data_[i]; }
  const T& operator[](std::size_t i) const noexcept { return data_[i]; }

  // Makes room for `n` values in all; throws std::bad_alloc.
  void Reserve(std::size_t n) {
    if (n <= capacity_) return;
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    void* p = std::realloc(data_, n * sizeof(T));
    if (p == nullptr) throw std::bad_alloc();
    data_ = static_cast<T*>(p);
    capacity_ = n;
    diacase::radix_sort::AdviseHugePages(p, n * sizeof(T));
  }
  // Sets the size, growing the capacity by half again when it must.
  void Resize(std::size_t n) {
    if (n > capacity_) Reserve(n > capacity_ + capacity_ / 2 ? n : capacity_ + capacity_ / 2);
    size_ = n;
  }
  void PushBack(const T& v) {
    Resize(size_ + 1);
    data_[size_ - 1] = v;
  }
  void Clear() noexcept { size_ = 0; }
  // Gives the memory back.
  void Release() noexcept {
    std::free(data_);
    data_ = nullptr;
    size_ = capacity_ = 0;
  }

 private:
  T* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace diacase_sort

#endif  // DIACASE_SORT_BUFFER_H
