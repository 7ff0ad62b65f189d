#include "encode/img_encoder.h"

#include "encode/file_lines.h"
#include "encode/line_coder.h"

#include <new>
#include <span>
#include <string>

namespace duvoz::encode {
namespace {

// Pixel size in micrometres, which the module ignores; the usual GEM screen value.
constexpr uint16_t kPixelMicrons = 372;
constexpr uint32_t kMaxRepeat = 255;

void putWord(std::vector<uint8_t> &out, uint32_t word) {
  out.push_back(static_cast<uint8_t>(word >> 8));
  out.push_back(static_cast<uint8_t>(word));
}

// Mono and four-plane files have the 8-word header; the 8- and 24-bit kinds
// need the 9th word, whose lowest bit tells them apart.
void putHeader(std::vector<uint8_t> &out, const Image &image, ImgKind kind, uint32_t patternLength) {
  const bool extended = kind == ImgKind::Palette8 || kind == ImgKind::Rgb24;
  const uint32_t planes = kind == ImgKind::Mono ? 1 : kind == ImgKind::Planar16 ? 4 : kind == ImgKind::Palette8 ? 8 : 24;
  putWord(out, 1);  // version
  putWord(out, extended ? 9 : 8);
  putWord(out, planes);
  putWord(out, patternLength);
  putWord(out, kPixelMicrons);
  putWord(out, kPixelMicrons);
  putWord(out, image.width());
  putWord(out, image.height());
  if (extended) putWord(out, kind == ImgKind::Palette8 ? 1 : 0);
}

// copies equal lines whose codes are `codes`: in groups of up to 255 behind a
// scan-line run wherever that is shorter than writing the codes again.
void putRepeated(std::vector<uint8_t> &out, const std::vector<uint8_t> &codes, uint32_t copies) {
  const size_t size = codes.size();
  while (copies > 0) {
    const uint32_t group = std::min(copies, kMaxRepeat);
    if (group >= 2 && 4 + size < group * size) {
      out.insert(out.end(), {0x00, 0x00, 0xFF, static_cast<uint8_t>(group)});
      out.insert(out.end(), codes.begin(), codes.end());
    } else {
      for (uint32_t k = 0; k < group; ++k) out.insert(out.end(), codes.begin(), codes.end());
    }
    copies -= group;
  }
}

std::vector<uint8_t> encodeAs(const Image &image, ImgKind kind, uint32_t patternLength, uint8_t blackIndex) {
  std::vector<uint8_t> out;
  putHeader(out, image, kind, patternLength);
  const LineShape shape = lineShape(kind, image.width());
  LineCoder coder(patternLength);
  std::vector<uint8_t> line, following, codes;
  fileLine(image, 0, kind, blackIndex, line);
  for (uint32_t y = 0; y < image.height();) {
    uint32_t copies = 1;
    while (y + copies < image.height()) {
      fileLine(image, y + copies, kind, blackIndex, following);
      if (following != line) break;
      ++copies;
    }
    codes.clear();
    for (uint32_t plane = 0; plane < shape.planes; ++plane)
      coder.encode(std::span(line).subspan(size_t{plane} * shape.planeBytes, shape.planeBytes), shape.lastMask, codes);
    putRepeated(out, codes, copies);
    y += copies;
    line.swap(following);
  }
  return out;
}

std::vector<uint32_t> patternLengthsToTry(ImgKind kind) {
  switch (kind) {
    case ImgKind::Mono:
    case ImgKind::Planar16: return {1, 2};
    case ImgKind::Palette8: return {1, 2, 4};
    case ImgKind::Rgb24: return {3, 1, 6};
  }
  return {1};
}

}  // namespace

Result<std::vector<uint8_t>> encodeImg(const Image &image, const EncodeOptions &options) {
  if (options.patternLength && *options.patternLength > kMaxPatternLength)
    return fail("the pattern length is " + std::to_string(*options.patternLength) + "; it must lie between 0 and " +
                std::to_string(kMaxPatternLength));
  Result<ImgKind> kind = chooseKind(image, options.kind);
  if (!kind) return fail(kind.error());

  const std::vector<uint32_t> lengths =
      options.patternLength ? std::vector<uint32_t>{*options.patternLength} : patternLengthsToTry(*kind);
  // Either black of the four-plane palette may give the shorter file.
  const std::vector<uint8_t> blacks = *kind == ImgKind::Planar16 ? std::vector<uint8_t>{0, 7} : std::vector<uint8_t>{0};
  try {
    std::vector<uint8_t> best;
    for (uint32_t length : lengths) {
      for (uint8_t black : blacks) {
        std::vector<uint8_t> candidate = encodeAs(image, *kind, length, black);
        if (best.empty() || candidate.size() < best.size()) best.swap(candidate);
      }
    }
    return best;
  } catch (const std::bad_alloc &) {
    return fail("not enough memory to encode the image");
  }
}

}  // namespace duvoz::encode
