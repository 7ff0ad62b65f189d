// SPDX-License-Identifier: MIT
// How long the module takes to decode a file through the host library,
// its host touching each line (first and last byte, as the native decode
// benchmark does). The same code runs in the page's WebAssembly and in the
// native duvoz_decode_timing, so that the two figures compare like with like.
#pragma once

#include <cstdint>
#include <vector>

namespace duvoz::web {

// Milliseconds per whole decode of `bytes`, each in a fresh decoder,
// repeated for at least `minMs` (the browser's clock is coarse). Throws
// duvoz::host::HostError when the file cannot be decoded.
double timeDecode(const std::vector<uint8_t> &bytes, double minMs);

}  // namespace duvoz::web
