// SPDX-License-Identifier: MIT
#include "tests/img/reference_decoder.h"

#include "duvoz_oza.h"

#include <algorithm>
#include <iterator>

namespace duvoz::imgtest {

namespace {

class Input {
 public:
  Input(const std::vector<uint8_t> &file, uint64_t pos) : file_(file), pos_(pos) {}
  uint8_t get() {
    const uint8_t b = pos_ < file_.size() ? file_[pos_] : 0xFF;
    ++pos_;
    return b;
  }
  uint16_t word() {
    const uint16_t high = get();
    return static_cast<uint16_t>(high << 8 | get());
  }
  uint32_t pos() const { return static_cast<uint32_t>(pos_); }

 private:
  const std::vector<uint8_t> &file_;
  uint64_t pos_;
};

// The line buffer of the model: big enough for any line and for the source
// of any pattern copy; writes past it are dropped.
class Line {
 public:
  explicit Line(uint32_t lineBytes) : bytes_(lineBytes + 65536u + 2048u, 0) {}
  bool inside(uint64_t i) const { return i < bytes_.size(); }
  uint8_t &at(uint64_t i) { return bytes_[i]; }
  std::vector<uint8_t> first(uint32_t n) const { return {bytes_.begin(), bytes_.begin() + n}; }

 private:
  std::vector<uint8_t> bytes_;
};

struct State {
  uint16_t repeatCount = 0;
};

void byteLine(Input &in, Line &line, const RefHeader &h, State &s) {
  uint64_t w = 0;
  auto write = [&](uint8_t v) {
    if (line.inside(w)) line.at(w) = v;
    ++w;
  };
  do {
    const uint8_t code = in.get();
    if (code == 0x00) {
      const uint8_t n = in.get();
      if (n != 0 || w != 0) {
        const uint64_t start = w;
        for (uint32_t i = 0; i < h.patternLength; ++i) write(static_cast<uint8_t>(in.get() ^ 0xFF));
        const uint64_t total = uint64_t{n} * h.patternLength;
        for (uint64_t j = 0, done = h.patternLength; done < total; ++done) {
          if (!line.inside(w)) {  // nothing more lands in the line
            w += total - done;
            break;
          }
          write(line.at(start + j));
          if (++j == h.patternLength) j = 0;
        }
      } else if (in.get() == 0xFF) {
        s.repeatCount = in.get();
      }
    } else if (code == 0x80) {
      const uint8_t n = in.get();
      for (uint32_t i = 0; i < n; ++i) write(static_cast<uint8_t>(in.get() ^ 0xFF));
    } else if (code > 0x80) {
      for (int i = 0; i < code - 0x80; ++i) write(0x00);
    } else {
      for (int i = 0; i < code; ++i) write(0xFF);
    }
  } while (w < h.lineBytes);
}

// passes plane lines into 4-bit pixels; the planes past them hold no bits
// of the file, which the complement makes set bits.
void planarLine(Input &in, Line &line, const RefHeader &h, State &s, int passes) {
  for (int plane = 0; plane < passes; ++plane) {
    const uint8_t low = static_cast<uint8_t>(1u << plane);
    const uint8_t high = static_cast<uint8_t>(0x10u << plane);
    uint64_t w = 0;
    auto setBits = [&](uint64_t i, bool hi, bool lo) {
      if (!line.inside(i)) return;
      uint8_t &o = line.at(i);
      o = static_cast<uint8_t>(hi ? (o | high) : (o & ~high));
      o = static_cast<uint8_t>(lo ? (o | low) : (o & ~low));
    };
    auto put = [&](uint8_t b) {
      for (int j = 0; j < 4; ++j) {
        setBits(w, (b >> (7 - 2 * j)) & 1, (b >> (6 - 2 * j)) & 1);
        ++w;
      }
    };
    do {
      const uint8_t code = in.get();
      if (code == 0x00) {
        const uint8_t n = in.get();
        if (n != 0 || w != 0) {
          std::vector<uint8_t> pattern;
          for (uint32_t i = 0; i < h.patternLength; ++i) pattern.push_back(static_cast<uint8_t>(in.get() ^ 0xFF));
          for (uint32_t k = 0; k < n; ++k) {
            if (!line.inside(w)) {
              w += 4ull * (n - k) * h.patternLength;
              break;
            }
            for (uint8_t b : pattern) put(b);
          }
        } else if (in.get() == 0xFF) {
          s.repeatCount = in.get();
        }
      } else if (code == 0x80) {
        const uint8_t n = in.get();
        for (uint32_t i = 0; i < n; ++i) put(static_cast<uint8_t>(in.get() ^ 0xFF));
      } else {
        const bool set = code < 0x80;
        const int count = 4 * (code & 0x7F);
        for (int i = 0; i < count; ++i) setBits(w++, set, set);
      }
    } while (w < h.lineBytes);
  }
  for (int plane = passes; plane < 4; ++plane)
    for (uint32_t i = 0; i < h.lineBytes; ++i) line.at(i) |= static_cast<uint8_t>(0x11u << plane);
}


// One coded line (a plane line or a chunky line) as the file's own bytes,
// before any complement. Bytes past `bytes` are dropped. countZeroAsOne: the
// byte path reads a pattern count of 0 as one copy, the plane path as none.
// Returns the write position the codes reached.
uint64_t codedLine(Input &in, std::vector<uint8_t> &row, uint32_t bytes, uint32_t patternLength, bool countZeroAsOne,
                   State &s, uint32_t countScale = 1) {
  uint64_t w = 0;
  auto write = [&](uint8_t v) {
    if (w < row.size()) row[w] = v;
    ++w;
  };
  do {
    const uint8_t code = in.get();
    if (code == 0x00) {
      const uint8_t n = in.get();
      if (n != 0 || w != 0) {
        std::vector<uint8_t> pattern;
        for (uint32_t i = 0; i < patternLength; ++i) pattern.push_back(in.get());
        const uint32_t copies = (n == 0 && countZeroAsOne ? 1 : n) * countScale;
        for (uint32_t k = 0; k < copies && w < bytes; ++k)
          for (uint8_t b : pattern) write(b);
      } else if (in.get() == 0xFF) {
        s.repeatCount = in.get();
      }
    } else if (code == 0x80) {
      const uint32_t n = in.get() * countScale;
      for (uint32_t i = 0; i < n; ++i) write(in.get());
    } else {
      const uint8_t v = code > 0x80 ? 0xFF : 0x00;
      for (uint32_t i = 0; i < (code & 0x7Fu) * countScale; ++i) write(v);
    }
  } while (w < bytes);
  return w;
}

bool tagAt(const std::vector<uint8_t> &file, const char *tag) {
  return file.size() >= 20 && std::equal(tag, tag + 4, file.begin() + 16);
}

uint16_t wordAt(const std::vector<uint8_t> &file, size_t word) {
  Input in(file, 2 * word);
  return in.word();
}

// Four-plane palette, by the pixel index the filter hands out.
constexpr RefRgb kFourPlane[16] = {
    {0, 0, 0},       {0, 128, 128}, {128, 0, 128}, {0, 0, 128},   {128, 128, 0}, {0, 128, 0},
    {128, 0, 0},     {0, 0, 0},     {192, 192, 192}, {0, 255, 255}, {255, 0, 255}, {0, 0, 255},
    {255, 255, 0},   {0, 255, 0},   {255, 0, 0},   {255, 255, 255},
};
// 8-bit kind of the 9-word header: the CGA/EGA text colours.
constexpr RefRgb kCga[16] = {
    {0, 0, 0},     {0, 0, 170},     {0, 170, 0},     {0, 170, 170}, {170, 0, 0},     {170, 0, 170},
    {170, 85, 0},  {170, 170, 170}, {85, 85, 85},    {85, 85, 255}, {85, 255, 85},   {85, 255, 255},
    {255, 85, 85}, {255, 85, 255},  {255, 255, 85},  {255, 255, 255},
};

// XIMG: components 0-1000, above 1000 read as 1000.
uint8_t fromThousandths(uint16_t v) { return static_cast<uint8_t>((std::min<uint32_t>(v, 1000) * 255 + 500) / 1000); }

// Atari ST palette words 0x0RGB: 3 bits a component, or 4 in the STE form
// (the nibble's high bit its lowest), taken when any word uses a high bit.
std::vector<RefRgb> stColours(const std::vector<uint8_t> &file, size_t firstWord) {
  std::vector<uint16_t> words;
  bool ste = false;
  for (size_t i = 0; i < 16; ++i) {
    words.push_back(wordAt(file, firstWord + i));
    ste = ste || (words.back() & 0x0888) != 0;
  }
  auto component = [&](unsigned nibble) {
    if (ste) return static_cast<uint8_t>((((nibble & 7u) << 1) | (nibble >> 3 & 1u)) * 17u);
    return static_cast<uint8_t>(((nibble & 7u) * 255u + 3u) / 7u);
  };
  std::vector<RefRgb> colours;
  for (uint16_t w : words) colours.push_back({component(w >> 8 & 15u), component(w >> 4 & 15u), component(w & 15u)});
  return colours;
}

// The colours the header gives the pixel values 0, 1, ..., if any.
std::vector<RefRgb> headerColours(const std::vector<uint8_t> &file, RefHeader &h) {
  const uint32_t values = 1u << h.planes;
  if (tagAt(file, "XIMG") && wordAt(file, 10) == 0 && h.headerLength >= 11 + 3 * values) {
    h.paletteSource = RefPaletteSource::Ximg;
    std::vector<RefRgb> colours;
    for (uint32_t v = 0; v < values; ++v)
      colours.push_back({fromThousandths(wordAt(file, 11 + 3 * v)), fromThousandths(wordAt(file, 12 + 3 * v)),
                         fromThousandths(wordAt(file, 13 + 3 * v))});
    return colours;
  }
  if (tagAt(file, "STTT") && h.headerLength >= 27) {
    h.paletteSource = RefPaletteSource::Sttt;
    return stColours(file, 11);
  }
  if (h.headerLength == 25 && wordAt(file, 8) == 0x0080) {
    h.paletteSource = RefPaletteSource::StHeader;
    return stColours(file, 9);
  }
  return {};
}

uint8_t reversedBits(uint32_t v) {
  uint8_t r = 0;
  for (int i = 0; i < 8; ++i) r = static_cast<uint8_t>(r | ((v >> i & 1u) << (7 - i)));
  return r;
}

// Of the line paddings writers use (none, to 8 and to 16 pixels), the one
// whose lines most often end exactly where their codes end, within the file;
// the smaller padding on a tie.
uint32_t chosenChunkyBytes(const std::vector<uint8_t> &file, const RefHeader &h) {
  const uint32_t pixelBytes = h.chunkyBits / 8u;
  uint32_t best = 0, bestExact = 0;
  for (uint32_t pad : {1u, 8u, 16u}) {
    const uint32_t bytes = (uint32_t{h.width} + pad - 1) / pad * pad * pixelBytes;
    if (bytes == best) continue;
    Input in(file, h.dataStart);
    std::vector<uint8_t> row(bytes);
    State s;
    uint32_t exact = 0;
    for (uint32_t y = 0; y < h.height && in.pos() < file.size();) {
      s.repeatCount = 0;
      if (codedLine(in, row, bytes, h.patternLength, true, s) == bytes && in.pos() <= file.size()) ++exact;
      y += std::max<uint32_t>(s.repeatCount, 1);
    }
    if (best == 0 || exact > bestExact) best = bytes, bestExact = exact;
  }
  return best;
}

uint32_t lineBytesFor(uint32_t width, uint32_t bitsPerPixel) {
  return width * bitsPerPixel / 8 + (width % 8 != 0 ? 1 : 0);
}

void variantLayout(const std::vector<uint8_t> &file, RefHeader &h) {
  h.planeBytes = (uint32_t{h.width} + 7) / 8;
  if (h.planes >= 2 && h.planes <= 8) {
    h.layout = RefLayout::Planar;
    h.planePasses = h.planes;
    const std::vector<RefRgb> colours = headerColours(file, h);
    if (h.planes <= 4) {
      h.palette.assign(std::begin(kFourPlane), std::end(kFourPlane));
      for (uint32_t v = 0; v < colours.size() && v < (1u << h.planes); ++v) h.palette[15 - v] = colours[v];
      return;
    }
    h.imageKind = KIND_RGB24;
    h.bitsPerPixel = 24;
    for (uint32_t v = 0; v < 256; ++v) {
      const auto grey = static_cast<uint8_t>(255 - reversedBits(v));
      h.colourOfValue.push_back(v < colours.size() ? colours[v] : RefRgb{grey, grey, grey});
    }
  } else if (h.planes == 15 && tagAt(file, "TIMG")) {
    h.layout = RefLayout::Timg;
    h.planePasses = 15;
    h.imageKind = KIND_RGB24;
    h.bitsPerPixel = 24;
  } else if (h.planes == 16 || h.planes == 24 || h.planes == 32) {
    h.layout = RefLayout::Chunky;
    h.chunkyBits = h.planes;
    h.imageKind = KIND_RGB24;
    h.bitsPerPixel = 24;
    h.chunkyBytes = chosenChunkyBytes(file, h);
  }
}

// A 24-bit line goes out complemented, as that kind always does.
void putColour(Line &line, uint32_t x, RefRgb c) {
  line.at(3 * x) = static_cast<uint8_t>(~c.r);
  line.at(3 * x + 1) = static_cast<uint8_t>(~c.g);
  line.at(3 * x + 2) = static_cast<uint8_t>(~c.b);
}

uint8_t widen5(uint32_t c) { return static_cast<uint8_t>(c << 3 | c >> 2); }
uint8_t widen6(uint32_t c) { return static_cast<uint8_t>(c << 2 | c >> 4); }

// Plane rows (plane p at p * planeBytes) to 24-bit pixels; a pixel's value
// has bit p from plane p.
uint32_t planeValue(const std::vector<uint8_t> &rows, uint32_t planeBytes, uint32_t planes, uint32_t x) {
  uint32_t v = 0;
  for (uint32_t p = 0; p < planes; ++p) v |= ((rows[p * planeBytes + x / 8] >> (7 - x % 8)) & 1u) << p;
  return v;
}

void chunkyPixels(const std::vector<uint8_t> &row, const RefHeader &h, Line &line) {
  for (uint32_t x = 0; x < h.width; ++x) {
    RefRgb c;
    if (h.chunkyBits == 16) {
      const uint32_t v = uint32_t{row[2 * x]} << 8 | row[2 * x + 1];
      c = {widen5(v >> 11), widen6(v >> 5 & 63), widen5(v & 31)};
    } else if (h.chunkyBits == 24) {
      c = h.chunkyBgr ? RefRgb{row[3 * x + 2], row[3 * x + 1], row[3 * x]} : RefRgb{row[3 * x], row[3 * x + 1], row[3 * x + 2]};
    } else {
      c = {row[4 * x + 1], row[4 * x + 2], row[4 * x + 3]};
    }
    putColour(line, x, c);
  }
}

// One stream of codes for the whole picture: a scan line is rowSize bytes
// of the file (its plane lines one after another), and a code may run on
// into the next plane line and the next scan line. 80 00 is a bit string
// of 256 bytes; 00 00 n (n not FF) leaves the next n + 1 bytes as the line
// above had them; 00 00 FF n draws the scan line in which it is read n
// times. Counts of runs and bit strings stand for countScale times as many.
class StreamRows {
 public:
  StreamRows(const std::vector<uint8_t> &file, const RefHeader &h, uint32_t rowSize)
      : in_(file, h.dataStart), h_(h), lineSize_(rowSize) {}

