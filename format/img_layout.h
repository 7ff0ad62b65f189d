// SPDX-License-Identifier: MIT
// From the header words to how a file is read: the layout of its codes, the
// kind the module delivers, where its colours come from and whether its
// codes run plane line by plane line or as one stream. The module, the host
// library, the viewers and the encoder all ask this one rule, so that what a
// tool says about a file is what the module does with it.
// Header-only and free of the C++ runtime (the module links without it).
#pragma once

#include "duvoz_oza.h"

#include <cstdint>

namespace duvoz::format {

enum class Layout : uint8_t {
  Bytes,      // one coded line is the line: mono, and the 8- and 24-bit kinds of 9-word headers
  Planar4,    // 2 to 4 plane lines merged into 4-bit pixels (and every plane count not named below)
  PlanarRgb,  // 5 to 8 plane lines; each pixel's value looked up in a palette, delivered as RGB
  Chunky16,   // one coded line of RGB565 pixels, big-endian
  Chunky24,   // one coded line of R, G, B bytes
  Chunky32,   // one coded line of x, R, G, B bytes
  Planes555,  // TIMG: 15 plane lines, red, green, blue 5 bits each from plane 0 up
  ChunkyBgr,  // one coded line of B, G, R bytes, padded to 8 pixels (9-word headers, word 8 = 3)
};

// How the codes of a scan line are read.
enum class Reading : uint8_t {
  PlaneLines,  // every plane line on its own: a code running past its end is cut there
  OneStream,   // codes run on across plane lines and scan lines; `00 00 n` keeps n + 1 bytes
};

enum class ColourSource : uint8_t {
  blackAndWhite,       // one plane: no palette, whatever the header holds
  headerPalette,       // the XIMG triples, 0-1000 scaled to 0-255
  stPalette,           // the 16 ST palette words of the header (5-8 planes: grey past them)
  fourPlanePalette,    // the module's four-plane palette (no palette in the header)
  greyDefault,         // 5 to 8 planes without a palette: grey of the reversed bits
  evenGreys,           // a 9-word header with word 8 = 1: value 0 white, the highest black
  sixteenColourTable,  // a 9-word 8-bit header: the module's 16-colour table
  trueColour,          // the pixels carry their colours
};

// The header words the rule looks at. A word the header is too short for
// is never read: word 8 matters from 9 words on, the tag (bytes 16-19) from
// 10, word 10 (the XIMG colour model) from 11.
struct HeaderWords {
  uint16_t version = 1;
  uint16_t headerLength = 8;
  uint16_t planes = 1;
  uint16_t word8 = 0;
  uint8_t tag[4] = {};
  uint16_t word10 = 0;
};

enum class HeaderTag : uint8_t { None, Ximg, Timg, Sttt, StPalette };

struct ImgLayout {
  Layout layout = Layout::Bytes;
  Reading reading = Reading::PlaneLines;
  uint16_t kind = KIND_MONO;        // ImgBitmapHeader.imageKind
  uint8_t planeLines = 1;           // plane lines per scan line (1 for the byte and chunky layouts)
  uint8_t countScale = 1;           // every count of a code is this many times the stored one
  HeaderTag tag = HeaderTag::None;
  ColourSource colours = ColourSource::blackAndWhite;
  // Whether the kind fits the plane count, so that the pixels come out as
  // stored. The module delivers the other headers all the same (a count not
  // named takes the four-plane path); the hosts refuse them.
  bool fits = true;
};

// Bytes 16-19 of a header of `headerLength` words, as the rule names them.
constexpr HeaderTag headerTag(const HeaderWords &h) {
  auto is = [&h](char a, char b, char c, char d) {
    return h.headerLength >= 10 && h.tag[0] == uint8_t(a) && h.tag[1] == uint8_t(b) && h.tag[2] == uint8_t(c) &&
           h.tag[3] == uint8_t(d);
  };
  if (is('X', 'I', 'M', 'G')) return HeaderTag::Ximg;
  if (is('T', 'I', 'M', 'G')) return HeaderTag::Timg;
  if (is('S', 'T', 'T', 'T')) return HeaderTag::Sttt;
  if (h.headerLength == 25 && h.word8 == 0x0080) return HeaderTag::StPalette;
  return HeaderTag::None;
}

// The XIMG palette is read when the colour model is RGB and the header
// holds 2^planes triples after word 10.
constexpr bool holdsXimgPalette(const HeaderWords &h) {
  return headerTag(h) == HeaderTag::Ximg && h.planes >= 1 && h.planes <= 8 && h.headerLength >= 11 &&
         h.word10 == 0 && h.headerLength >= 11u + 3u * (1u << h.planes);
}

// 16 ST words: from byte 18 after word 8 = 0x0080, from byte 22 after
// `STTT`, which needs a header of 27 words to hold them.
constexpr bool holdsStPalette(const HeaderWords &h) {
  const HeaderTag tag = headerTag(h);
  return tag == HeaderTag::StPalette || (tag == HeaderTag::Sttt && h.headerLength >= 27);
}

// The grey of `value` in the even greys of `planes` planes (1 to 8):
// value 0 white, the highest black, rounded to the nearest level.
constexpr uint8_t evenGrey(uint32_t value, uint32_t planes) {
  const uint32_t top = (1u << planes) - 1;
  return static_cast<uint8_t>(((top - value) * 255 + top / 2) / top);
}

// The byte at which a header's codes start: after its last word, and after
// word 7 for a header claiming fewer than 8.
constexpr uint32_t dataStartOf(uint16_t headerLength) {
  return headerLength > 8 ? 2u * headerLength : 16u;
}

constexpr ColourSource paletteSource(const HeaderWords &h) {
  if (holdsXimgPalette(h)) return ColourSource::headerPalette;
  if (holdsStPalette(h)) return ColourSource::stPalette;
  return h.planes <= 4 ? ColourSource::fourPlanePalette : ColourSource::greyDefault;
}

namespace detail {

constexpr ImgLayout make(Layout layout, uint16_t kind, unsigned planeLines, ColourSource colours, bool fits = true) {
  ImgLayout l;
  l.layout = layout;
  l.kind = kind;
  l.planeLines = static_cast<uint8_t>(planeLines);
  l.colours = colours;
  l.fits = fits;
  return l;
}

// 9-word headers. Word 8 = 0 or 1 on 2-4 planes, and word 8 = 3 on one
// plane, are what real files mean by them (plane lines in colour or in
// grey; 24 bits a pixel with every count tripled); every other one keeps
// the plain format's rule: the plane count tested against 1, word 8's
// lowest bit choosing 8 or 24 bits.
constexpr ImgLayout nineWordLayout(const HeaderWords &h) {
  if (h.planes >= 2 && h.planes <= 4 && h.word8 <= 1)
    return make(Layout::Planar4, KIND_PLANAR16, h.planes,
                h.word8 == 0 ? ColourSource::fourPlanePalette : ColourSource::evenGreys);
  if (h.planes == 1 && h.word8 == 3) {
    ImgLayout l = make(Layout::ChunkyBgr, KIND_RGB24, 1, ColourSource::trueColour);
    l.countScale = 3;
    return l;
  }
  if (h.planes == 1) return make(Layout::Bytes, KIND_MONO, 1, ColourSource::blackAndWhite);
  if (h.word8 & 1) return make(Layout::Bytes, KIND_PALETTE8, 1, ColourSource::sixteenColourTable, h.planes == 8);
  return make(Layout::Bytes, KIND_RGB24, 1, ColourSource::trueColour, h.planes == 24);
}

// Other headers name their layout by the plane count; a count not named
// takes the four-plane path, as the plain format's rule does.
constexpr ImgLayout planeCountLayout(const HeaderWords &h) {
  const uint16_t planes = h.planes;
  if (planes == 1) return make(Layout::Bytes, KIND_MONO, 1, ColourSource::blackAndWhite);
  if (planes >= 2 && planes <= 4) return make(Layout::Planar4, KIND_PLANAR16, planes, paletteSource(h));
  if (planes >= 5 && planes <= 8) return make(Layout::PlanarRgb, KIND_RGB24, planes, paletteSource(h));
  if (planes == 15 && headerTag(h) == HeaderTag::Timg)
    return make(Layout::Planes555, KIND_RGB24, 15, ColourSource::trueColour);
  if (planes == 16) return make(Layout::Chunky16, KIND_RGB24, 1, ColourSource::trueColour);
  if (planes == 24) return make(Layout::Chunky24, KIND_RGB24, 1, ColourSource::trueColour);
  if (planes == 32) return make(Layout::Chunky32, KIND_RGB24, 1, ColourSource::trueColour);
  return make(Layout::Planar4, KIND_PLANAR16, 4, ColourSource::fourPlanePalette, false);
}

}  // namespace detail

// The rule. Version 3 comes from one screen-snapshot writer that coded
// every picture as one stream; TIMG files are coded so whatever their
// version, and so is the count-scaled layout (its bit strings, up to 765
// bytes, run across what would be plane lines). Every other file is read
// plane line by plane line.
constexpr ImgLayout imgLayout(const HeaderWords &h) {
  ImgLayout l = h.headerLength == 9 ? detail::nineWordLayout(h) : detail::planeCountLayout(h);
  l.tag = headerTag(h);
  if (l.layout == Layout::Planes555 || l.layout == Layout::ChunkyBgr || (h.version == 3 && l.fits))
    l.reading = Reading::OneStream;
  return l;
}

constexpr bool isChunky(Layout l) { return l == Layout::Chunky16 || l == Layout::Chunky24 || l == Layout::Chunky32; }

static_assert(imgLayout({.version = 1, .headerLength = 9, .planes = 1, .word8 = 3}).layout == Layout::ChunkyBgr);
static_assert(imgLayout({.version = 1, .headerLength = 9, .planes = 4, .word8 = 1}).colours == ColourSource::evenGreys);
static_assert(!imgLayout({.version = 1, .headerLength = 9, .planes = 4, .word8 = 3}).fits);
static_assert(imgLayout({.version = 3, .headerLength = 8, .planes = 4}).reading == Reading::OneStream);
static_assert(imgLayout({.version = 1, .headerLength = 59, .planes = 4}).reading == Reading::PlaneLines);

}  // namespace duvoz::format
