// SPDX-License-Identifier: MIT
#include "tests/encode/encode_fixtures.h"

#include "img_kinds.h"
#include "tests/img/reference_decoder.h"
#include "tests/support/test_host.h"

#include <unistd.h>

#include <algorithm>
#include <sstream>

namespace duvoz::encode::testing {

// Builds test images from per-pixel functions and turns IMG files back into colours to compare
// with them. makeImage asks a PixelFn for one colour per pixel, row by row; noise, runs and
// stripes make such functions from the colour sets here. On the way back, decodeToColours replays
// the calls the test host recorded and decodeByReference converts the reference decoder's output,
// both into a Decoded, which samePixels checks against the source image. The remaining helpers
// encode, read header words and give a test its own folder.
Image makeImage(uint32_t width, uint32_t height, PixelFormat format, const PixelFn &pixel) {
  Result<Image> image = Image::create(width, height, format);
  if (!image) ADD_FAILURE() << image.error();
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) image->setPixel(x, y, pixel(x, y));
  return std::move(*image);
}

std::vector<Rgb> blackAndWhite() { return {{0, 0, 0}, {255, 255, 255}}; }
namespace {
std::vector<Rgb> coloursOf(const format::Palette16 &palette) {
  std::vector<Rgb> colours;
  for (const format::Colour &c : palette) colours.push_back({c.r, c.g, c.b});
  return colours;
}
}  // namespace

std::vector<Rgb> planarColours() { return coloursOf(format::kPlanarPalette); }
std::vector<Rgb> palette8Colours() { return coloursOf(format::kPalette8Palette); }

std::vector<Rgb> randomColours(uint32_t count, uint32_t componentBits, uint32_t seed) {
  std::mt19937 random(seed);
  auto widen = [&](std::mt19937::result_type drawn, uint32_t bits) {
    auto v = static_cast<uint32_t>(drawn);
    v &= (1u << bits) - 1;
    uint32_t out = 0;
    // Lays copies of the bits side by side from the top of the byte down; a negative shift keeps
    // just the part of the last copy that still fits. With 5 bits and v = 22 the shifts are 3 and
    // -2: 176 | 5 = 181.
    for (int shift = 8 - static_cast<int>(bits); shift > -static_cast<int>(bits); shift -= static_cast<int>(bits))
      out |= shift >= 0 ? v << shift : v >> -shift;
    return static_cast<uint8_t>(out);
  };
  std::vector<Rgb> colours;
  // Duplicates are drawn again, so count must not exceed the number of colours that exist: at 1
  // bit a component there are 8, and a larger count would loop forever.
  while (colours.size() < count) {
    // Braces evaluate their elements left to right, so red, green and blue take their draws in a
    // fixed order and a seed gives the same colours with every compiler.
    const Rgb c = componentBits == 565
                      ? Rgb{widen(random(), 5), widen(random(), 6), widen(random(), 5)}
                      : Rgb{widen(random(), componentBits), widen(random(), componentBits), widen(random(), componentBits)};
    if (std::find(colours.begin(), colours.end(), c) == colours.end()) colours.push_back(c);
  }
  return colours;
}

namespace {

Rgb draw(const std::vector<Rgb> &colours, std::mt19937 &random) {
  if (colours.empty()) {
    const auto v = static_cast<uint32_t>(random());
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16)};
  }
  return colours[random() % colours.size()];
}

// splitmix64: a cheap, well-mixed value per pixel.
uint64_t mix(uint64_t v) {
  v += 0x9E3779B97F4A7C15ull;
  v = (v ^ (v >> 30)) * 0xBF58476D1CE4E5B9ull;
  v = (v ^ (v >> 27)) * 0x94D049BB133111EBull;
  return v ^ (v >> 31);
}

}  // namespace

PixelFn noise(std::vector<Rgb> colours, uint32_t seed) {
  return [colours, seed](uint32_t x, uint32_t y) {
    // x fills the bits below 24, y those from 24 and the seed those from 48, so pixels of images
    // with sides under 2^24 get distinct inputs. The colour depends on position alone, not on the
    // order of calls.
    const uint64_t v = mix(uint64_t{seed} << 48 ^ uint64_t{y} << 24 ^ x);
    if (colours.empty()) return Rgb{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16)};
    return colours[v % colours.size()];
  };
}

PixelFn runs(std::vector<Rgb> colours, uint32_t seed, uint32_t maxRun, uint32_t maxEqualRows, uint32_t width,
             uint32_t height) {
  // Each group of equal rows repeats the row at its start; a row is a
  // sequence of runs drawn from a generator seeded by that row.
  auto firstRowOfGroup = std::make_shared<std::vector<uint32_t>>(height);
  std::mt19937 groups(seed);
  for (uint32_t y = 0; y < height;) {
    const auto n = static_cast<uint32_t>(1 + groups() % maxEqualRows);
    // With n = 3 at y = 0, rows 0 to 2 point to row 0 and the next group starts at 3. The last
    // group is cut at height.
    for (uint32_t k = 0; k < n && y + k < height; ++k) (*firstRowOfGroup)[y + k] = y;
    y += n;
  }
  struct RowCache {
    // No row has this number, so the first call fills the cache.
    uint32_t row = UINT32_MAX;
    std::vector<Rgb> pixels;
  };
  // Copies of the returned function share this one cached row through the pointer. Calls going row
  // by row build a row once; jumping between groups gives the same pixels but rebuilds the row at
  // each jump.
  auto cache = std::make_shared<RowCache>();
  return [=](uint32_t x, uint32_t y) {
    const uint32_t source = (*firstRowOfGroup)[y];
    if (cache->row != source) {
      // Seeding by the source row makes a row's content independent of which rows were asked for
      // before.
      std::mt19937 random(seed * 7919u + source);
      cache->row = source;
      cache->pixels.clear();
      while (cache->pixels.size() < width) {
        const Rgb c = draw(colours, random);
        // The last run may reach past width; those extra pixels are not read, as x stays below
        // width.
        cache->pixels.insert(cache->pixels.end(), 1 + random() % maxRun, c);
      }
    }
    return cache->pixels[x];
  };
}

