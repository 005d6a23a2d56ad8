// fuzz_input.h -- splits a fuzzer's input into the pieces a target needs.
#ifndef DIACASE_FUZZ_FUZZ_INPUT_H
#define DIACASE_FUZZ_FUZZ_INPUT_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace diacase_fuzz {

// Reads the input front to back: fixed-size numbers, then two byte strings.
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

  // Splits what is left in two at a point chosen by the next byte.
  void Split(std::vector<unsigned char>* first, std::vector<unsigned char>* second) {
    std::size_t cut = 0;
    if (pos_ < size_) {
      const std::size_t rest = size_ - pos_ - 1;
      cut = rest == 0 ? 0 : data_[pos_] * rest / 255;
      ++pos_;
    }
    first->assign(data_ + pos_, data_ + pos_ + cut);
    second->assign(data_ + pos_ + cut, data_ + size_);
    pos_ = size_;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

}  // namespace diacase_fuzz

#endif  // DIACASE_FUZZ_FUZZ_INPUT_H
