// SPDX-License-Identifier: MIT
// Merging four plane rows into a line of 4-bit pixels, two to a byte.
//
// Plane byte b of plane p covers eight pixels and the four output bytes of
// one group: output byte k takes bit 7-2k of b into bit 4+p (left pixel) and
// bit 6-2k into bit p (right pixel).
#pragma once

#include <cstdint>

namespace duvoz {

// Writes groups [0, groups) of out from the four rows; every bit of those
// output bytes comes from a plane.
void mergePlanes(uint8_t *out, const uint8_t *const rows[4], uint32_t groups);

// Puts plane `plane`'s bits of groups [from, to) of out from its row and
// leaves every other bit as it was.
void mergeOnePlane(uint8_t *out, const uint8_t *row, unsigned plane, uint32_t from, uint32_t to);

}  // namespace duvoz
