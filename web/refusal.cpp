#include "refusal.h"

#include "duvoz/host/image_check.h"

namespace duvoz::web {

// The host library's rule with the tool's default limit; the page has no
// option to raise it.
void checkConvertible(const duvoz::host::RawImgHeader &raw, const ImgBitmapHeader &header) {
  if (auto problem = duvoz::host::findImageProblem(raw, header, duvoz::host::ImageLimits{}))
    throw duvoz::host::ImageRefused(problem);
}

}  // namespace duvoz::web
