// fuzz_target.h -- what the fuzz targets share: their input taken apart into
// a number and two texts, each text copied into a heap block of exactly its
// size (so AddressSanitizer reports any read outside it), and the check that
// stops the run when a result is wrong.
#ifndef DIACASE_FUZZ_FUZZ_TARGET_H
#define DIACASE_FUZZ_FUZZ_TARGET_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace diacase_fuzz {

// Stops the run when a result is wrong; libFuzzer then keeps the input.
inline void Check(bool ok) {
  if (!ok) std::abort();
}

// The sign of a comparison's result: -1, 0 or 1.
inline int Sign(int v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

// A copy of some bytes in a heap block of exactly their size (at least one
// byte, so the pointer is real).
class Block {
 public:
  explicit Block(std::string_view s)
      : bytes_(std::make_unique<char[]>(std::max<std::size_t>(s.size(), 1))), size_(s.size()) {
    if (!s.empty()) std::memcpy(bytes_.get(), s.data(), s.size());
  }
  [[nodiscard]] std::string_view view() const { return {bytes_.get(), size_}; }
  [[nodiscard]] const char* data() const { return bytes_.get(); }
  [[nodiscard]] const unsigned char* bytes() const {
    return reinterpret_cast<const unsigned char*>(bytes_.get());
  }
  [[nodiscard]] std::size_t size() const { return size_; }

 private:
  std::unique_ptr<char[]> bytes_;
  std::size_t size_;
};

// `s` cut at its first 0x00.
inline std::string_view UpToNul(std::string_view s) {
  return s.substr(0, std::min(s.find('\0'), s.size()));
}

// A C string: `s` cut at its first 0x00, then its terminator, in a block of
// exactly that size.
inline Block Terminated(std::string_view s) { return Block(std::string(UpToNul(s)) + '\0'); }

// A C string for a call counted by n: the bytes as given when they cover n
// (so that the n-th byte ends the block), a terminated copy otherwise.
inline Block Counted(std::string_view s, std::int32_t n) {
  if (n > 0 && s.size() >= static_cast<std::size_t>(n)) return Block(s);
  return Terminated(s);
}

// The two texts of an input, each in its own block.
struct Texts {
  Block first;
  Block second;
};

// Reads the input front to back: fixed-size numbers, then two texts.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  // The next 4 bytes as a little-endian int32, or 0 when fewer are left.
  std::int32_t Int32() {
    if (size_ - pos_ < 4) return 0;
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | data_[pos_ + static_cast<std::size_t>(i)];
    pos_ += 4;
    std::int32_t out = 0;
    std::memcpy(&out, &v, sizeof out);
    return out;
  }

  // What is left, split in two at a point chosen by the next byte, each
  // part in a block of its own.
  Texts Split() {
    std::size_t cut = 0;
    if (pos_ < size_) {
      const std::size_t rest = size_ - pos_ - 1;
      cut = rest == 0 ? 0 : data_[pos_] * rest / 255;
      ++pos_;
    }
    const std::string_view left(reinterpret_cast<const char*>(data_) + pos_, size_ - pos_);
    pos_ = size_;
    return {Block(left.substr(0, cut)), Block(left.substr(cut))};
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

}  // namespace diacase_fuzz

#endif  // DIACASE_FUZZ_FUZZ_TARGET_H
