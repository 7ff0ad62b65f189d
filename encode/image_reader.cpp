// SPDX-License-Identifier: MIT
#include "encode/image_reader.h"

#include "encode/png_reader.h"
#include "encode/pnm_reader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace duvoz::encode {
namespace {

// Grows the data by chunks of up to 64 KiB, so the length need not be known, as with a pipe.
// Running out of memory becomes a failed result here, so readImage still reaches its fclose.
Result<std::vector<uint8_t>> readAll(std::FILE *file) {
  std::vector<uint8_t> data;
  try {
    uint8_t chunk[1 << 16];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) data.insert(data.end(), chunk, chunk + got);
  } catch (const std::bad_alloc &) {
    return fail("not enough memory to read it");
  }
  // fread returns 0 both at the end and on an error; only ferror tells them apart.
  if (std::ferror(file)) return fail(std::string("read failed: ") + std::strerror(errno));
  return data;
}

}  // namespace

Result<Image> decodeImage(std::span<const uint8_t> data) {
  if (looksLikePng(data)) return readPng(data);
  if (looksLikePnm(data)) return readPnm(data);
  return fail("not a PNG or PNM image");
}

Result<Image> readImage(const std::string &path) {
  const bool fromStdin = path == "-";
  std::FILE *file = fromStdin ? stdin : std::fopen(path.c_str(), "rb");
  if (file == nullptr) return fail(std::strerror(errno));
  Result<std::vector<uint8_t>> data = readAll(file);
  // Closed before the result is looked at, so a failed read closes it too; standard input was not
  // opened here and stays open.
  if (!fromStdin) std::fclose(file);
  if (!data) return fail(data.error());
  return decodeImage(*data);
}

}  // namespace duvoz::encode
