// SPDX-License-Identifier: MIT
// Builds GEM IMG files in memory: big-endian header words, then codes.
//
//   auto file = imgFile(ImgHeader{.planes = 1, .width = 16, .height = 2},
//                       ImgCodes().repeat(2).bits({0x0F, 0xF0}));
//   auto raw = imgWords({1, 8, 1, 2, 85, 85, 16, 2}, {0x80, 0x02, 0x0F, 0xF0});
//
// Codes stand for the image's own bits; the filter hands lines out complemented.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

namespace duvoz::testhost {

struct ImgHeader {
  uint16_t version = 1;
  uint16_t headerLength = 8;   // words
  uint16_t planes = 1;
  uint16_t patternLength = 2;
  uint16_t pixelWidth = 85;    // micrometres
  uint16_t pixelHeight = 85;
  uint16_t width = 0;          // pixels
  uint16_t height = 0;         // lines
  std::optional<uint16_t> word8{};   // written when set: use with headerLength 9
  std::vector<uint16_t> moreWords{}; // written after word 8 (or after word 7 when word8 is unset)
};

// The scan-line codes, in the order they are added.
class ImgCodes {
 public:
  ImgCodes &repeat(uint8_t times);                             // 00 00 FF times (only at the start of a line)
  ImgCodes &solid(bool setBits, uint8_t count);                // count 1..127 bytes of 0xFF (set) or 0x00
  ImgCodes &bits(std::initializer_list<uint8_t> bytes);        // 80 n bytes...
  ImgCodes &bits(const std::vector<uint8_t> &bytes);
  ImgCodes &pattern(std::initializer_list<uint8_t> pattern, uint8_t count);  // 00 count pattern...
  ImgCodes &raw(std::initializer_list<uint8_t> bytes);         // anything else, as is
  const std::vector<uint8_t> &bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

std::vector<uint8_t> imgHeaderBytes(const ImgHeader &header);
std::vector<uint8_t> imgFile(const ImgHeader &header, const ImgCodes &codes);
std::vector<uint8_t> imgFile(const ImgHeader &header, const std::vector<uint8_t> &codes);
std::vector<uint8_t> imgWords(std::initializer_list<uint16_t> words, std::initializer_list<uint8_t> codes = {});

}  // namespace duvoz::testhost
