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

// Mono and four-plane files have the 8-word header; the 8- and 24-bit kinds
// need the 9th word, whose lowest bit tells them apart. XIMG files carry
// their tag and colour model (0, RGB), then 2^planes colours in 0-1000 where
// the file has its own; TIMG files their tag and 5 bits a component.
void putHeader(std::vector<uint8_t> &out, const Image &image, ImgKind kind, uint32_t patternLength,
               const OwnPalette *palette, const EncodeOptions &options) {
  const bool nineWords = kind == ImgKind::Palette8 || kind == ImgKind::Rgb24;
  const bool ximg = kind >= ImgKind::Ximg2 && kind <= ImgKind::Ximg24;
  const uint32_t planes = planesOf(kind);
  const uint32_t entries = hasOwnPalette(kind) ? 1u << planes : 0;
  const uint32_t words = nineWords ? 9 : ximg ? 11 + 3 * entries : kind == ImgKind::Timg ? 14 : 8;
  putWord(out, kind == ImgKind::Timg ? 3 : 1);  // version
  putWord(out, words);
  putWord(out, planes);
  putWord(out, patternLength);
  putWord(out, options.pixelWidthUm);
  putWord(out, options.pixelHeightUm);
  putWord(out, image.width());
  putWord(out, image.height());
  if (nineWords) putWord(out, kind == ImgKind::Palette8 ? 1 : 0);
  if (ximg || kind == ImgKind::Timg) out.insert(out.end(), {uint8_t(ximg ? 'X' : 'T'), 'I', 'M', 'G'});
  if (ximg) putWord(out, 0);
  for (uint32_t v = 0; v < entries; ++v) {
    const Rgb c = v < palette->colours().size() ? palette->colours()[v] : Rgb{};
    for (uint8_t component : {c.r, c.g, c.b}) putWord(out, toThousandths(component));
  }
  if (kind == ImgKind::Timg)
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
  const LineShape shape = lineShape(kind, image.width());
  LineCoder coder(patternLength);
  std::vector<uint8_t> line, following, codes;
  fileLine(image, 0, kind, values, line);
  for (uint32_t y = 0; y < image.height();) {
    uint32_t copies = 1;
    while (y + copies < image.height()) {
      fileLine(image, y + copies, kind, values, following);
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
    case ImgKind::Palette8: return {1, 2, 4};
    case ImgKind::Rgb24:
    case ImgKind::Ximg24: return {3, 1, 6};
    case ImgKind::Ximg16: return {2, 1, 4};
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

  const std::vector<uint32_t> lengths =
      options.patternLength ? std::vector<uint32_t>{*options.patternLength} : patternLengthsToTry(*kind);
  // Either black of the four-plane palette may give the shorter file.
  const std::vector<uint8_t> blacks = *kind == ImgKind::Planar16 ? std::vector<uint8_t>{0, 7} : std::vector<uint8_t>{0};
  try {
    std::optional<OwnPalette> palette;
    if (hasOwnPalette(*kind)) {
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