  // Scan line k of the stream (k counts decoded lines, not their copies),
  // how often it is drawn (0: once), and the reading positions around it.
  const std::vector<uint8_t> &line(uint32_t k, uint16_t &repeat, uint32_t &start, uint32_t &end) {
    while (lines_.size() <= k + 1 && lineSize_ > 0) step();  // line k is whole once line k + 1 is begun
    if (lineSize_ == 0) lines_.resize(k + 1);
    start = k < starts_.size() ? starts_[k] : in_.pos();
    end = k + 1 < starts_.size() ? starts_[k + 1] : in_.pos();
    repeat = lines_[k].repeat;
    return lines_[k].bytes;
  }

 private:
  struct ScanLine {
    std::vector<uint8_t> bytes;
    uint16_t repeat = 0;
  };

  // The stream's byte q is byte q % lineSize of scan line q / lineSize; a
  // line begins as a copy of the one above (all 0 for the first).
  uint8_t &at(uint64_t q) {
    const uint64_t k = q / lineSize_;
    while (lines_.size() <= k) {
      lines_.push_back({lines_.empty() ? std::vector<uint8_t>(lineSize_, 0) : lines_.back().bytes, 0});
      starts_.push_back(codeStart_);
    }
    return lines_[k].bytes[q % lineSize_];
  }
  void put(uint8_t v) { at(q_++) = v; }
  void keep() { at(q_++); }

