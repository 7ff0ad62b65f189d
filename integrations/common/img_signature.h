// Whether the first bytes of a file look like a plain GEM IMG header:
// version 1, a header of 8 words or more, 1 to 24 planes. Viewers ask this
// before they pick a reader by content.
#pragma once

#include <cstddef>
#include <cstdint>

namespace duvoz::viewer {

inline constexpr size_t kSignatureBytes = 6;

bool looksLikeGemImg(const uint8_t *bytes, size_t available);

}  // namespace duvoz::viewer
