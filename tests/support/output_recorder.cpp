// SPDX-License-Identifier: MIT
#include "tests/support/output_recorder.h"

#include <cstdio>
#include <cstdlib>

namespace duvoz::testhost {

namespace {

// Records what the filter sends to its output routines. The routines are plain functions that
// cannot carry a recorder, so they find it through this thread-local pointer, which the
// OutputRecorder constructor sets and the destructor puts back; nested recorders must end in
// reverse order. Each routine appends an OutputCall, and the break routine also asks the script
// for its answer. The header routine must come before the scan lines unless setLineBytes was used,
// because the line length is derived from the last header.
thread_local OutputRecorder *activeRecorder = nullptr;

}  // namespace

BreakScript goOn() { return [](int16_t, unsigned) { return 0; }; }

// The line count is never reset, not even by clear(), so a recorder kept across a resume does not
// stop at line n a second time once more lines have come.
BreakScript stopAfterLine(unsigned n) {
  return [n](int16_t kind, unsigned lines) { return kind == SOBRK_LINE && lines == n ? 1 : 0; };
}

BreakScript stopEvery(unsigned n) {
  return [n](int16_t kind, unsigned lines) { return kind == SOBRK_LINE && n != 0 && lines % n == 0 ? 1 : 0; };
}

// Every break uses up an answer, whatever its kind. The place in the list lives inside the
// function object, so a copy goes on from where the original stood at the time of copying.
BreakScript answers(std::vector<int> inOrder) {
  return [inOrder = std::move(inOrder), next = size_t{0}](int16_t, unsigned) mutable {
    return next < inOrder.size() ? inOrder[next++] : 0;
  };
}

// One routine per id, each of exactly the type the filter calls it through.
struct OutputRoutines {
  // The reference points into a vector and is good only until the next call is added.
  static OutputCall &add(int id, VwUser u1, VwUser u2) {
    OutputRecorder &r = OutputRecorder::active();
    OutputCall &c = r.calls_.emplace_back();
    c.id = id;
    c.user1 = u1;
    c.user2 = u2;
    return c;
  }

  static int breakCall(int16_t kind, int16_t zero, VwUser u1, VwUser u2) {
    OutputRecorder &r = OutputRecorder::active();
    // scanLine has already counted its line, so the break after the first line passes 1 to the
    // script.
    const int answer = r.script_(kind, r.linesSeen_);
    OutputCall &c = add(SORTN_BREAK, u1, u2);
    c.kind = kind;
    c.zero = zero;
    c.answer = answer;
    return answer;
  }

  static void sectionKind(int16_t kind, VwUser u1, VwUser u2) { add(SORTN_SECTION_KIND, u1, u2).kind = kind; }

  static void bitmapHeader(const ImgBitmapHeader *h, VwUser u1, VwUser u2) {
    OutputCall &c = add(SORTN_BITMAP_HEADER, u1, u2);
    c.pointer = h;
    // A null header is still logged, but the last real header stays in force for the line length.
    if (h != nullptr) {
      c.header = *h;
      OutputRecorder::active().lastHeader_ = *h;
    }
  }

  static void paletteBegin(VwUser u1, VwUser u2) { add(SORTN_PALETTE_BEGIN, u1, u2); }

  static void paletteEntry(uint8_t red, uint8_t green, uint8_t blue, VwUser u1, VwUser u2) {
    OutputCall &c = add(SORTN_PALETTE_ENTRY, u1, u2);
    c.red = red;
    c.green = green;
    c.blue = blue;
  }

  static void paletteEnd(VwUser u1, VwUser u2) { add(SORTN_PALETTE_END, u1, u2); }

  static void scanLine(const uint8_t *line, VwUser u1, VwUser u2) {
    OutputRecorder &r = OutputRecorder::active();
    const uint32_t n = r.bytesPerLine();
    OutputCall &c = add(SORTN_SCAN_LINE, u1, u2);
    c.pointer = line;
    // The caller's line must hold n readable bytes. A null line is logged with no bytes and still
    // counts in linesSeen_.
    if (line != nullptr) c.line.assign(line, line + n);
    ++r.linesSeen_;
  }
};

OutputRecorder::OutputRecorder() : previous_(activeRecorder) { activeRecorder = this; }
OutputRecorder::~OutputRecorder() { activeRecorder = previous_; }

OutputRecorder &OutputRecorder::active() {
  if (activeRecorder == nullptr) {
    std::fprintf(stderr, "test host: an output routine was called with no OutputRecorder alive\n");
    std::abort();
  }
  return *activeRecorder;
}

// The cast only fits the table's common pointer type; the filter must call each routine through
// its real type. An unknown id gives null, which install() passes on to VwSetSoRtn as it is.
VwRtn OutputRecorder::routineFor(int16_t id) {
  switch (id) {
    case SORTN_BREAK: return reinterpret_cast<VwRtn>(&OutputRoutines::breakCall);
    case SORTN_SECTION_KIND: return reinterpret_cast<VwRtn>(&OutputRoutines::sectionKind);
    case SORTN_BITMAP_HEADER: return reinterpret_cast<VwRtn>(&OutputRoutines::bitmapHeader);
    case SORTN_PALETTE_BEGIN: return reinterpret_cast<VwRtn>(&OutputRoutines::paletteBegin);
    case SORTN_PALETTE_ENTRY: return reinterpret_cast<VwRtn>(&OutputRoutines::paletteEntry);
    case SORTN_PALETTE_END: return reinterpret_cast<VwRtn>(&OutputRoutines::paletteEnd);
    case SORTN_SCAN_LINE: return reinterpret_cast<VwRtn>(&OutputRoutines::scanLine);
    default: return nullptr;
  }
}

void OutputRecorder::install(ImgProc *proc) const {
  for (int16_t id : kAllOutputIds) VwSetSoRtn(id, routineFor(id), proc);
}

void OutputRecorder::install(ImgProc *proc, std::initializer_list<int16_t> ids) const {
  for (int16_t id : ids) VwSetSoRtn(id, routineFor(id), proc);
}

// An explicit length wins over the header; with neither, lines are logged empty. Bits are rounded
// up to whole bytes: 13 pixels of 1 bit give (13 + 7) / 8 = 2. Width is widened first so that the
// product is computed in 32 bits.
uint32_t OutputRecorder::bytesPerLine() const {
  if (lineBytes_) return *lineBytes_;
  if (!lastHeader_) return 0;
  return (uint32_t{lastHeader_->width} * lastHeader_->bitsPerPixel + 7) / 8;
}

std::vector<int> OutputRecorder::ids() const {
  std::vector<int> out;
  for (const OutputCall &c : calls_) out.push_back(c.id);
  return out;
}

std::vector<std::vector<uint8_t>> OutputRecorder::lines() const {
  std::vector<std::vector<uint8_t>> out;
  for (const OutputCall &c : calls_)
    if (c.id == SORTN_SCAN_LINE) out.push_back(c.line);
  return out;
}

std::vector<std::array<uint8_t, 3>> OutputRecorder::palette() const {
  std::vector<std::array<uint8_t, 3>> out;
  for (const OutputCall &c : calls_)
    if (c.id == SORTN_PALETTE_ENTRY) out.push_back({c.red, c.green, c.blue});
  return out;
}

std::optional<ImgBitmapHeader> OutputRecorder::header() const { return lastHeader_; }

// The last header and a length set by setLineBytes also survive, so recording can go on in the
// middle of an image.
void OutputRecorder::clear() { calls_.clear(); }

}  // namespace duvoz::testhost
