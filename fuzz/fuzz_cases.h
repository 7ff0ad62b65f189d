// SPDX-License-Identifier: MIT
// The three fuzz cases, each a whole host session through the public entry
// points on the test host. The libFuzzer targets call them on every input;
// the robustness tests call them on the seed corpus and on every minimised
// input in fuzz/crashers/, so a finding stays a regression test.
//
// Each returns an empty string when every property held, else what failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace duvoz::fuzz {

// The input is an IMG file followed by a control tail (read from its end):
// host faults, break answers and a stop / save / restore / fresh-record
// schedule. Checks the call order, curLine against height, that every line
// is lineBytes bytes readable, the line count, and that a resumed decode
// equals an uninterrupted one whenever the host delivers the file faithfully.
std::string decodeCase(const uint8_t *data, size_t size);

// The input is an IMG file followed by steps: read some lines, then hand an
// arbitrary 8-byte ImgSave record (its fields folded, when the step says so,
// into the file's positions and the image's lines) to VwSetData +
// VwStreamSeek and read on.
// Checks that no record makes the reader leave its buffers or deliver lines
// past height, and that a successful seek lands where the record says.
std::string recordsCase(const uint8_t *data, size_t size);

// The input is a file followed by operations on a VwCharFile: byte fetches
// (through vxfilbuf when the buffer is used up), VwCharSeek in every mode,
// VwCharTell, with host faults. Checks the handle against a model of its
// logical position and, where the host delivered faithfully, of the bytes.
std::string charReaderCase(const uint8_t *data, size_t size);

enum class Case { Decode, Records, CharReader };
std::string runCase(Case c, const uint8_t *data, size_t size);
const char *caseName(Case c);  // "decode", "records", "char_reader": folder names

// Seeds: small inputs of every image kind and code form, with control tails.
struct Seed {
  Case target;
  std::string name;
  std::vector<uint8_t> bytes;
};
std::vector<Seed> makeSeeds();

}  // namespace duvoz::fuzz
