// The walk decodes every code of every block, but writes nothing: it only
// needs to know where each block starts and where the last one ends.
#include "deflate_end.h"

#include "duvoz/host/error.h"

#include <array>
#include <cstring>

namespace duvoz::tool {
namespace {

using duvoz::host::HostError;

// The stream comes from the tool's own compressor, so damage counts as an internal error and not
// as a fault of the user's file.
[[noreturn]] void broken() { throw HostError("internal error: the compressor's output is not a DEFLATE stream"); }

// Reads bits lowest first. bits_ holds count_ unread bits in its low end, and next_ is the first
// byte not yet counted among them.
class BitReader {
 public:
  BitReader(const uint8_t *data, size_t size) : data_(data), size_(size) {}

  // Tops the buffer up to at least 56 bits where the input has them. The
  // bits above the count are the stream's next bits too, or zero.
  void refill() {
    if (count_ >= 56) return;
    if (size_ - next_ >= 8) {
      uint64_t word = 0;
      for (unsigned i = 0; i < 8; ++i) word |= uint64_t{data_[next_ + i]} << (8 * i);
      bits_ |= word << count_;
      // Counts just the whole bytes that fit: with 13 bits held, (63 - 13) / 8 = 6 bytes are
      // added, and 13 | 56 = 61 is the new count. Bits of the next byte may already lie above the
      // count; a later refill ORs the same values over them, which changes nothing.
      next_ += (63 - count_) / 8;
      count_ |= 56;
      return;
    }
    // Fewer than eight bytes are left, so they are added singly to avoid reading past the end.
    while (count_ <= 56 && next_ < size_) {
      bits_ |= uint64_t{data_[next_++]} << count_;
      count_ += 8;
    }
  }
  // Does not check the count: past the end of the input the missing bits read as zero. skip() is
  // what notices the end.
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
  // The bit offset of the next unread bit. After a first refill and three bits taken, next_ is 7
  // and count_ is 53, which gives 3.
  uint64_t position() const { return 8 * uint64_t{next_} - count_; }

