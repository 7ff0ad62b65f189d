// SPDX-License-Identifier: MIT
// The decode case: a whole decode of the input file with the host's break
// answers, stops, saves, restores, fresh records and read faults taken from
// the control tail. A faithful host (no faults) must see exactly the lines of
// an uninterrupted decode, however the decode was cut up.
#include "fuzz/control_bytes.h"
#include "fuzz/fuzz_cases.h"
#include "fuzz/host_session.h"

#include <cstring>

namespace duvoz::fuzz {

namespace {

constexpr unsigned kMaxRestores = 4;

// What a host can expect from the header alone: the image-kind table.
struct HeaderModel {
  uint16_t width = 0, height = 0, kind = 0, bitsPerPixel = 0;
};

HeaderModel modelOf(const std::vector<uint8_t> &file) {
  auto word = [&](size_t i) -> uint16_t {
    const uint8_t hi = 2 * i < file.size() ? file[2 * i] : 0xFF;  // past the end: 0xFF
    const uint8_t lo = 2 * i + 1 < file.size() ? file[2 * i + 1] : 0xFF;
    return static_cast<uint16_t>(hi << 8 | lo);
  };
  HeaderModel m;
  m.width = word(6);
  m.height = word(7);
  const uint16_t headerLength = word(1), planes = word(2);
  // Other headers than 9 words: 5-8 planes, the TIMG stream and chunky true
  // colour are delivered as R, G, B; every other count as four-bit pixels.
  const bool timg = headerLength > 9 && word(8) == 0x5449 && word(9) == 0x4D47;
  const bool rgb = (planes >= 5 && planes <= 8) || (planes == 15 && timg) || planes == 16 || planes == 24 ||
                   planes == 32;
  // 9 words: word 8 = 3 on one plane is 24-bit colour with tripled counts,
  // word 8 = 0 or 1 on 2-4 planes plane lines as without it.
  const bool nineWordPlanes = headerLength == 9 && planes >= 2 && planes <= 4 && word(8) <= 1;
  if (headerLength == 9 && planes == 1 && word(8) == 3) {
    m.kind = KIND_RGB24, m.bitsPerPixel = 24;
  } else if (planes == 1) {
    m.kind = KIND_MONO, m.bitsPerPixel = 1;
  } else if (nineWordPlanes) {
    m.kind = KIND_PLANAR16, m.bitsPerPixel = 4;
  } else if (headerLength != 9 && rgb) {
    m.kind = KIND_RGB24, m.bitsPerPixel = 24;
  } else if (headerLength != 9) {
    m.kind = KIND_PLANAR16, m.bitsPerPixel = 4;
  } else if (word(8) & 1) {
    m.kind = KIND_PALETTE8, m.bitsPerPixel = 8;
  } else {
    m.kind = KIND_RGB24, m.bitsPerPixel = 24;
  }
  return m;
}

// Host faults chosen by the control tail; none makes the host faithful.
struct Faults {
  uint8_t kind = 0;  // 0 none, 1 short reads, 2 a failing read, 3 failing seeks
  bool overReport = false;
  uint16_t param = 0;
  bool faithful() const { return kind == 0 && !overReport; }
};

void applyFaults(testhost::MemoryFile &file, const Faults &f) {
  using testhost::FileOp;
  switch (f.kind) {
    case 1: file.setMaxPerRead(1u + f.param % 4096u); break;
    case 2:
      file.fail(FileOp::Read, testhost::onCall(1u + (f.param & 7u)));
      file.setFailedReadDelivers((f.param >> 3) % 4097u);
      break;
    case 3:
      file.fail(FileOp::Seek, (f.param & 1) != 0 ? testhost::fromCall(1u + (f.param >> 1 & 7u))
                                                 : testhost::onCall(1u + (f.param >> 1 & 7u)));
      break;
    default: break;
  }
  // One read claims more than it was asked for; a host that did so on every
  // read would hand out an endless file, which no decoder can finish.
  if (f.overReport) file.setOverReport(1u + (f.param >> 8), testhost::onCall(1u + (f.param & 7u)));
}

// The uninterrupted decode of a faithful host, as far as the budget goes.
std::string referenceLines(const std::vector<uint8_t> &file, const HeaderModel &m, std::vector<uint64_t> &lines) {
  testhost::MemoryDisk disk;
  HostSession s(disk.file(file));
  std::string failure;
  if (!(failure = s.openRecord()).empty() || !(failure = s.section()).empty()) return "reference: " + failure;
  s.onLine = [&](uint16_t, uint64_t hash) { lines.push_back(hash); };
  ReadOutcome outcome;
  if (!(failure = s.read(outcome)).empty()) return "reference: " + failure;
  const unsigned cap = lineCap(lineBytesOf(m.width, m.bitsPerPixel));
  if (lines.size() != std::min<size_t>(m.height, cap))
    return "reference: " + std::to_string(lines.size()) + " lines for a height of " + std::to_string(m.height);
  return "";
}

}  // namespace

std::string decodeCase(const uint8_t *data, size_t size) {
  ControlBytes control(data, size);
  const auto flags = control.take<uint8_t>();
  Faults faults;
  // Half the inputs get a faithful host, so that the resume property is checked often.
  faults.kind = (flags & 4) != 0 ? (flags & 3) : 0;
  faults.overReport = (flags & 7) == 4;
  faults.param = control.take<uint16_t>();
  const bool saveInsideBreak = (flags & 8) != 0;
  const auto stopMask = control.take<uint32_t>();
  auto actions = control.take<uint32_t>();
  const std::vector<uint8_t> bytes = control.rest();

  const HeaderModel model = modelOf(bytes);
  std::string failure;
  std::vector<uint64_t> reference;
  if (faults.faithful() && !(failure = referenceLines(bytes, model, reference)).empty()) return failure;

  testhost::MemoryDisk disk;
  testhost::MemoryFile &file = disk.file(bytes);
  applyFaults(file, faults);
  HostSession s(file);
  if (!(failure = s.openRecord()).empty() || !(failure = s.section()).empty()) return failure;
  const ImgBitmapHeader header = s.header();
  if (faults.faithful() && (header.width != model.width || header.height != model.height ||
                            header.imageKind != model.kind || header.bitsPerPixel != model.bitsPerPixel))
    return "the bitmap header differs from the file's header";

  std::vector<ImgSave> saves;
  auto save = [&] {
    VwStreamTell(s.handle(), s.proc());
    ImgSave saved;
    VwGetData(&saved, s.proc());
    saves.push_back(saved);
  };
  unsigned breaks = 0;
  s.wantStop = [&] {
    const bool stop = (stopMask >> (breaks++ % 32) & 1) != 0;
    if (stop && saveInsideBreak) save();
    return stop;
  };
  std::string lineFailure;  // the first line that differs, reported after its read
  s.onLine = [&](uint16_t curLine, uint64_t hash) {
    if (!faults.faithful() || curLine > reference.size() || !lineFailure.empty()) return;
    if (hash != reference[curLine - 1])
      lineFailure = "line " + std::to_string(curLine) + " differs from the uninterrupted decode";
  };
  auto nextAction = [&] {
    const unsigned a = actions & 3;
    actions = actions >> 2 | actions << 30;
    return a;
  };

  unsigned restores = 0;
  auto restore = [&](const ImgSave &saved) -> std::string {
    VwSetData(&saved, s.proc());
    const int sought = VwStreamSeek(s.handle(), s.proc());
    if (sought != 0 && sought != -1) return "VwStreamSeek answered " + std::to_string(sought);
    return "";
  };

  for (;;) {
    ReadOutcome outcome;
    if (!(failure = s.read(outcome)).empty()) return failure;
    if (!lineFailure.empty()) return lineFailure;
    if (s.budgetSpent()) break;
    const unsigned action = nextAction();
    if (!outcome.stopped) {
      // The image has ended: go back to an earlier save, or finish.
      if (action != 3 || saves.empty() || restores == kMaxRestores) break;
      ++restores;
      if (!(failure = restore(saves[(actions >> 8) % saves.size()])).empty()) return failure;
      continue;
    }
    switch (action) {
      case 0: break;  // read on straight away
      case 1:
        if (!saveInsideBreak) save();
        break;
      case 2: {
        // Re-enter later, in a fresh record of the same file.
        if (!saveInsideBreak) save();
        const ImgSave saved = saves.back();
        if (!(failure = s.openRecord()).empty()) return failure;
        if (faults.faithful() && std::memcmp(&s.header(), &header, sizeof header) != 0)
          return "a fresh record of the same file has another header";
        if (!(failure = restore(saved)).empty()) return failure;
        break;
      }
      case 3:
        if (!saves.empty() && restores < kMaxRestores) {
          ++restores;
          if (!(failure = restore(saves[(actions >> 8) % saves.size()])).empty()) return failure;
        }
        break;
    }
  }
  return "";
}

}  // namespace duvoz::fuzz
