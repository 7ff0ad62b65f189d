// SPDX-License-Identifier: MIT
// Images made for the encoder's tests, and the way back: an IMG file decoded
// through the module's entry points into one colour per pixel.
#pragma once

#include "duvoz_oza.h"
#include "encode/image.h"
#include "encode/img_encoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace duvoz::encode::testing {

using PixelFn = std::function<Rgb(uint32_t x, uint32_t y)>;

Image makeImage(uint32_t width, uint32_t height, PixelFormat format, const PixelFn &pixel);

// Colour sets the generators draw from.
std::vector<Rgb> blackAndWhite();
std::vector<Rgb> planarColours();
std::vector<Rgb> palette8Colours();
// count distinct colours of componentBits bits a component (widened to 8 by
// repeating the top bits; 565: 5, 6 and 5 bits), drawn at random.
std::vector<Rgb> randomColours(uint32_t count, uint32_t componentBits, uint32_t seed);

// Random pixels from the colours; with colours empty, any colour at all.
PixelFn noise(std::vector<Rgb> colours, uint32_t seed);
// Horizontal runs of 1 to maxRun pixels, each of one colour, and groups of
// 1 to maxEqualRows equal rows: what line art, scans and text look like.
PixelFn runs(std::vector<Rgb> colours, uint32_t seed, uint32_t maxRun, uint32_t maxEqualRows, uint32_t width,
             uint32_t height);
// Colours repeating with a period of `period` pixels along every row, the
// phase moving by one pixel every row.
PixelFn stripes(std::vector<Rgb> colours, uint32_t period);

struct Decoded {
  int openResult = -99;
  bool ended = false;
  ImgBitmapHeader header{};
  std::vector<std::vector<Rgb>> rows;
};

// Decodes the file through the public entry points and the test host, and
// turns each line into colours with the palette the module sent.
Decoded decodeToColours(const std::vector<uint8_t> &file);

// The same, by the independent reference decoder and the rules for the
// variants of real files.
Decoded decodeByReference(const std::vector<uint8_t> &file);

// Every pixel of the image is the decoded one; stops at the first difference.
::testing::AssertionResult samePixels(const Image &image, const Decoded &decoded);

// encodeImg that must succeed.
std::vector<uint8_t> encodeOrFail(const Image &image, const EncodeOptions &options = {});

uint16_t headerWord(const std::vector<uint8_t> &file, unsigned word);

// A new, empty folder for the running test alone: ctest runs tests in
// parallel processes, so the name holds the process id and the test's name.
std::filesystem::path freshTempDir();

}  // namespace duvoz::encode::testing
