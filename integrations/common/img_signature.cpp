#include "img_signature.h"

namespace duvoz::viewer {

bool looksLikeGemImg(const uint8_t *bytes, size_t available) {
  if (bytes == nullptr || available < kSignatureBytes) return false;
  auto word = [bytes](int index) { return static_cast<unsigned>(bytes[2 * index] << 8 | bytes[2 * index + 1]); };
  unsigned version = word(0), headerLength = word(1), planes = word(2);
  return version == 1 && headerLength >= 8 && planes >= 1 && planes <= 24;
}

}  // namespace duvoz::viewer
