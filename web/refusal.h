// The files the page refuses before decoding, with the duvoz tool's words.
#pragma once

#include "duvoz/host/img_header.h"
#include "duvoz_oza.h"

namespace duvoz::web {

// Throws duvoz::host::HostError with the reason the tool gives.
void checkConvertible(const duvoz::host::RawImgHeader &raw, const ImgBitmapHeader &header);

}  // namespace duvoz::web
