#include "tests/img/reference_decoder.h"

#include "duvoz_oza.h"

#include <algorithm>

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

void planarLine(Input &in, Line &line, const RefHeader &h, State &s) {
  for (int plane = 0; plane < 4; ++plane) {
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
}

}  // namespace

RefHeader referenceHeader(const std::vector<uint8_t> &file) {
  RefHeader h;
  Input in(file, 0);
  in.word();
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
  if (h.planes == 1) {
    h.imageKind = KIND_MONO;
    h.bitsPerPixel = 1;
  } else if (h.headerLength != 9) {
    h.imageKind = KIND_PLANAR16;
    h.bitsPerPixel = 4;
  } else if (h.headerExtra & 1) {
    h.imageKind = KIND_PALETTE8;
    h.bitsPerPixel = 8;
  } else {
    h.imageKind = KIND_RGB24;
    h.bitsPerPixel = 24;
  }
  h.lineBytes = uint32_t{h.width} * h.bitsPerPixel / 8 + (h.width % 8 != 0 ? 1 : 0);
  return h;
}

RefImage referenceDecode(const std::vector<uint8_t> &file, uint32_t keepBytes) {
  RefImage image;
  const RefHeader &h = image.header = referenceHeader(file);
  const uint32_t keep = keepBytes != 0 ? keepBytes : h.lineBytes;
  Input in(file, h.dataStart);
  Line line(std::max(h.lineBytes, keep));
  State s;
  uint16_t curLine = 0;
  while (curLine < h.height) {
    const uint32_t start = in.pos();
    if (h.imageKind == KIND_PLANAR16)
      planarLine(in, line, h, s);
    else
      byteLine(in, line, h, s);
    const uint32_t end = in.pos();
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

}  // namespace duvoz::imgtest
