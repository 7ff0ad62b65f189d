// SPDX-License-Identifier: MIT
#include "encode/img_encoder.h"

#include "encode/file_lines.h"
#include "encode/line_coder.h"

#include <new>
#include <optional>
#include <span>
#include <string>

namespace duvoz::encode {
namespace {

constexpr uint32_t kMaxRepeat = 255;

void putWord(std::vector<uint8_t> &out, uint32_t word) {
  out.push_back(static_cast<uint8_t>(word >> 8));
  out.push_back(static_cast<uint8_t>(word));
}

// The kind's header words; then an XIMG header's colour model (0, RGB) and
// the image's colours in 0-1000 where the file has its own, a TIMG header's
// 5 bits a component.
void putHeader(std::vector<uint8_t> &out, const Image &image, ImgKind kind, uint32_t patternLength,
               const OwnPalette *palette, const EncodeOptions &options) {
  const format::HeaderWords h = headerWordsOf(kind);
  const format::HeaderTag tag = format::headerTag(h);
  putWord(out, h.version);
  putWord(out, h.headerLength);
  putWord(out, h.planes);
  putWord(out, patternLength);
  putWord(out, options.pixelWidthUm);
  putWord(out, options.pixelHeightUm);
  putWord(out, image.width());
  putWord(out, image.height());
  if (h.headerLength == 9) putWord(out, h.word8);
  if (tag == format::HeaderTag::Ximg || tag == format::HeaderTag::Timg) out.insert(out.end(), h.tag, h.tag + 4);
  if (tag == format::HeaderTag::Ximg) putWord(out, h.word10);
  const uint32_t entries = format::holdsXimgPalette(h) ? 1u << h.planes : 0;
  for (uint32_t v = 0; v < entries; ++v) {
    const Rgb c = v < palette->colours().size() ? palette->colours()[v] : Rgb{};
    for (uint8_t component : {c.r, c.g, c.b}) putWord(out, toThousandths(component));
  }
  if (tag == format::HeaderTag::Timg)
    for (uint32_t word : {3u, 5u, 5u, 5u}) putWord(out, word);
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

std::vector<uint8_t> encodeAs(const Image &image, ImgKind kind, uint32_t patternLength, const LineValues &values,
                              const EncodeOptions &options) {
  std::vector<uint8_t> out;
  putHeader(out, image, kind, patternLength, values.palette, options);
  const format::ImgLayout layout = layoutOf(kind);
  const LineShape shape = lineShape(layout, image.width());
  const bool stream = layout.reading == format::Reading::OneStream;
  // Keeps of the line above are counted in bytes: a file whose counts stand
  // for more has none.
  const bool keeps = stream && layout.countScale == 1;
  LineCoder coder(patternLength, layout.countScale);
  std::vector<uint8_t> line, following, above, codes;
  fileLine(image, 0, layout, values, line);
  for (uint32_t y = 0; y < image.height();) {
    uint32_t copies = 1;
    while (y + copies < image.height()) {
      fileLine(image, y + copies, layout, values, following);
      if (following != line) break;
      ++copies;
    }
    codes.clear();
    if (stream) {
      // One stream: the codes may run across the plane lines and keep bytes
      // of the line above (none above the first line).
      coder.encode(line, shape.lastMask, codes, above);
      if (keeps) above = line;
    } else {
      for (uint32_t plane = 0; plane < shape.planes; ++plane)
        coder.encode(std::span(line).subspan(size_t{plane} * shape.planeBytes, shape.planeBytes), shape.lastMask,
                     codes);
    }
    putRepeated(out, codes, copies);
    y += copies;
    line.swap(following);
  }
  return out;
}

// Patterns as long as a pixel, or a few pixels, where pixels are bytes.
std::vector<uint32_t> patternLengthsToTry(const format::ImgLayout &layout) {
  using format::Layout;
  switch (layout.layout) {
    case Layout::Bytes:
      if (layout.kind == KIND_PALETTE8) return {1, 2, 4};
      if (layout.kind == KIND_RGB24) return {3, 1, 6};
      return {1, 2};
    case Layout::Chunky24:
    case Layout::ChunkyBgr: return {3, 1, 6};
    case Layout::Chunky16: return {2, 1, 4};
    default: return {1, 2};
  }
}

}  // namespace

Result<std::vector<uint8_t>> encodeImg(const Image &image, const EncodeOptions &options) {
  if (options.patternLength && *options.patternLength > kMaxPatternLength)
    return fail("the pattern length is " + std::to_string(*options.patternLength) + "; it must lie between 0 and " +
                std::to_string(kMaxPatternLength));
  Result<ImgKind> kind = chooseKind(image, options.kind);
  if (!kind) return fail(kind.error());

  const format::ImgLayout layout = layoutOf(*kind);
  const std::vector<uint32_t> lengths =
      options.patternLength ? std::vector<uint32_t>{*options.patternLength} : patternLengthsToTry(layout);
  // Either black of the four-plane palette may give the shorter file.
  const bool fourPlaneColours = layout.colours == format::ColourSource::fourPlanePalette;
  const std::vector<uint8_t> blacks = fourPlaneColours ? std::vector<uint8_t>{0, 7} : std::vector<uint8_t>{0};
  try {
    std::optional<OwnPalette> palette;
    if (layout.colours == format::ColourSource::headerPalette) {
      Result<OwnPalette> own = OwnPalette::of(image, 1u << planesOf(*kind));
      if (!own) return fail(own.error());
      palette = std::move(*own);
    }
    std::vector<uint8_t> best;
    for (uint32_t length : lengths) {
      for (uint8_t black : blacks) {
        const LineValues values{black, palette ? &*palette : nullptr};
        std::vector<uint8_t> candidate = encodeAs(image, *kind, length, values, options);
        if (best.empty() || candidate.size() < best.size()) best.swap(candidate);
      }
    }
    return best;
  } catch (const std::bad_alloc &) {
    return fail("not enough memory to encode the image");
  }
}

}  // namespace duvoz::encode
