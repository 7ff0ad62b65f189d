// Shared pieces of the IMG reader: the input buffer, the byte fetch, the
// line buffer layout and the line delivery.
#pragma once

#include "fileio/char_file.h"
#include "frame/img_proc.h"
#include "img/layout.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace duvoz {

// Room after the line buffer's end. The longest bit string (1020 output
// bytes on the four-plane path) and the longest solid run then land in the
// allocation whatever the write position inside the line, so those codes
// need no clipping; the slack bytes are never part of a line.
inline constexpr uint32_t kLineSlack = 1024;

// Lowest value of bytesLeft: fetches this far past the end stop counting.
inline constexpr int32_t kBytesLeftFloor = -32768;

// Reads the next block into the input buffer and returns its first byte, or
// 0xFF once the data has ended. Called when bytesLeft has gone below 0.
uint8_t ImgFilBuf(VwCharFile *h, ImgProc *p);

// The one block load: seeks the block file to the multiple of 4096 at or
// below `position`, reads 4096 bytes, and sets the fetch state so that the
// next fetch takes the byte at `position` (past a short block's end: 0xFF).
// Returns the bytes delivered; below 1, nothing is buffered.
int16_t loadBlock(VwCharFile *h, ImgProc *p, uint32_t position);

// Chunky layouts: the pixels a coded line is padded to (1, 8 or 16), the
// one whose line length the first 16 lines' codes end exactly on most often. Leaves the
// input at the data start.
uint32_t chooseChunkyPadding(VwCharFile *h, ImgProc *p, Layout layout);

// File offset of the next byte to be fetched.
inline uint32_t readingPosition(const ImgProc *p) {
  return p->nextBlockPos - kInputBlock + static_cast<uint32_t>(p->bufCount - p->bytesLeft);
}

inline uint8_t GetByte(VwCharFile *h, ImgProc *p) {
  if (--p->bytesLeft >= 0) return *p->readPtr++;
  return ImgFilBuf(h, p);
}

uint16_t GetInt(VwCharFile *h, ImgProc *p);

// Fetches and drops n bytes.
void skipBytes(VwCharFile *h, ImgProc *p, uint32_t n);

// Short runs are the common case, so these helpers move whole words: two
// overlapping words cover any length from 2 to 16, and longer runs take
// eight bytes a step with one overlapping word at the end. None of them
// touches a byte outside dst[0, n).

