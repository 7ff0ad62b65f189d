// Which files a host refuses to show, and the words for each reason. The
// tool, the desktop viewers and every other host of the project share the
// rule, so that a viewer shows a file exactly when `duvoz convert` converts
// it, and says why in the same words when it does not.
#pragma once

#include "duvoz/host/error.h"
#include "duvoz/host/img_header.h"
#include "duvoz_oza.h"

#include <cstdint>
#include <string>

namespace duvoz::host {

// Large enough for any real scan, small enough to refuse a header that
// claims 65535 x 65535 pixels before anything is allocated.
inline constexpr uint64_t kDefaultMaxPixels = 400'000'000;

// What a host lets through, set once per host (like libspng's image limits).
struct ImageLimits {
  uint64_t maxPixels = kDefaultMaxPixels;
};

enum class ImageProblemKind {
  none,
  notGemImg,         // the header words are nothing like the format's (isGemImg)
  unknownKind,       // the module delivers a kind the host does not know
  empty,             // no pixels
  tooLarge,          // more pixels than the limit
  notShownAsStored,  // the module's kind does not show the file's layout as stored
};

struct ImageProblem {
  ImageProblemKind kind = ImageProblemKind::none;
  RawImgHeader raw;         // the file's own header words
  ImgBitmapHeader header{};  // what the module made of them
  uint64_t maxPixels = 0;

  explicit operator bool() const { return kind != ImageProblemKind::none; }
};

// Checked in this order: not a GEM IMG file, unknown kind, empty, too large,
// not shown as stored.
ImageProblem findImageProblem(const RawImgHeader &raw, const ImgBitmapHeader &header,
                              const ImageLimits &limits);

// One line that names the reason, for instance "not a GEM IMG file (version
// 35152, header length 20039 words, 3338 planes)" or "image too large (20000
// x 20000 = 400000000 pixels; the limit is 16777216)".
std::string describe(const ImageProblem &problem);

// A refusal, as an exception: its text is describe() and the host's `hint`.
class ImageRefused : public HostError {
 public:
  explicit ImageRefused(const ImageProblem &problem, const std::string &hint = {})
      : HostError(describe(problem) + hint), kind_(problem.kind) {}
  ImageProblemKind kind() const { return kind_; }

 private:
  ImageProblemKind kind_;
};

}  // namespace duvoz::host
