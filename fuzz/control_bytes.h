// SPDX-License-Identifier: MIT
// Control values taken from the end of a fuzz input, so that the front of the
// input stays the file itself and mutations of the file keep the tail intact.
// Past the start every value reads 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace duvoz::fuzz {

class ControlBytes {
 public:
  ControlBytes(const uint8_t *data, size_t size) : data_(data), size_(size) {}

  template <typename T>
  T take() {
    uint64_t v = 0;
    for (size_t i = 0; i < sizeof(T); ++i) v = v << 8 | (size_ > 0 ? data_[--size_] : 0u);
    return static_cast<T>(v);
  }

  // What is left at the front: the file.
  std::vector<uint8_t> rest() const { return std::vector<uint8_t>(data_, data_ + size_); }
  size_t left() const { return size_; }

 private:
  const uint8_t *data_;
  size_t size_;
};

}  // namespace duvoz::fuzz