template <typename Word>
inline Word loadWord(const uint8_t *p) {
  Word w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

template <typename Word>
inline void storeWord(uint8_t *p, Word w) {
  std::memcpy(p, &w, sizeof w);
}

// dst[i] = ~src[i].
inline void copyComplemented(uint8_t *dst, const uint8_t *src, uint32_t n) {
  if (n >= 8) {
    for (uint32_t i = 0; i + 8 < n; i += 8) storeWord<uint64_t>(dst + i, ~loadWord<uint64_t>(src + i));
    storeWord<uint64_t>(dst + n - 8, ~loadWord<uint64_t>(src + n - 8));
  } else if (n >= 4) {
    const uint32_t head = ~loadWord<uint32_t>(src), tail = ~loadWord<uint32_t>(src + n - 4);
    storeWord(dst, head);
    storeWord(dst + n - 4, tail);
  } else if (n >= 2) {
    const auto head = static_cast<uint16_t>(~loadWord<uint16_t>(src));
    const auto tail = static_cast<uint16_t>(~loadWord<uint16_t>(src + n - 2));
    storeWord(dst, head);
    storeWord(dst + n - 2, tail);
  } else if (n == 1) {
    dst[0] = static_cast<uint8_t>(~src[0]);
  }
}

// dst[i] = v.
inline void fillBytes(uint8_t *dst, uint8_t v, uint32_t n) {
  const uint64_t w = 0x0101010101010101ull * v;
  if (n >= 8) {
    for (uint32_t i = 0; i + 8 < n; i += 8) storeWord(dst + i, w);
    storeWord(dst + n - 8, w);
  } else if (n >= 4) {
    storeWord(dst, static_cast<uint32_t>(w));
    storeWord(dst + n - 4, static_cast<uint32_t>(w));
  } else if (n >= 2) {
    storeWord(dst, static_cast<uint16_t>(w));
    storeWord(dst + n - 2, static_cast<uint16_t>(w));
  } else if (n == 1) {
    dst[0] = v;
  }
}

// The first `length` (1 to 7) bytes of w, repeated over all eight.
inline uint64_t patternWord(uint64_t w, uint32_t length) {
  switch (length) {
    case 1: return (w & 0xFF) * 0x0101010101010101ull;
    case 2: return (w & 0xFFFF) * 0x0001000100010001ull;
    case 3: w &= 0xFFFFFF; return w | w << 24 | w << 48;
    case 4: w &= 0xFFFFFFFF; return w | w << 32;
    case 5: w &= 0xFFFFFFFFFFull; return w | w << 40;
    case 6: w &= 0xFFFFFFFFFFFFull; return w | w << 48;
    default: w &= 0xFFFFFFFFFFFFFFull; return w | w << 56;
  }
}

// Bytes from one store of a pattern word to the next: whole patterns only.
inline constexpr uint8_t kPatternStep[8] = {0, 8, 8, 6, 8, 5, 6, 7};

// Extends the pattern in p[0, length) periodically over p[0, total).
// Reads (never writes) up to 8 bytes from p on, which the slack after every
// row and line keeps inside the allocation.
inline void repeatPattern(uint8_t *p, uint32_t length, uint32_t total) {
  if (total <= length || length == 0) return;
  if (length == 1) return fillBytes(p + 1, p[0], total - 1);
  uint32_t i = length;
  if (length >= 8) {
    // Copy whole words from one pattern back; the last one overlaps.
    for (; i + 8 <= total; i += 8) storeWord(p + i, loadWord<uint64_t>(p + i - length));
    if (i == total) return;
    if (total >= length + 8) {
      storeWord(p + total - 8, loadWord<uint64_t>(p + total - 8 - length));
    } else {
      for (; i < total; ++i) p[i] = p[i - length];
    }
    return;
  }
  // Shorter patterns: build eight bytes of the pattern in a register, and
  // store them at every whole number of patterns that fits in a word.
  static_assert(std::endian::native == std::endian::little, "word layout");
  uint64_t w = patternWord(loadWord<uint64_t>(p), length);
  const uint32_t step = kPatternStep[length];
  for (; i + 8 <= total; i += step) storeWord(p + i, w);
  // Fewer than eight bytes remain, and i is a whole number of patterns in.
  uint8_t *d = p + i;
  const uint32_t rest = total - i;
  if (rest & 4) {
    storeWord(d, static_cast<uint32_t>(w));
    d += 4;
    w >>= 32;
  }
  if (rest & 2) {
    storeWord(d, static_cast<uint16_t>(w));
    d += 2;
    w >>= 16;
  }
  if (rest & 1) *d = static_cast<uint8_t>(w);
}

// A refill's result: the fetched byte and the fetch state after it.
struct Refilled {
  const uint8_t *readPtr;
  int32_t bytesLeft;
  uint8_t byte;
};

// Stores the fetch state, refills through ImgFilBuf and hands the state
// back by value, so that a caller's copy of it never has to live in memory.
Refilled refillInput(VwCharFile *h, ImgProc *p, const uint8_t *readPtr, int32_t bytesLeft);

// The fetch state held in registers by the decoders' inner loops: a
// decoder works on a local copy (nothing takes its address, so stores into
// the line cannot be taken to change it) and store() writes it back before
// anything else may look at the record.
class ByteSource {
 public:
  ByteSource(VwCharFile *h, ImgProc *p) : h_(h), p_(p) { load(); }

  uint8_t get() {
    if (--left_ >= 0) [[likely]]
      return *rp_++;
    const Refilled r = refillInput(h_, p_, rp_, left_);
    rp_ = r.readPtr;
    left_ = r.bytesLeft;
    return r.byte;
  }

  // Bytes that can be taken straight from the buffer.
  uint32_t available() const { return left_ > 0 ? static_cast<uint32_t>(left_) : 0; }
  const uint8_t *data() const { return rp_; }
  void advance(uint32_t n) {
    rp_ += n;
    left_ -= static_cast<int32_t>(n);
  }

  // Fetches n bytes; the first `keep` of them go complemented to dst.
  void readComplemented(uint8_t *dst, uint32_t n, uint32_t keep) {
    if (n <= available() && n <= keep) [[likely]] {
      copyComplemented(dst, rp_, n);
      advance(n);
      return;
    }
    *this = readComplementedSlowly(*this, dst, n, keep);
  }
  // Fetches and drops n bytes.
  void skip(uint32_t n) { *this = skipSlowly(*this, n); }

  void store() {
    p_->readPtr = rp_;
    p_->bytesLeft = left_;
  }
  void load() {
    rp_ = p_->readPtr;
    left_ = p_->bytesLeft;
  }

 private:
  // The slow paths take and give back the state by value, for the reason
  // given above.
  static ByteSource readComplementedSlowly(ByteSource s, uint8_t *dst, uint32_t n, uint32_t keep);
  static ByteSource skipSlowly(ByteSource s, uint32_t n);

  VwCharFile *h_;
  ImgProc *p_;
  const uint8_t *rp_;
  int32_t left_;
};

// What the line decoders do with a scan-line run's count.
enum class RepeatCodes { Apply, Ignore };

// Sends lineBuf to the host, as often as repeatCount says, each copy with
// its break. Returns true when decoding goes on with the next line, false
// when the call ends (the image is complete or the host asked to stop).
bool deliverLine(ImgProc *p);

// Decodes one line of the byte kinds (mono, 8-bit, 24-bit) into lineBuf.
void decodeByteLine(ByteSource &src, ImgProc *p, RepeatCodes repeats);
// Decodes the 2 to 4 plane lines of one line into 4-bit pixels in lineBuf.
void decodePlanarLine(ByteSource &src, ImgProc *p, RepeatCodes repeats);
// Decodes the 5 to 8 plane lines of one line into R, G, B pixels in lineBuf.
void decodePlanarRgbLine(ByteSource &src, ImgProc *p, RepeatCodes repeats);
// The stream layout's reader: decodes and delivers lines as VwStreamRead
// does, its codes running across lines (img/decode_stream.cpp).
void readStream(VwCharFile *h, ImgProc *p);
// Whether the stream's live state stands exactly at the record's line, so
// that a seek to it needs no rewind.
bool streamStateAt(const ImgProc *p);
// Back to the data start's state; the next read decodes up to curLine silently.
void rewindStream(ImgProc *p);
// Decodes one chunky coded line into R, G, B pixels in lineBuf.
void decodeChunkyLine(ByteSource &src, ImgProc *p, RepeatCodes repeats);

}  // namespace duvoz
