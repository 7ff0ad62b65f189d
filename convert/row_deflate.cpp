// SPDX-License-Identifier: MIT
#include "row_deflate.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>

namespace duvoz::tool {
namespace {

constexpr size_t kWindow = 32768;
constexpr size_t kMinMatch = 4;  // a 3-byte match costs about what its literals do
constexpr size_t kMaxMatch = 258;
constexpr size_t kRowsBack = 16;  // rows further up that a row start is compared with
constexpr size_t kBlockSymbols = 65535;  // a block of literals is one stored block
constexpr size_t kStoredMax = 65535;

constexpr unsigned kLitLenSymbols = 286;
constexpr unsigned kDistSymbols = 30;
constexpr unsigned kCodeLengthSymbols = 19;
constexpr unsigned kEndOfBlock = 256;

constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

struct Tables {
  uint8_t lengthSymbol[256];  // by length - 3
  uint8_t nearDistSymbol[256];  // by distance - 1, below 256
  uint8_t farDistSymbol[256];   // by (distance - 1) >> 7
};

constexpr Tables makeTables() {
  Tables t{};
  for (unsigned s = 0; s < 29; ++s)
    for (unsigned l = kLengthBase[s]; l < kLengthBase[s] + (1u << kLengthExtra[s]) && l <= 258; ++l)
      t.lengthSymbol[l - 3] = static_cast<uint8_t>(s);
  t.lengthSymbol[255] = 28;  // 258 has a code of its own
  for (unsigned s = 0; s < 30; ++s)
    for (unsigned d = kDistBase[s]; d < kDistBase[s] + (1u << kDistExtra[s]) && d <= 32768; ++d) {
      if (d <= 256) t.nearDistSymbol[d - 1] = static_cast<uint8_t>(s);
      t.farDistSymbol[(d - 1) >> 7] = static_cast<uint8_t>(s);
    }
  return t;
}
constexpr Tables kTables = makeTables();

unsigned distSymbol(unsigned dist) {
  return dist <= 256 ? kTables.nearDistSymbol[dist - 1] : kTables.farDistSymbol[(dist - 1) >> 7];
}

// A match is stored as this bit, the length less 3 and the distance.
constexpr uint32_t kMatch = 0x80000000u;

uint64_t load64(const uint8_t *p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

uint32_t load32(const uint8_t *p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// How many bytes from `a` equal those from `b`, up to `most`.
size_t matchLength(const uint8_t *a, const uint8_t *b, size_t most) {
  size_t n = 0;
  for (; n + 8 <= most; n += 8)
    if (uint64_t differ = load64(a + n) ^ load64(b + n)) return n + static_cast<size_t>(std::countr_zero(differ)) / 8;
  while (n < most && a[n] == b[n]) ++n;
  return n;
}

// Lengths of a prefix code no longer than `limit` bits for the frequencies.
// Every used symbol gets a code, and at least two symbols do, so that every
// decoder (zlib refuses most incomplete codes) takes the code as complete.
void buildLengths(const uint32_t *frequencies, unsigned n, unsigned limit, uint8_t *lengths) {
  uint32_t freq[kLitLenSymbols];
  std::copy(frequencies, frequencies + n, freq);
  unsigned used = 0;
  for (unsigned s = 0; s < n; ++s) used += freq[s] != 0;
  for (unsigned s = 0; s < n && used < 2; ++s)
    if (freq[s] == 0) {
      freq[s] = 1;
      ++used;
    }
  // Huffman's construction with two queues: the leaves sorted by weight, and
  // the inner nodes, which are made in order of weight.
  uint16_t leaves[kLitLenSymbols];
  uint32_t weight[2 * kLitLenSymbols];
  uint16_t parent[2 * kLitLenSymbols];
  uint8_t depth[2 * kLitLenSymbols];
  for (;;) {
    unsigned count = 0;
    for (unsigned s = 0; s < n; ++s)
      if (freq[s] != 0) leaves[count++] = static_cast<uint16_t>(s);
    std::sort(leaves, leaves + count, [&](uint16_t a, uint16_t b) { return freq[a] != freq[b] ? freq[a] < freq[b] : a < b; });
    // Nodes 0..count-1 are the sorted leaves, count.. the inner nodes.
    for (unsigned i = 0; i < count; ++i) weight[i] = freq[leaves[i]];
    unsigned nextLeaf = 0, nextInner = count, made = count;
    auto take = [&]() -> unsigned {
      if (nextLeaf < count && (nextInner == made || weight[nextLeaf] <= weight[nextInner])) return nextLeaf++;
      return nextInner++;
    };
    while (made < 2 * count - 1) {
      const unsigned a = take(), b = take();
      weight[made] = weight[a] + weight[b];
      parent[a] = parent[b] = static_cast<uint16_t>(made);
      ++made;
    }
    const unsigned root = made - 1;
    depth[root] = 0;
    unsigned deepest = 0;
    for (unsigned i = root; i-- > 0;) {
      depth[i] = static_cast<uint8_t>(depth[parent[i]] + 1);
      if (i < count) deepest = std::max<unsigned>(deepest, depth[i]);
    }
    if (deepest <= limit) {
      std::fill(lengths, lengths + n, uint8_t{0});
      for (unsigned i = 0; i < count; ++i) lengths[leaves[i]] = depth[i];
      return;
    }
    // Too deep: flatten the weights and build again; equal weights give a
    // balanced code well within the limit.
    for (unsigned s = 0; s < n; ++s)
      if (freq[s] != 0) freq[s] = (freq[s] >> 1) | 1;
  }
}

// Canonical codes for the lengths, bit-reversed as DEFLATE sends them.
constexpr void buildCodes(const uint8_t *lengths, unsigned n, uint16_t *codes) {
  unsigned count[16] = {};
  for (unsigned s = 0; s < n; ++s) ++count[lengths[s]];
  count[0] = 0;
  unsigned next[16] = {};
  unsigned code = 0;
  for (unsigned bits = 1; bits < 16; ++bits) {
    code = (code + count[bits - 1]) << 1;
    next[bits] = code;
  }
  for (unsigned s = 0; s < n; ++s) {
    const unsigned len = lengths[s];
    if (len == 0) continue;
    unsigned c = next[len]++, reversed = 0;
    for (unsigned i = 0; i < len; ++i, c >>= 1) reversed = (reversed << 1) | (c & 1);
    codes[s] = static_cast<uint16_t>(reversed);
  }
}

struct Code {
  uint8_t litLenLength[288];
  uint16_t litLenCode[288];
  uint8_t distLength[32];
  uint16_t distCode[32];
};

// Built by the compiler: at start-up it cost as much as converting a small
// picture.
constexpr Code makeFixedCode() {
  Code c{};
  for (unsigned s = 0; s < 288; ++s) c.litLenLength[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
  for (unsigned s = 0; s < 32; ++s) c.distLength[s] = 5;
  buildCodes(c.litLenLength, 288, c.litLenCode);
  buildCodes(c.distLength, 32, c.distCode);
  return c;
}
constexpr Code kFixedCode = makeFixedCode();

class BitWriter {
 public:
  explicit BitWriter(uint8_t *out) : begin_(out), out_(out) {}

  void put(uint32_t value, unsigned bits) {  // bits <= 32
    bits_ |= uint64_t{value} << count_;
    count_ += bits;
    if (count_ >= 32) {
      uint64_t word = bits_;
      if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
      std::memcpy(out_, &word, 8);  // the upper half is written again by the next store
      out_ += 4;
      bits_ >>= 32;
      count_ -= 32;
    }
  }
  // To the next byte boundary, every pending bit written out.
  void align() {
    while (count_ > 0) {
      *out_++ = static_cast<uint8_t>(bits_);
      bits_ >>= 8;
      count_ = count_ > 8 ? count_ - 8 : 0;
    }
    bits_ = 0;
  }
  void bytes(const uint8_t *data, size_t n) {  // aligned only
    std::memcpy(out_, data, n);
    out_ += n;
  }
  uint64_t bitPosition() const { return 8 * uint64_t(out_ - begin_) + count_; }
  size_t finish() {
    align();
    return static_cast<size_t>(out_ - begin_);
  }

 private:
  uint8_t *begin_, *out_;
  uint64_t bits_ = 0;
  unsigned count_ = 0;
};

// One block's symbols and what they add up to.
struct Block {
  uint32_t *symbols;
  size_t count = 0;
  uint32_t litLen[kLitLenSymbols] = {};
  uint32_t dist[kDistSymbols] = {};
};

// The code lengths of a dynamic block, run-length coded with symbols 16-18.
struct LengthRuns {
  uint8_t symbol[kLitLenSymbols + kDistSymbols];
  uint8_t extra[kLitLenSymbols + kDistSymbols];
  size_t count = 0;
  uint32_t frequency[kCodeLengthSymbols] = {};

  void add(uint8_t s, uint8_t e) {
    symbol[count] = s;
    extra[count++] = e;
    ++frequency[s];
  }
  void code(const uint8_t *lengths, size_t n) {
    for (size_t i = 0; i < n;) {
      const uint8_t v = lengths[i];
      size_t run = 1;
      while (i + run < n && lengths[i + run] == v) ++run;
      i += run;
      if (v == 0) {
        while (run >= 11) {
          const size_t r = std::min<size_t>(run, 138);
          add(18, static_cast<uint8_t>(r - 11));
          run -= r;
        }
        if (run >= 3) {
          add(17, static_cast<uint8_t>(run - 3));
          run = 0;
        }
      } else {
        add(v, 0);
        --run;
        while (run >= 3) {
          const size_t r = std::min<size_t>(run, 6);
          add(16, static_cast<uint8_t>(r - 3));
          run -= r;
        }
      }
      for (; run > 0; --run) add(v, 0);
    }
  }
};

constexpr unsigned kRunExtraBits[kCodeLengthSymbols] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 7};

// The bits the block's symbols take in `code`, the end of block included.
uint64_t dataBits(const Block &block, const uint8_t *litLenLength, const uint8_t *distLength) {
  uint64_t bits = 0;
  for (unsigned s = 0; s < kLitLenSymbols; ++s) {
    if (block.litLen[s] == 0) continue;
    bits += uint64_t{block.litLen[s]} * (litLenLength[s] + (s > kEndOfBlock ? kLengthExtra[s - 257] : 0));
  }
  for (unsigned s = 0; s < kDistSymbols; ++s) bits += uint64_t{block.dist[s]} * (distLength[s] + kDistExtra[s]);
  return bits;
}

void putSymbols(BitWriter &writer, const Block &block, const Code &c) {
  BitWriter w = writer;  // a copy the compiler keeps in registers: its stores cannot alias it
  uint32_t literal[256];  // code and length in one word
  for (unsigned s = 0; s < 256; ++s) literal[s] = c.litLenCode[s] | uint32_t{c.litLenLength[s]} << 24;
  for (size_t i = 0; i < block.count; ++i) {
    const uint32_t s = block.symbols[i];
    if ((s & kMatch) == 0) {
      w.put(literal[s] & 0xffffff, literal[s] >> 24);
      continue;
    }
    const unsigned length = ((s >> 16) & 0xff) + 3, dist = s & 0xffff;
    const unsigned ls = kTables.lengthSymbol[length - 3], ds = distSymbol(dist);
    w.put(c.litLenCode[257 + ls] | ((length - kLengthBase[ls]) << c.litLenLength[257 + ls]),
          c.litLenLength[257 + ls] + kLengthExtra[ls]);
    w.put(c.distCode[ds] | ((dist - kDistBase[ds]) << c.distLength[ds]), c.distLength[ds] + kDistExtra[ds]);
  }
  w.put(c.litLenCode[kEndOfBlock], c.litLenLength[kEndOfBlock]);
  writer = w;
}

void putStored(BitWriter &w, const uint8_t *data, size_t size, bool final) {
  do {
    const size_t n = std::min(size, kStoredMax);
    size -= n;
    w.put(final && size == 0 ? 1 : 0, 3);
    w.align();
    const uint8_t head[4] = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(~n),
                             static_cast<uint8_t>(~n >> 8)};
    w.bytes(head, 4);
    if (n != 0) w.bytes(data, n);
    data += n;
  } while (size > 0);
}

// Writes the block as whichever of a dynamic, the fixed or a stored block is
// the smallest; `data` is the input it stands for.
void putBlock(BitWriter &w, Block &block, const uint8_t *data, size_t size, bool final) {
  block.litLen[kEndOfBlock] = 1;
  Code dynamic;
  buildLengths(block.litLen, kLitLenSymbols, 15, dynamic.litLenLength);
  buildLengths(block.dist, kDistSymbols, 15, dynamic.distLength);
  unsigned litLenCount = kLitLenSymbols, distCount = kDistSymbols;
  while (litLenCount > 257 && dynamic.litLenLength[litLenCount - 1] == 0) --litLenCount;
  while (distCount > 1 && dynamic.distLength[distCount - 1] == 0) --distCount;
  uint8_t lengths[kLitLenSymbols + kDistSymbols];
  std::copy(dynamic.litLenLength, dynamic.litLenLength + litLenCount, lengths);
  std::copy(dynamic.distLength, dynamic.distLength + distCount, lengths + litLenCount);
  LengthRuns runs;
  runs.code(lengths, litLenCount + distCount);
  uint8_t runLength[kCodeLengthSymbols];
  uint16_t runCode[kCodeLengthSymbols] = {};
  buildLengths(runs.frequency, kCodeLengthSymbols, 7, runLength);
  buildCodes(runLength, kCodeLengthSymbols, runCode);
  unsigned orderCount = kCodeLengthSymbols;
  while (orderCount > 4 && runLength[kCodeLengthOrder[orderCount - 1]] == 0) --orderCount;

  uint64_t dynamicBits = 3 + 14 + 3 * orderCount + dataBits(block, dynamic.litLenLength, dynamic.distLength);
  for (unsigned s = 0; s < kCodeLengthSymbols; ++s)
    dynamicBits += uint64_t{runs.frequency[s]} * (runLength[s] + kRunExtraBits[s]);
  const uint64_t fixedBits = 3 + dataBits(block, kFixedCode.litLenLength, kFixedCode.distLength);
  const uint64_t storedBits = (size / kStoredMax + 1) * (3 + 7 + 32) + 8 * uint64_t{size};

  if (storedBits < dynamicBits && storedBits < fixedBits) {
    putStored(w, data, size, final);
  } else if (fixedBits <= dynamicBits) {
    w.put(final ? 3 : 2, 3);  // final bit, then type 1 (fixed)
    putSymbols(w, block, kFixedCode);
  } else {
    buildCodes(dynamic.litLenLength, kLitLenSymbols, dynamic.litLenCode);
    buildCodes(dynamic.distLength, kDistSymbols, dynamic.distCode);
    w.put(final ? 5 : 4, 3);  // final bit, then type 2 (dynamic)
    w.put(litLenCount - 257, 5);
    w.put(distCount - 1, 5);
    w.put(orderCount - 4, 4);
    for (unsigned i = 0; i < orderCount; ++i) w.put(runLength[kCodeLengthOrder[i]], 3);
    for (size_t i = 0; i < runs.count; ++i) {
      const uint8_t s = runs.symbol[i];
      w.put(runCode[s], runLength[s]);
      if (kRunExtraBits[s] != 0) w.put(runs.extra[i], kRunExtraBits[s]);
    }
    putSymbols(w, block, dynamic);
  }
  block = Block{block.symbols};
}

// Each thread's symbol buffer, made once.
uint32_t *symbolBuffer() {
  static thread_local std::unique_ptr<uint32_t[]> buffer = std::make_unique_for_overwrite<uint32_t[]>(kBlockSymbols);
  return buffer.get();
}

}  // namespace

size_t rowDeflateBound(size_t size) {
  // At worst stored blocks: every block but the last holds a block's worth
  // of symbols, each at least a byte, and is stored in at most two parts;
  // then the empty one that ends a band, and a word for the bit writer's
  // whole-word stores.
  return size + 5 * (2 * (size / kStoredMax) + 2) + 5 + 16;
}

size_t deflateRows(const uint8_t *in, size_t size, size_t stride, bool last, uint8_t *out) {
  BitWriter w(out);
  Block block{symbolBuffer()};
  if (stride == 0) stride = size;
  // A row up is asked only within the window; one byte back stands in.
  const size_t up = stride <= kWindow ? stride : 1;
  size_t p = 0, blockStart = 0, rowStart = 0, lastDist = 1;
  while (p < size) {
    // Literals, as in noise: one word compare per distance says that none of
    // them starts a match, until a row starts or a block fills.
    if (p >= up && p < rowStart && p + 8 <= size) {
      const size_t end = std::min({rowStart, size - 8, p + (kBlockSymbols - 1 - block.count)});
      while (p < end) {
        const uint32_t here = load32(in + p);
        if (here == load32(in + p - 1) || here == load32(in + p - lastDist) || here == load32(in + p - up)) break;
        block.symbols[block.count++] = in[p];
        ++block.litLen[in[p]];
        ++p;
      }
      if (p >= size) break;
    }
    const size_t most = std::min(kMaxMatch, size - p);
    size_t bestLength = 0, bestDist = 0;
    auto consider = [&](size_t dist) {
      if (dist == 0 || dist > p || dist > kWindow) return;
      const size_t length = matchLength(in + p, in + p - dist, most);
      // Of two as long, the nearer costs fewer extra bits: a white run at
      // distance 1 rather than a row up.
      if (length > bestLength || (length == bestLength && dist < bestDist)) {
        bestLength = length;
        bestDist = dist;
      }
    };
    consider(1);
    if (bestLength < most) {
      if (lastDist != 1) consider(lastDist);
      if (bestLength < most && lastDist != stride) consider(stride);
    }
    if (p >= rowStart) {
      if (p == rowStart)
        for (size_t k = 2; k <= kRowsBack && bestLength < most; ++k)
          if (k * stride != lastDist) consider(k * stride);
      rowStart += stride * ((p - rowStart) / stride + 1);
    }
    if (bestLength >= kMinMatch) {
      block.symbols[block.count++] = kMatch | static_cast<uint32_t>((bestLength - 3) << 16) | static_cast<uint32_t>(bestDist);
      ++block.litLen[257 + kTables.lengthSymbol[bestLength - 3]];
      ++block.dist[distSymbol(static_cast<unsigned>(bestDist))];
      p += bestLength;
      lastDist = bestDist;
    } else {
      block.symbols[block.count++] = in[p];
      ++block.litLen[in[p]];
      ++p;
    }
    if (block.count == kBlockSymbols && p < size) {
      putBlock(w, block, in + blockStart, p - blockStart, false);
      blockStart = p;
    }
  }
  if (last) {
    putBlock(w, block, in + blockStart, size - blockStart, true);
    return w.finish();
  }
  if (block.count != 0) putBlock(w, block, in + blockStart, size - blockStart, false);
  putStored(w, nullptr, 0, false);
  return w.finish();
}

}  // namespace duvoz::tool
