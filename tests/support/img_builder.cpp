// SPDX-License-Identifier: MIT
#include "tests/support/img_builder.h"

namespace duvoz::testhost {

namespace {

// High byte first: a width of 1024 (0x0400) becomes 04 00.
void putWord(std::vector<uint8_t> &out, uint16_t w) {
  out.push_back(static_cast<uint8_t>(w >> 8));
  out.push_back(static_cast<uint8_t>(w & 0xFF));
}

}  // namespace

ImgCodes &ImgCodes::repeat(uint8_t times) { return raw({0x00, 0x00, 0xFF, times}); }

// The top bit picks the value and the low seven bits hold the count: solid(true, 2) gives 82,
// solid(false, 2) gives 02. A count of 0 or 128 would leave 80 or 00, the bytes that open bits()
// and pattern().
ImgCodes &ImgCodes::solid(bool setBits, uint8_t count) {
  bytes_.push_back(static_cast<uint8_t>((setBits ? 0x80 : 0x00) | (count & 0x7F)));
  return *this;
}

ImgCodes &ImgCodes::bits(std::initializer_list<uint8_t> bytes) { return bits(std::vector<uint8_t>(bytes)); }

// The length takes one byte, so a call can hold at most 255 bytes: 300 would be announced as 44.
ImgCodes &ImgCodes::bits(const std::vector<uint8_t> &bytes) {
  bytes_.push_back(0x80);
  bytes_.push_back(static_cast<uint8_t>(bytes.size()));
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}

// The code does not carry the pattern's length, so the bytes given must number the header's
// patternLength. With 2 bytes and a count of 255 it stands for 510 bytes.
ImgCodes &ImgCodes::pattern(std::initializer_list<uint8_t> pattern, uint8_t count) {
  bytes_.push_back(0x00);
  bytes_.push_back(count);
  bytes_.insert(bytes_.end(), pattern.begin(), pattern.end());
  return *this;
}

ImgCodes &ImgCodes::raw(std::initializer_list<uint8_t> bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}

// headerLength is written as given, not worked out: word8 plus three moreWords needs 12.
std::vector<uint8_t> imgHeaderBytes(const ImgHeader &h) {
  std::vector<uint8_t> out;
  for (uint16_t w : {h.version, h.headerLength, h.planes, h.patternLength, h.pixelWidth, h.pixelHeight,
                     h.width, h.height})
    putWord(out, w);
  if (h.word8) putWord(out, *h.word8);
  for (uint16_t w : h.moreWords) putWord(out, w);
  return out;
}

std::vector<uint8_t> imgFile(const ImgHeader &header, const ImgCodes &codes) {
  return imgFile(header, codes.bytes());
}

std::vector<uint8_t> imgFile(const ImgHeader &header, const std::vector<uint8_t> &codes) {
  std::vector<uint8_t> out = imgHeaderBytes(header);
  out.insert(out.end(), codes.begin(), codes.end());
  return out;
}

std::vector<uint8_t> imgWords(std::initializer_list<uint16_t> words, std::initializer_list<uint8_t> codes) {
  std::vector<uint8_t> out;
  for (uint16_t w : words) putWord(out, w);
  out.insert(out.end(), codes.begin(), codes.end());
  return out;
}

}  // namespace duvoz::testhost
