// SPDX-License-Identifier: MIT
// The first words of a GEM IMG file as they stand in the file, for what the
// module does not pass on: the plane count (the module reports 1 and decides
// its kind from it), the version, the pixel size and the header length.
#pragma once

#include "duvoz_oza.h"

#include <cstdint>
#include <optional>
#include <string>

namespace duvoz::host {

struct RawImgHeader {
  uint16_t version = 0;
  uint16_t headerLength = 0;    // in 16-bit words
  uint16_t planes = 0;
  uint16_t patternLength = 0;
  uint16_t pixelWidthUm = 0;    // micrometres
  uint16_t pixelHeightUm = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  std::optional<uint16_t> word8;   // present when the header has 9 or more words
  std::string tag;                 // "XIMG" and the like at byte 16 of a long header
  std::optional<uint16_t> word10;  // present when the header has 11 or more words
  uint64_t fileSize = 0;

  // Where the scan-line data begins: byte 2 x headerLength for a header
  // longer than 9 words, 18 for 9 words, 16 for a shorter one.
  uint64_t dataOffset() const;
};

// Shortest file that holds the eight words every IMG header has.
inline constexpr uint64_t kMinImgFileSize = 16;
// The bytes the parser looks at: words 0 to 10 (the tag and the colour model
// of the long headers among them).
inline constexpr uint64_t kImgHeaderBytes = 22;

// Whether the words look like the format's at all: version 1 to 3 (1 in most
// files, 2 and 3 seen in XIMG and TIMG files), a header of 8 to 779 words (the
// longest, an 8-plane XIMG palette, is 11 + 3 x 256) and 1 to 32 planes.
// A text file or a PNG is far outside; the same ranges identify the format in
// other decoders. Every host asks this before anything else.
bool isGemImg(const RawImgHeader &header);

// Reads the header of the file at `path`. Throws HostError: the system's
// reason when the file cannot be read, "not a GEM IMG file (...)" when it is
// too short to hold a header.
RawImgHeader readRawImgHeader(const std::string &path);
// The same from a file openBlockFile() opened, read through a reader of its
// own: the header of exactly the file that is decoded.
RawImgHeader readRawImgHeader(const VwBlockFile *opened);
// The same from bytes already in memory (the file's first bytes, and its size).
RawImgHeader parseRawImgHeader(const uint8_t *bytes, uint64_t available, uint64_t fileSize);

}  // namespace duvoz::host
