// SPDX-License-Identifier: MIT
// The walk decodes every code of every block, but writes nothing: it only
// needs to know where each block starts and where the last one ends.
#include "deflate_end.h"

#include "duvoz/host/error.h"

#include <array>
#include <bit>
#include <cstring>

namespace duvoz::tool {
namespace {

using duvoz::host::HostError;

[[noreturn]] void broken() { throw HostError("internal error: the compressor's output is not a DEFLATE stream"); }

class BitReader {
 public:
  BitReader(const uint8_t *data, size_t size) : data_(data), size_(size) {}

  // Tops the buffer up to at least 56 bits where the input has them. The
  // bits above the count are the stream's next bits too, or zero.
  void refill() {
    if (count_ >= 56) return;
    if (size_ - next_ >= 8) {
      uint64_t word;
      std::memcpy(&word, data_ + next_, 8);
      if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
      bits_ |= word << count_;
      next_ += (63 - count_) / 8;
      count_ |= 56;
      return;
    }
    while (count_ <= 56 && next_ < size_) {
      bits_ |= uint64_t{data_[next_++]} << count_;
      count_ += 8;
    }
  }
  uint32_t peek(unsigned n) const { return static_cast<uint32_t>(bits_ & ((uint64_t{1} << n) - 1)); }
  unsigned available() const { return count_; }
  void skip(unsigned n) {
    if (n > count_) broken();
    bits_ >>= n;
    count_ -= n;
  }
  uint32_t take(unsigned n) {
    const uint32_t v = peek(n);
    skip(n);
    return v;
  }
  uint64_t position() const { return 8 * uint64_t{next_} - count_; }

  // A stored block: to the next byte boundary, then its length, then past
  // its bytes.
  void skipStored() {
    next_ -= count_ / 8;  // the whole bytes still buffered were not read
    bits_ = 0;
    count_ = 0;
    if (size_ - next_ < 4) broken();
    const unsigned length = data_[next_] | unsigned{data_[next_ + 1]} << 8;
    const unsigned inverse = data_[next_ + 2] | unsigned{data_[next_ + 3]} << 8;
    if ((length ^ inverse) != 0xffff || size_ - next_ - 4 < length) broken();
    next_ += 4 + length;
  }

 private:
  const uint8_t *data_;
  size_t size_;
  size_t next_ = 0;
  uint64_t bits_ = 0;
  unsigned count_ = 0;
};

constexpr std::array<uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<uint8_t, 30> kDistanceExtra = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// What the walk does after a code: its entries hold the bits to skip (the
// code's and its extra bits) in the low byte and one of these above it.
constexpr uint16_t kLiteral = 1 << 8, kLength = 2 << 8, kEnd = 3 << 8, kInvalid = 4 << 8;
constexpr uint16_t kBitsMask = 0xff;

// A canonical Huffman code, read only to be skipped. Codes of up to
// kFastBits bits take one table lookup, and where two literals' codes fit
// in those bits together, one lookup skips both (a photograph's blocks
// are mostly literals); longer codes are read bit by bit.
class SkipCode {
 public:
  static constexpr unsigned kFastBits = 11;