PixelFn stripes(std::vector<Rgb> colours, uint32_t period) {
  // Both period and the number of colours are divisors here, so neither may be 0.
  return [colours, period](uint32_t x, uint32_t y) { return colours[((x + y) % period) % colours.size()]; };
}

Decoded decodeToColours(const std::vector<uint8_t> &file) {
  testhost::DecodeResult r = testhost::decodeBytes(file);
  Decoded d;
  d.openResult = r.openResult;
  d.ended = r.ended;
  std::vector<Rgb> palette;
  for (const testhost::OutputCall &c : r.calls) {
    if (c.id == SORTN_BITMAP_HEADER) d.header = c.header;
    // The order in which entries arrive gives their index, which colourOf looks up below.
    if (c.id == SORTN_PALETTE_ENTRY) palette.push_back({c.red, c.green, c.blue});
  }
  const uint32_t width = d.header.width;
  // Values without a colour come out as a grey no test image uses.
  const Rgb none{1, 2, 3};
  auto colourOf = [&](uint32_t value) { return value < palette.size() ? palette[value] : none; };
  for (const std::vector<uint8_t> &line : r.lines()) {
    std::vector<Rgb> row(width);
    for (uint32_t x = 0; x < width; ++x) {
      switch (d.header.imageKind) {
        case KIND_MONO: {
          const uint8_t v = (line[x / 8] >> (7 - x % 8) & 1) ? 255 : 0;  // a set bit is white
          row[x] = {v, v, v};
          break;
        }
        // Two pixels share a byte, the left one in the high half: 0xB4 gives 11, then 4.
        case KIND_PLANAR16: row[x] = colourOf(x % 2 ? line[x / 2] & 0x0F : line[x / 2] >> 4); break;
        case KIND_PALETTE8: row[x] = colourOf(line[x]); break;
        case KIND_RGB24:  // delivered complemented; hosts show the complement
          row[x] = {static_cast<uint8_t>(~line[3 * x]), static_cast<uint8_t>(~line[3 * x + 1]),
                    static_cast<uint8_t>(~line[3 * x + 2])};
          break;
        default: row[x] = none;
      }
    }
    d.rows.push_back(std::move(row));
  }
  return d;
}

Decoded decodeByReference(const std::vector<uint8_t> &file) {
  const imgtest::RefImage ref = imgtest::referenceDecode(file, 0, imgtest::RefRules::Variants);
  Decoded d;
  // The reference decoder has no open step; 0 is what samePixels expects of a file that opened.
  d.openResult = 0;
  d.ended = !ref.lines.empty() && ref.lines.back().last;
  d.header.imageKind = ref.header.imageKind;
  d.header.width = ref.header.width;
  d.header.height = ref.header.height;
  for (const auto &row : imgtest::referenceColours(ref)) {
    std::vector<Rgb> out;
    for (const imgtest::RefRgb &c : row) out.push_back({c.r, c.g, c.b});
    d.rows.push_back(std::move(out));
  }
  return d;
}

::testing::AssertionResult samePixels(const Image &image, const Decoded &decoded) {
  if (decoded.openResult != 0) return ::testing::AssertionFailure() << "open returned " << decoded.openResult;
  if (!decoded.ended) return ::testing::AssertionFailure() << "no end break";
  // The sizes must agree before the loops below, which index the decoded rows by the image's
  // coordinates.
  if (decoded.header.width != image.width() || decoded.rows.size() != image.height())
    return ::testing::AssertionFailure() << "decoded " << decoded.header.width << " x " << decoded.rows.size()
                                         << ", expected " << image.width() << " x " << image.height();
  for (uint32_t y = 0; y < image.height(); ++y)
    for (uint32_t x = 0; x < image.width(); ++x) {
      const Rgb want = image.pixel(x, y), got = decoded.rows[y][x];
      // The unary plus in the message turns each byte into an int, so that it prints as a number
      // and not as a character.
      if (!(want == got))
        return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << "): decoded (" << +got.r << ", "
                                             << +got.g << ", " << +got.b << "), expected (" << +want.r << ", "
                                             << +want.g << ", " << +want.b << ")";
    }
  return ::testing::AssertionSuccess();
}

std::vector<uint8_t> encodeOrFail(const Image &image, const EncodeOptions &options) {
  Result<std::vector<uint8_t>> file = encodeImg(image, options);
  if (!file) {
    // ADD_FAILURE lets the function go on and return a value, which a fatal assertion cannot do
    // here. The caller receives an empty file.
    ADD_FAILURE() << file.error();
    return {};
  }
  return *file;
}

uint16_t headerWord(const std::vector<uint8_t> &file, unsigned word) {
  // Word 3 needs 8 bytes and is read big-endian from bytes 6 and 7. In a shorter file the result
  // is 0xFFFF, which a real word could also hold.
  if (file.size() < 2 * word + 2) return 0xFFFF;
  return static_cast<uint16_t>(file[2 * word] << 8 | file[2 * word + 1]);
}

std::filesystem::path freshTempDir() {
  const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = "duvoz_encode_" + std::to_string(::getpid());
  if (test != nullptr) name += std::string("_") + test->test_suite_name() + "_" + test->name();
  // Names of parameterised tests contain slashes, which would otherwise make nested folders.
  for (char &c : name)
    if (c == '/') c = '_';
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace duvoz::encode::testing
