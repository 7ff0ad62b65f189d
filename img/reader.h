// Shared pieces of the IMG reader: the input buffer, the byte fetch, the
// line buffer layout and the line delivery.
#pragma once

#include "fileio/char_file.h"
#include "frame/img_proc.h"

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

// Short runs are the common case, so both helpers work eight bytes at a
// time and finish with one overlapping word instead of a byte loop. They
// never touch a byte outside dst[0, n).

// dst[i] = ~src[i].
inline void copyComplemented(uint8_t *dst, const uint8_t *src, uint32_t n) {
  if (n < 8) {
    for (uint32_t i = 0; i < n; ++i) dst[i] = static_cast<uint8_t>(~src[i]);
    return;
  }
  uint64_t w;
  for (uint32_t i = 0; i + 8 <= n; i += 8) {
    std::memcpy(&w, src + i, 8);
    w = ~w;
    std::memcpy(dst + i, &w, 8);
  }
  std::memcpy(&w, src + n - 8, 8);
  w = ~w;
  std::memcpy(dst + n - 8, &w, 8);
}

// dst[i] = v.
inline void fillBytes(uint8_t *dst, uint8_t v, uint32_t n) {
  if (n < 8) {
    for (uint32_t i = 0; i < n; ++i) dst[i] = v;
    return;
  }
  const uint64_t w = 0x0101010101010101ull * v;
  for (uint32_t i = 0; i + 8 <= n; i += 8) std::memcpy(dst + i, &w, 8);
  std::memcpy(dst + n - 8, &w, 8);
}

// The fetch state held in registers by the decoders' inner loops; store()
// writes it back before anything else may look at the record.
class ByteSource {
 public:
  ByteSource(VwCharFile *h, ImgProc *p) : h_(h), p_(p) { load(); }

  uint8_t get() {
    if (--left_ >= 0) [[likely]]
      return *rp_++;
    return refill();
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
    readComplementedSlow(dst, n, keep);
  }
  // Fetches and drops n bytes.
  void skip(uint32_t n);

  void store() {
    p_->readPtr = rp_;
    p_->bytesLeft = left_;
  }
  void load() {
    rp_ = p_->readPtr;
    left_ = p_->bytesLeft;
  }

 private:
  void readComplementedSlow(uint8_t *dst, uint32_t n, uint32_t keep);
  uint8_t refill() {
    store();
    uint8_t b = ImgFilBuf(h_, p_);
    load();
    return b;
  }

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
// Decodes the four plane lines of one four-plane line into lineBuf.
void decodePlanarLine(ByteSource &src, ImgProc *p, RepeatCodes repeats);

}  // namespace duvoz