  // `literalLength`: the literal/length code, else the distance code.
  void build(const uint8_t *lengths, unsigned n, bool literalLength) {
    counts_.fill(0);
    for (unsigned s = 0; s < n; ++s) ++counts_[lengths[s]];
    counts_[0] = 0;
    int left = 1;
    for (unsigned len = 1; len <= 15; ++len) {
      left = 2 * left - counts_[len];
      if (left < 0) broken();  // more codes than the lengths allow
    }
    std::array<uint16_t, 16> offsets{};
    for (unsigned len = 1; len < 15; ++len) offsets[len + 1] = static_cast<uint16_t>(offsets[len] + counts_[len]);
    for (unsigned s = 0; s < n; ++s)
      if (lengths[s] != 0) {
        steps_[offsets[lengths[s]]] = stepOf(s, literalLength);
        symbols_[offsets[lengths[s]]++] = static_cast<uint16_t>(s);
      }

    // One code per entry first; 0 where the code is longer than the table.
    std::array<uint16_t, 1u << kFastBits> single{};
    unsigned code = 0, index = 0;
    for (unsigned len = 1; len <= kFastBits; ++len, code <<= 1) {
      for (unsigned k = 0; k < counts_[len]; ++k, ++code, ++index) {
        unsigned reversed = 0;
        for (unsigned b = 0; b < len; ++b) reversed |= ((code >> b) & 1) << (len - 1 - b);
        const auto entry = static_cast<uint16_t>(steps_[index] + len);
        for (unsigned at = reversed; at < single.size(); at += 1u << len) single[at] = entry;
      }
    }
    fast_ = single;
    if (!literalLength) return;
    for (unsigned at = 0; at < fast_.size(); ++at) {
      const uint16_t first = single[at];
      const unsigned firstBits = first & kBitsMask;
      if ((first & ~kBitsMask) != kLiteral || firstBits >= kFastBits) continue;
      const uint16_t second = single[at >> firstBits];
      if ((second & ~kBitsMask) == kLiteral && (second & kBitsMask) <= kFastBits - firstBits)
        fast_[at] = static_cast<uint16_t>(first + (second & kBitsMask));
    }
  }

  // The next code's entry, its bits skipped already where it is longer
  // than the table (the extra bits are left to skip).
  uint16_t next(BitReader &in) const {
    const uint16_t entry = fast_[in.peek(kFastBits)];
    if (entry != 0) return entry;
    // The first bits are the code's most significant.
    unsigned code = 0, first = 0, index = 0;
    for (unsigned len = 1; len <= 15; ++len) {
      if (len > in.available()) broken();
      code |= (in.peek(len) >> (len - 1)) & 1;
      const unsigned count = counts_[len];
      if (code - first < count) {
        in.skip(len);
        return steps_[index + code - first];
      }
      index += count;
      first = (first + count) << 1;
      code <<= 1;
    }
    broken();
  }

 private:
  // The step of symbol `s` with its extra bits, without the code's bits.
  static uint16_t stepOf(unsigned s, bool literalLength) {
    if (!literalLength) return s < kDistanceExtra.size() ? static_cast<uint16_t>(kLength | kDistanceExtra[s]) : kInvalid;
    if (s < 256) return kLiteral;
    if (s == 256) return kEnd;
    if (s > 285) return kInvalid;
    return static_cast<uint16_t>(kLength | kLengthExtra[s - 257]);
  }

  std::array<uint16_t, 1u << kFastBits> fast_{};
  std::array<uint16_t, 16> counts_{};
  std::array<uint16_t, 288> symbols_{};
  std::array<uint16_t, 288> steps_{};  // by position in canonical order
};

// The code lengths of a block's codes are read, so the lengths' own code
// needs its symbols: a small decoder of its own.
class LengthCode {
 public:
  void build(const uint8_t *lengths) {
    counts_.fill(0);
    for (unsigned s = 0; s < 19; ++s) ++counts_[lengths[s]];
    counts_[0] = 0;
    std::array<uint16_t, 8> offsets{};
    for (unsigned len = 1; len < 7; ++len) offsets[len + 1] = static_cast<uint16_t>(offsets[len] + counts_[len]);
    int left = 1;
    for (unsigned len = 1; len <= 7; ++len) {
      left = 2 * left - counts_[len];
      if (left < 0) broken();
    }
    for (unsigned s = 0; s < 19; ++s)
      if (lengths[s] != 0) symbols_[offsets[lengths[s]]++] = static_cast<uint8_t>(s);
  }
  unsigned decode(BitReader &in) const {
    unsigned code = 0, first = 0, index = 0;
    for (unsigned len = 1; len <= 7; ++len) {
      if (len > in.available()) broken();
      code |= (in.peek(len) >> (len - 1)) & 1;
      const unsigned count = counts_[len];
      if (code - first < count) {
        in.skip(len);
        return symbols_[index + code - first];
      }
      index += count;
      first = (first + count) << 1;
      code <<= 1;
    }
    broken();
  }

