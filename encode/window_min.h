// SPDX-License-Identifier: MIT
// The least key over a window of positions that moves towards lower
// positions, in constant time per step.
#pragma once

#include <array>
#include <cassert>
#include <cstdint>

namespace duvoz::encode {

// Positions enter at the low end; those past the window's upper end leave at
// the high end. An entry whose key is worse than that of a newer (lower) one
// can never be the least again, so it is dropped: keys do not rise from the
// low end to the high end, and the least is always at the high end. Of equal
// keys the highest position wins, which makes codes as long as they can be:
// fewer codes for the same size, and less work for a decoder.
class WindowMin {
 public:
  // Every window the line coder uses spans at most 255 positions.
  static constexpr uint32_t kCapacity = 256;

  void clear() { size_ = 0; }
  bool empty() const { return size_ == 0; }

  void dropAbove(uint32_t last) {
    while (size_ > 0 && pos_[at(size_ - 1)] > last) --size_;
  }
  void push(uint32_t pos, uint32_t key) {
    while (size_ > 0 && key_[head_] > key) {
      head_ = (head_ + 1) & kMask;
      --size_;
    }
    head_ = (head_ + kCapacity - 1) & kMask;
    pos_[head_] = pos;
    key_[head_] = key;
    ++size_;
    assert(size_ <= kCapacity);
  }
  uint32_t bestPos() const { return pos_[at(size_ - 1)]; }
  uint32_t bestKey() const { return key_[at(size_ - 1)]; }

 private:
  static constexpr uint32_t kMask = kCapacity - 1;
  uint32_t at(uint32_t k) const { return (head_ + k) & kMask; }

  std::array<uint32_t, kCapacity> pos_{};
  std::array<uint32_t, kCapacity> key_{};
  uint32_t head_ = 0;
  uint32_t size_ = 0;
};

}  // namespace duvoz::encode