  // A stored block: to the next byte boundary, then its length, then past
  // its bytes.
  void skipStored() {
    // After a three-bit header at the start, 53 / 8 = 6 bytes go back and next_ becomes 1; the
    // five bits left of byte 0 are padding.
    next_ -= count_ / 8;  // the whole bytes still buffered were not read
    // Must be cleared along with the count, as refill() ORs new bytes into whatever is there.
    bits_ = 0;
    count_ = 0;
    if (size_ - next_ < 4) broken();
    const unsigned length = data_[next_] | unsigned{data_[next_ + 1]} << 8;
    const unsigned inverse = data_[next_ + 2] | unsigned{data_[next_ + 3]} << 8;
    // The second number must be the complement of the first: a length of 0 is stored as 00 00 ff
    // ff. The bounds test comes before next_ moves.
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

// A canonical Huffman code: codes of up to kFastBits bits in one table
// lookup, longer ones bit by bit.
class Huffman {
 public:
  static constexpr unsigned kFastBits = 10;

  // May be called again on the same object. Old entries of symbols_ can stay, because the new
  // counts keep decode() from reaching them. Lengths must be at most 15 and n at most 288.
  void build(const uint8_t *lengths, unsigned n) {
    counts_.fill(0);
    for (unsigned s = 0; s < n; ++s) ++counts_[lengths[s]];
    // Length 0 marks a symbol without a code, which must take no part in the numbering.
    counts_[0] = 0;
    int left = 1;
    for (unsigned len = 1; len <= 15; ++len) {
      // left is the number of codes still free at this length. Three codes of length 1 give 2 - 3
      // = -1 and are refused; a code with some left over is accepted.
      left = 2 * left - counts_[len];
      if (left < 0) broken();  // more codes than the lengths allow
    }
    // Sorts the symbols by code length, and by value within a length, which is the order in which
    // canonical codes are numbered.
    std::array<uint16_t, 16> offsets{};
    for (unsigned len = 1; len < 15; ++len) offsets[len + 1] = static_cast<uint16_t>(offsets[len] + counts_[len]);
    for (unsigned s = 0; s < n; ++s)
      if (lengths[s] != 0) symbols_[offsets[lengths[s]]++] = static_cast<uint16_t>(s);

    fast_.fill(0);
    unsigned code = 0, index = 0;
    for (unsigned len = 1; len <= kFastBits; ++len, code <<= 1) {
      for (unsigned k = 0; k < counts_[len]; ++k, ++code, ++index) {
        unsigned reversed = 0;
        // A code arrives with its top bit first, but peek() puts the first bit lowest, so the
        // table is indexed by the reversed code.
        for (unsigned b = 0; b < len; ++b) reversed |= ((code >> b) & 1) << (len - 1 - b);
        // Symbol and length share an entry, the length in the low four bits. It is at least 1, so
        // 0 is free to mean that no short code fits.
        const auto entry = static_cast<uint16_t>(unsigned{symbols_[index]} << 4 | len);
        // The bits after a short code can be anything, so each index ending in it gets the entry:
        // code 110 is reversed to 3 and fills 3, 11, 19 and so on.
        for (unsigned at = reversed; at < fast_.size(); at += 1u << len) fast_[at] = entry;
      }
    }
  }

  // Needs up to 15 bits in the buffer, so the caller must refill first.
  unsigned decode(BitReader &in) const {
    const uint16_t entry = fast_[in.peek(kFastBits)];
    if (entry != 0) {
      in.skip(entry & 15);
      return entry >> 4;
    }
    // Longer than the table: the first bits are the code's most significant.
    unsigned code = 0, first = 0, index = 0;
    // first is the lowest code of the current length and index the place of its symbol. With one
    // code of length 1 and two of length 2, the bits 11 miss at length 1, then give code 3, first
    // 2 and index 1, hence symbols_[2].
    for (unsigned len = 1; len <= 15; ++len) {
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
  std::array<uint16_t, 1u << kFastBits> fast_{};
  std::array<uint16_t, 16> counts_{};
  std::array<uint16_t, 288> symbols_{};
};

// Extra bits after a length symbol, indexed by symbol - 257. Their values are skipped, since the
// walk copies nothing.
constexpr std::array<uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<uint8_t, 30> kDistanceExtra = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

void readDynamicCodes(BitReader &in, Huffman &literals, Huffman &distances) {
  in.refill();
  const unsigned nLiterals = in.take(5) + 257, nDistances = in.take(5) + 1, nLengthCodes = in.take(4) + 4;
  // These limits also keep the code lengths within the 286 + 30 entries of the array below.
  if (nLiterals > 286 || nDistances > 30) broken();
  static constexpr uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  uint8_t lengthLengths[19] = {};
  // Nineteen lengths of three bits are 57 bits, more than one refill promises, so the buffer is
  // topped up each time.
  for (unsigned i = 0; i < nLengthCodes; ++i) {
    in.refill();
    lengthLengths[kOrder[i]] = static_cast<uint8_t>(in.take(3));
  }
  Huffman lengthCode;
  lengthCode.build(lengthLengths, 19);
  uint8_t lengths[286 + 30] = {};
  const unsigned total = nLiterals + nDistances;
  // Literal and distance lengths form one sequence, and a repeat may run from the first group into
  // the second.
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
      // Symbol 16 repeats the length before it, so it cannot come first.
      if (i == 0) broken();
      value = lengths[i - 1];
      repeat = 3 + in.take(2);
    } else if (symbol == 17) {
      repeat = 3 + in.take(3);
    } else {
      repeat = 11 + in.take(7);
    }
    // Tested before the memset, as a repeat can ask for up to 11 + 127 = 138 entries.
    if (repeat > total - i) broken();
    std::memset(lengths + i, value, repeat);
    i += repeat;
  }
  literals.build(lengths, nLiterals);
  distances.build(lengths + nLiterals, nDistances);
}

void fixedCodes(Huffman &literals, Huffman &distances) {
  uint8_t lengths[288];
  std::memset(lengths, 8, 144);
  std::memset(lengths + 144, 9, 112);
  std::memset(lengths + 256, 7, 24);
  std::memset(lengths + 280, 8, 8);
  // All 288 symbols are built, though skipCodes() refuses 286 and 287, because leaving them out
  // would shift the numbers of the other codes.
  literals.build(lengths, 288);
  std::memset(lengths, 5, 30);
  // Thirty of the 32 five-bit codes are given out; the other two match nothing and end in
  // broken().
  distances.build(lengths, 30);
}

// Past the codes of one compressed block, up to and with its end code.
void skipCodes(BitReader &in, const Huffman &literals, const Huffman &distances) {
  for (;;) {
    // One refill is enough for a whole round: at most 15 + 5 bits for a length and 15 + 13 for a
    // distance, 48 in all.
    in.refill();
    const unsigned symbol = literals.decode(in);
    if (symbol < 256) continue;
    if (symbol == 256) return;
    if (symbol > 285) broken();
    in.skip(kLengthExtra[symbol - 257]);
    const unsigned distance = distances.decode(in);
    if (distance >= kDistanceExtra.size()) broken();
    in.skip(kDistanceExtra[distance]);
  }
}

}  // namespace

// Clears the last-block bit and returns the bit offset where the stream ends, so a reader would
// then expect another block there. The data is changed only after the whole walk has succeeded.
uint64_t unmarkLastBlock(uint8_t *data, size_t size) {
  BitReader in(data, size);
  Huffman literals, distances;
  for (;;) {
    // Noted before the header is read, because the bit to clear is the block's first.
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
      // The stream must end within the last byte: an end at bit 21 needs a size of 3.
      if ((end + 7) / 8 != size) broken();
      // Bits are numbered from the low end of each byte, so a header at bit 21 is bit 5 of byte 2.
      data[header / 8] = static_cast<uint8_t>(data[header / 8] & ~(1u << (header % 8)));
      return end;
    }
  }
}

}  // namespace duvoz::tool
