// SPDX-License-Identifier: MIT
// The byte fetch of the IMG reader: the 4096-byte input buffer, the block
// loads, and the fetch state the decoders hold in registers.
#pragma once

#include "fileio/char_file.h"
#include "frame/img_proc.h"
#include "img/word_ops.h"

#include <cstdint>

namespace duvoz {

// Lowest value of bytesLeft: fetches this far past the end stop counting.
inline constexpr int32_t kBytesLeftFloor = -32768;

// Reads the next block into the input buffer and returns its first byte, or
// 0xFF once the data has ended. Called when bytesLeft has gone below 0.
uint8_t refillBuffer(VwCharFile *h, ImgProc *p);

// The one block load: seeks the block file to the multiple of 4096 at or
// below `position`, reads 4096 bytes, and sets the fetch state so that the
// next fetch takes the byte at `position` (past a short block's end: 0xFF).
// Returns the bytes delivered; below 1, nothing is buffered.
int16_t loadBlock(VwCharFile *h, ImgProc *p, uint32_t position);

// Nothing buffered is left (`left`: the fetch count, bytesLeft or a copy
// of it) and the last block was short or empty: every further fetch yields
// 0xFF and only lowers the count towards its floor.
inline bool dataEnded(const ImgProc *p, int32_t left) {
  return left <= 0 && p->bufCount < static_cast<int16_t>(kInputBlock);
}

// File offset of the next byte to be fetched.
inline uint32_t readingPosition(const ImgProc *p) {
  return p->nextBlockPos - kInputBlock + static_cast<uint32_t>(p->bufCount - p->bytesLeft);
}

// The next byte of the file, 0xFF once the data has ended: in line wherever
// a reader takes a byte, so that the refill is the only call.
inline uint8_t fetchByte(VwCharFile *h, ImgProc *p) {
  if (--p->bytesLeft >= 0) return *p->readPtr++;
  return refillBuffer(h, p);
}

// A big-endian 16-bit word from two fetches.
uint16_t fetchWord(VwCharFile *h, ImgProc *p);

// Fetches and drops n bytes.
void skipBytes(VwCharFile *h, ImgProc *p, uint32_t n);

// A refill's result: the fetched byte and the fetch state after it.
struct Refilled {
  const uint8_t *readPtr;
  int32_t bytesLeft;
  uint8_t byte;
};

// Stores the fetch state, refills through refillBuffer and hands the state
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

}  // namespace duvoz
