// SPDX-License-Identifier: MIT
// Turning decoded rows into delivered RGB lines, for the true-colour and
// 5-8 plane layouts. Rows hold the coded bytes complemented, as the decoder
// writes every byte, and every byte these write is the complement of the
// pixel's colour component, as every KIND_RGB24 line is.
#pragma once

#include <cstdint>

namespace duvoz {

// Plane rows to one delivered value per pixel: pixel 8i+k takes bit 7-k of
// rows[p][i] as its bit p; 5 to 8 planes. Writes 8 x planeBytes colours from rgbOfValue
// (R, G, B in bits 0-7, 8-15, 16-23).
void planesToRgb(uint8_t *out, const uint8_t *const *rows, unsigned planes, uint32_t planeBytes,
                 const uint32_t *rgbOfValue);

// Fifteen plane rows (red bits 0-4 in planes 0-4, green 5-9, blue 10-14) to
// 8 x planeBytes pixels of R, G, B.
void planes555ToRgb(uint8_t *out, const uint8_t *const *rows, uint32_t planeBytes);

// Chunky coded lines to `pixels` pixels of R, G, B: RGB565 big-endian, x, R, G, B, and B, G, R.
void rgb565ToRgb(uint8_t *out, const uint8_t *row, uint32_t pixels);
void xrgbToRgb(uint8_t *out, const uint8_t *row, uint32_t pixels);
// B, G, R to R, G, B.
void bgrToRgb(uint8_t *out, const uint8_t *row, uint32_t pixels);

// A component of `bits` bits scaled to 0-255 (bit replication: 0 and the top value give 0 and 255).
constexpr uint8_t scaleComponent(uint32_t v, unsigned bits) {
  return static_cast<uint8_t>(bits == 5 ? (v << 3 | v >> 2) : (v << 2 | v >> 4));
}

}  // namespace duvoz
