// SPDX-License-Identifier: MIT
// The byte path: mono, 8-bit and 24-bit lines are the decoded bytes,
// complemented, in the order the codes produce them.
#include "img/decode_row.h"

namespace duvoz {

void decodeByteLine(ByteSource &src, ImgProc *p, RepeatCodes repeats) {
  decodeRow<ZeroCountPattern::WritesOnce, PastCodes::Kept>(src, p, p->lineBuf, p->lineBytes, p->lineBufSize, repeats);
}

}  // namespace duvoz
