// SPDX-License-Identifier: MIT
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
#include <vector>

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
// A file the module does not show as stored says so in plain words a person
// can act on: "this kind of IMG file is not shown: its colours would be
// wrong" (a host with a way to convert it anyway adds how).
std::string describe(const ImageProblem &problem);
// The same with the header's facts where describe() leaves them out, for
// output that shows a file's details: "has 12 planes, which the module
// delivers as planar16 (4 bits per pixel): its pixels come out wrong".
std::string explain(const ImageProblem &problem);

// A refusal, as an exception: its text is describe() and the host's `hint`.
class ImageRefused : public HostError {
 public:
  explicit ImageRefused(const ImageProblem &problem, const std::string &hint = {})
      : HostError(describe(problem) + hint), kind_(problem.kind), reason_(describe(problem)) {}
  ImageProblemKind kind() const { return kind_; }
  // describe() alone, without the hint: for a host that gives its advice once
  // for many files.
  const std::string &reason() const { return reason_; }

 private:
  ImageProblemKind kind_;
  std::string reason_;
};

// The words a host adds for its own options: after a too-large refusal,
// after a refusal that forcing would let through, and after the warning
// when it is forced through.
struct RefusalHints {
  const char *tooLarge = "";
  const char *forceable = "";
  const char *forced = "";
};

// The refusal rule a converting host applies: throws ImageRefused for any
// problem but one that forcing lets through; that one, when `force` is set,
// becomes a warning (explain() and the `forced` hint) added to `warnings`.
void refuseUnlessForced(const ImageProblem &problem, bool force, const RefusalHints &hints,
                        std::vector<std::string> &warnings);

}  // namespace duvoz::host