 private:
  std::array<uint16_t, 8> counts_{};
  std::array<uint8_t, 19> symbols_{};
};

void readDynamicCodes(BitReader &in, SkipCode &literals, SkipCode &distances) {
  in.refill();
  const unsigned nLiterals = in.take(5) + 257, nDistances = in.take(5) + 1, nLengthCodes = in.take(4) + 4;
  if (nLiterals > 286 || nDistances > 30) broken();
  static constexpr uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  uint8_t lengthLengths[19] = {};
  for (unsigned i = 0; i < nLengthCodes; ++i) {
    in.refill();
    lengthLengths[kOrder[i]] = static_cast<uint8_t>(in.take(3));
  }
  LengthCode lengthCode;
  lengthCode.build(lengthLengths);
  uint8_t lengths[286 + 30] = {};
  const unsigned total = nLiterals + nDistances;
  for (unsigned i = 0; i < total;) {
    in.refill();
    const unsigned symbol = lengthCode.decode(in);
    if (symbol < 16) {
      lengths[i++] = static_cast<uint8_t>(symbol);
      continue;
    }
    unsigned repeat;
    uint8_t value = 0;
    if (symbol == 16) {
      if (i == 0) broken();
      value = lengths[i - 1];
      repeat = 3 + in.take(2);
    } else if (symbol == 17) {
      repeat = 3 + in.take(3);
    } else {
      repeat = 11 + in.take(7);
    }
    if (repeat > total - i) broken();
    std::memset(lengths + i, value, repeat);
    i += repeat;
  }
  literals.build(lengths, nLiterals, true);
  distances.build(lengths + nLiterals, nDistances, false);
}

void fixedCodes(SkipCode &literals, SkipCode &distances) {
  uint8_t lengths[288];
  std::memset(lengths, 8, 144);
  std::memset(lengths + 144, 9, 112);
  std::memset(lengths + 256, 7, 24);
  std::memset(lengths + 280, 8, 8);
  literals.build(lengths, 288, true);
  std::memset(lengths, 5, 30);
  distances.build(lengths, 30, false);
}

// Past the codes of one compressed block, up to and with its end code. One
// refill covers the most a step takes: two literals, or a length and a
// distance with their extra bits (48 bits).
void skipCodes(BitReader &in, const SkipCode &literals, const SkipCode &distances) {
  for (;;) {
    in.refill();
    const uint16_t step = literals.next(in);
    in.skip(step & kBitsMask);
    const uint16_t what = step & ~kBitsMask;
    if (what == kLiteral) continue;
    if (what != kLength) {
      if (what == kEnd) return;
      broken();
    }
    const uint16_t distance = distances.next(in);
    if ((distance & ~kBitsMask) != kLength) broken();
    in.skip(distance & kBitsMask);
  }
}

}  // namespace

uint64_t unmarkLastBlock(uint8_t *data, size_t size) {
  BitReader in(data, size);
  SkipCode literals, distances;
  for (;;) {
    const uint64_t header = in.position();
    in.refill();
    const bool last = in.take(1) != 0;
    const unsigned type = in.take(2);
    if (type == 0) {
      in.skipStored();
    } else {
      if (type == 1) fixedCodes(literals, distances);
      else if (type == 2) readDynamicCodes(in, literals, distances);
      else broken();
      skipCodes(in, literals, distances);
    }
    if (last) {
      const uint64_t end = in.position();
      if ((end + 7) / 8 != size) broken();
      data[header / 8] = static_cast<uint8_t>(data[header / 8] & ~(1u << (header % 8)));
      return end;
    }
  }
}

}  // namespace duvoz::tool
