// SPDX-License-Identifier: MIT
#include "img_signature.h"

namespace duvoz::viewer {

bool looksLikeGemImg(const uint8_t *bytes, size_t available) {
  // Null or too few bytes answer false here, before parseRawImgHeader, which throws on input that
  // is too short.
  if (bytes == nullptr || available < duvoz::host::kMinImgFileSize) return false;
  return duvoz::host::isGemImg(duvoz::host::parseRawImgHeader(bytes, available, available));
}

}  // namespace duvoz::viewer