  void step() {
    codeStart_ = in_.pos();
    if (lines_.empty()) at(0);
    const uint32_t scale = h_.countScale;
    const uint8_t code = in_.get();
    if (code == 0x00) {
      const uint8_t n = in_.get();
      if (n != 0) {
        std::vector<uint8_t> pattern;
        for (uint32_t i = 0; i < h_.patternLength; ++i) pattern.push_back(in_.get());
        for (uint32_t k = 0; k < n * scale; ++k)
          for (uint8_t b : pattern) put(b);
        return;
      }
      const uint8_t m = in_.get();
      if (m == 0xFF) {
        at(q_);  // the line the stream is in
        lines_[q_ / lineSize_].repeat = in_.get();
        return;
      }
      for (uint32_t i = 0; i <= m; ++i) keep();
    } else if (code == 0x80) {
      const uint8_t n = in_.get();
      for (uint32_t i = 0; i < (n == 0 ? 256u : n) * scale; ++i) put(in_.get());
    } else {
      const uint8_t v = code > 0x80 ? 0xFF : 0x00;
      for (uint32_t i = 0; i < (code & 0x7Fu) * scale; ++i) put(v);
    }
  }

  Input in_;
  const RefHeader &h_;
  uint32_t lineSize_;
  std::vector<ScanLine> lines_;
  std::vector<uint32_t> starts_;
  uint64_t q_ = 0;
  uint32_t codeStart_ = 0;
};

// The delivered line of a scan line whose file bytes are `row` (its plane
// lines one after another, or one coded line), for every layout but the
// four-plane path's plane lines, which planarLine merges as it goes.
void rowPixels(const std::vector<uint8_t> &row, const RefHeader &h, Line &line) {
  switch (h.layout) {
    case RefLayout::Bytes:
      for (uint32_t i = 0; i < h.lineBytes; ++i) line.at(i) = static_cast<uint8_t>(~row[i]);
      return;
    case RefLayout::Chunky: chunkyPixels(row, h, line); return;
    case RefLayout::Timg:
      for (uint32_t x = 0; x < h.width; ++x) {
        const uint32_t v = planeValue(row, h.planeBytes, 15, x);
        putColour(line, x, {widen5(v & 31), widen5(v >> 5 & 31), widen5(v >> 10 & 31)});
      }
      return;
    case RefLayout::Planar:
      if (h.imageKind == KIND_PLANAR16) {
        // The value's complement in four bits, two pixels a byte; planes the
        // file does not have count as 0 bits.
        for (uint32_t x = 0; x < h.width; ++x) {
          const auto d = static_cast<uint8_t>(~planeValue(row, h.planeBytes, h.planePasses, x) & 0x0F);
          uint8_t &o = line.at(x / 2);
          o = x % 2 ? static_cast<uint8_t>((o & 0xF0) | d) : static_cast<uint8_t>((o & 0x0F) | d << 4);
        }
      } else {
        for (uint32_t x = 0; x < h.width; ++x)
          putColour(line, x, h.colourOfValue[planeValue(row, h.planeBytes, h.planePasses, x)]);
      }
      return;
  }
}

// Bytes of the file that make one scan line.
uint32_t rowBytes(const RefHeader &h) {
  switch (h.layout) {
    case RefLayout::Bytes: return h.lineBytes;
    case RefLayout::Chunky: return h.chunkyBytes;
    default: return h.planePasses * h.planeBytes;
  }
}

// 9-word headers whose plane word does not fit the kind word 8 names.
bool misfitNineWords(RefHeader &h) {
  if (h.planes == 1 && h.headerExtra == 3) {  // counts three times the stored ones, B, G, R bytes
    h.layout = RefLayout::Chunky;
    h.chunkyBits = 24;
    h.chunkyBgr = true;
    h.chunkyBytes = 24u * ((uint32_t{h.width} + 7) / 8);  // 24 plane lines' worth: padded to 8 pixels
    h.countScale = 3;
    h.imageKind = KIND_RGB24;
    h.bitsPerPixel = 24;
    return true;
  }
  if (h.planes < 2 || h.planes > 4 || h.headerExtra > 1) return false;
  h.layout = RefLayout::Planar;
  h.planePasses = h.planes;
  h.imageKind = KIND_PLANAR16;
  h.bitsPerPixel = 4;
  h.palette.assign(std::begin(kFourPlane), std::end(kFourPlane));
  if (h.headerExtra == 1) {  // greys: value 0 white, the highest black, evenly spaced
    h.paletteSource = RefPaletteSource::Grey;
    const uint32_t top = (1u << h.planes) - 1;
    for (uint32_t v = 0; v <= top; ++v) {
      const auto g = static_cast<uint8_t>(255 - (v * 255 + top / 2) / top);
      h.palette[15 - v] = {g, g, g};
    }
  }
  return true;
}

}  // namespace

RefHeader referenceHeader(const std::vector<uint8_t> &file, RefRules rules) {
  RefHeader h;
  const bool variants = rules == RefRules::Variants;
  Input in(file, 0);
  h.version = in.word();
  h.headerLength = in.word();
  h.planes = in.word();
  h.patternLength = in.word();
  in.word();
  in.word();
  h.width = in.word();
  h.height = in.word();
  if (h.headerLength == 9) {
    h.headerExtra = in.word();
    h.dataStart = 18;
  } else if (h.headerLength > 9) {
    h.dataStart = 2u * h.headerLength;
  }
  h.planeBytes = (uint32_t{h.width} + 7) / 8;
  if (variants && h.headerLength == 9 && misfitNineWords(h)) {
  } else if (h.planes == 1) {
    h.imageKind = KIND_MONO;
    h.bitsPerPixel = 1;
  } else if (h.headerLength != 9) {
    h.imageKind = KIND_PLANAR16;
    h.bitsPerPixel = 4;
    h.layout = RefLayout::Planar;
    h.planePasses = 4;
    h.palette.assign(std::begin(kFourPlane), std::end(kFourPlane));
    if (variants) variantLayout(file, h);
  } else if (h.headerExtra & 1) {
    h.imageKind = KIND_PALETTE8;
    h.bitsPerPixel = 8;
    h.palette.assign(std::begin(kCga), std::end(kCga));
  } else {
    h.imageKind = KIND_RGB24;
    h.bitsPerPixel = 24;
  }
  h.lineBytes = lineBytesFor(h.width, h.bitsPerPixel);
  h.pixelBytes = (uint32_t{h.width} * h.bitsPerPixel + 7) / 8;
  // Version 3, TIMG and the count-scaled 24-bit lines (FFmpeg, the one
  // other reader of those, runs their codes across lines too) are streams.
  if (variants && (h.version == 3 || h.layout == RefLayout::Timg || h.countScale != 1)) {
    h.reading = RefReading::OneStream;
    if (h.layout == RefLayout::Chunky && h.countScale == 1)
      h.chunkyBytes = uint32_t{h.width} * (h.chunkyBits / 8u);  // no padding to find
  }
  return h;
}

RefImage referenceDecode(const std::vector<uint8_t> &file, uint32_t keepBytes, RefRules rules) {
  RefImage image;
  const RefHeader &h = image.header = referenceHeader(file, rules);
  const uint32_t keep = keepBytes != 0 ? keepBytes : h.lineBytes;
  Input in(file, h.dataStart);
  Line line(std::max(h.lineBytes, keep));
  State s;
  // The file's own bytes of the scan line, for the layouts that build the
  // delivered line from them.
  std::vector<uint8_t> row(rowBytes(h));
  StreamRows stream(file, h, rowBytes(h));
  uint32_t scanLines = 0;
  uint16_t curLine = 0;
  while (curLine < h.height) {
    uint32_t start = in.pos(), end = 0;
    if (h.reading == RefReading::OneStream) {
      rowPixels(stream.line(scanLines++, s.repeatCount, start, end), h, line);
    } else if (h.layout == RefLayout::Planar && h.imageKind == KIND_PLANAR16) {
      planarLine(in, line, h, s, h.planePasses);
    } else if (h.layout == RefLayout::Bytes) {
      byteLine(in, line, h, s);
    } else if (h.layout == RefLayout::Chunky) {
      codedLine(in, row, h.chunkyBytes, h.patternLength, true, s, h.countScale);
      rowPixels(row, h, line);
    } else {
      for (uint32_t p = 0; p < h.planePasses; ++p) {
        std::vector<uint8_t> plane(h.planeBytes);
        codedLine(in, plane, h.planeBytes, h.patternLength, false, s, h.countScale);
        std::copy(plane.begin(), plane.end(), row.begin() + p * h.planeBytes);
      }
      rowPixels(row, h, line);
    }
    if (h.reading != RefReading::OneStream) end = in.pos();
    for (;;) {
      ++curLine;
      RefLine &out = image.lines.emplace_back();
      out.bytes = line.first(keep);
      out.codesStart = start;
      out.codesEnd = end;
      out.repeatAtBreak = s.repeatCount;
      if (curLine >= h.height) {
        out.last = true;
        break;
      }
      if (s.repeatCount != 0) --s.repeatCount;
      if (s.repeatCount == 0) break;
    }
  }
  return image;
}

std::vector<std::vector<RefRgb>> referenceColours(const RefHeader &h, const std::vector<std::vector<uint8_t>> &lines) {
  const RefRgb none{1, 2, 3};
  auto entry = [&](uint32_t v) { return v < h.palette.size() ? h.palette[v] : none; };
  std::vector<std::vector<RefRgb>> picture;
  for (const std::vector<uint8_t> &line : lines) {
    std::vector<RefRgb> row(h.width, none);
    for (uint32_t x = 0; x < h.width && (uint64_t{x} * h.bitsPerPixel + h.bitsPerPixel + 7) / 8 <= line.size(); ++x) {
      switch (h.imageKind) {
        case KIND_MONO: {
          const uint8_t v = (line[x / 8] >> (7 - x % 8) & 1) ? 255 : 0;  // a set bit is white
          row[x] = {v, v, v};
          break;
        }
        case KIND_PLANAR16: row[x] = entry(x % 2 ? line[x / 2] & 0x0F : line[x / 2] >> 4); break;
        case KIND_PALETTE8: row[x] = entry(line[x]); break;
        case KIND_RGB24:  // hosts undo the complement of the delivered line
          row[x] = {static_cast<uint8_t>(~line[3 * x]), static_cast<uint8_t>(~line[3 * x + 1]),
                    static_cast<uint8_t>(~line[3 * x + 2])};
          break;
        default: break;
      }
    }
    picture.push_back(std::move(row));
  }
  return picture;
}

std::vector<std::vector<RefRgb>> referenceColours(const RefImage &image) {
  std::vector<std::vector<uint8_t>> lines;
  for (const RefLine &l : image.lines) lines.push_back(l.bytes);
  return referenceColours(image.header, lines);
}

}  // namespace duvoz::imgtest
