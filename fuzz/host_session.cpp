// SPDX-License-Identifier: MIT
#include "fuzz/host_session.h"

namespace duvoz::fuzz {

namespace {

// Plays the host for the fuzz cases: it opens a record on a test file, runs its section and reads,
// and checks what the filter calls back. The routines find their session through user1 and append
// one event per call to a shared list. The section and read methods clear that list, run the
// filter and then judge the order and content of what was recorded. A record must be opened first,
// because opening sets the header copy and line size that the later checks use.
HostSession &sessionOf(VwUser user1) { return *reinterpret_cast<HostSession *>(user1); }

// Hashes bytes that have already been copied out of the module's buffer (the
// copy is what checks, byte for byte, that the whole line is readable).
__attribute__((no_sanitize("address"))) uint64_t hashBytes(const uint8_t *p, size_t n) {
  // The length goes into the seed, so an empty line still hashes to a value that depends on n
  // alone.
  uint64_t h = 0x9E3779B97F4A7C15u ^ n;
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3u;
  return h;
}

}  // namespace

// The output routines, each of exactly the type the filter calls it through.
struct SessionRoutines {
  // The reference lasts only until the next add, which may reallocate the list, so callers fill
  // the event at once.
  static OutputEvent &add(VwUser u1, int16_t id) {
    OutputEvent &e = sessionOf(u1).events_.emplace_back();
    e.id = id;
    return e;
  }
  static int breakCall(int16_t kind, int16_t zero, VwUser u1, VwUser) {
    HostSession &s = sessionOf(u1);
    const uint16_t curLine = saveIn(s.proc()).curLine;
    int answer = 0;
    // Neither opening a fresh record nor restoring a save resets this total, so a schedule that
    // keeps going back still ends. With a cap of 3, the third line break answers 1 without asking
    // wantStop, and so does each later one.
    ++s.linesTotal_;
    if (kind == SOBRK_LINE) {
      if (s.linesTotal_ >= s.cap_) {
        s.budgetSpent_ = true;
        answer = 1;
      } else {
        answer = s.wantStop() ? 1 : 0;
      }
    }
    OutputEvent &e = add(u1, SORTN_BREAK);
    e.kind = kind;
    e.zero = zero;
    e.answer = answer;
    e.curLine = curLine;
    return answer;
  }
  static void sectionKind(int16_t kind, VwUser u1, VwUser) { add(u1, SORTN_SECTION_KIND).kind = kind; }
  static void bitmapHeader(const ImgBitmapHeader *h, VwUser u1, VwUser) {
    HostSession &s = sessionOf(u1);
    add(u1, SORTN_BITMAP_HEADER);
    // The host receives the record's own header, as filled by the open.
    const auto *inRecord = reinterpret_cast<const ImgBitmapHeader *>(reinterpret_cast<const uint8_t *>(s.proc()) + 8);
    // Both the address and the content must match: a copy of the header fails, and so does a
    // record whose header changed since the open.
    s.sawHeader_ = h == inRecord && std::memcmp(h, &s.header_, sizeof *h) == 0;
  }
  static void paletteBegin(VwUser u1, VwUser) { add(u1, SORTN_PALETTE_BEGIN); }
  static void paletteEntry(uint8_t, uint8_t, uint8_t, VwUser u1, VwUser) { add(u1, SORTN_PALETTE_ENTRY); }
  static void paletteEnd(VwUser u1, VwUser) { add(u1, SORTN_PALETTE_END); }
  static void scanLine(const uint8_t *line, VwUser u1, VwUser) {
    HostSession &s = sessionOf(u1);
    OutputEvent &e = add(u1, SORTN_SCAN_LINE);
    e.nullLine = line == nullptr;
    if (line != nullptr && s.lineBytes_ > 0) {
      std::memcpy(s.lineCopy_.data(), line, s.lineBytes_);  // reads every byte the host may read
      e.lineHash = hashBytes(s.lineCopy_.data(), s.lineBytes_);
    }
  }
};

std::string HostSession::openRecord() {
  closeRecord();
  testhost::ModuleRecord &r = record_.emplace(file_);
  if (r.proc == nullptr) return "VwAllocProc failed";
  if (r.handle == nullptr) return "VwLocalUp gave no handle";
  r.install(SORTN_BREAK, reinterpret_cast<VwRtn>(&SessionRoutines::breakCall));
  r.install(SORTN_SECTION_KIND, reinterpret_cast<VwRtn>(&SessionRoutines::sectionKind));
  r.install(SORTN_BITMAP_HEADER, reinterpret_cast<VwRtn>(&SessionRoutines::bitmapHeader));
  r.install(SORTN_PALETTE_BEGIN, reinterpret_cast<VwRtn>(&SessionRoutines::paletteBegin));
  r.install(SORTN_PALETTE_ENTRY, reinterpret_cast<VwRtn>(&SessionRoutines::paletteEntry));
  r.install(SORTN_PALETTE_END, reinterpret_cast<VwRtn>(&SessionRoutines::paletteEnd));
  r.install(SORTN_SCAN_LINE, reinterpret_cast<VwRtn>(&SessionRoutines::scanLine));
  // The record keeps this session's address, so the session must not move while the record is
  // open.
  r.setUser(reinterpret_cast<VwUser>(this), 0);
  ImgFileInfo info{};
  const int opened = r.open(IMG_FILE_ID, info);
  // Truncated input and host faults get no exemption: any answer but 0 is a failure.
  if (opened != 0) return "VwStreamOpen answered " + std::to_string(opened);
  // The header may differ from an earlier record's when the host delivers
  // the file differently this time; the checks follow this record's.
  std::memcpy(&header_, reinterpret_cast<const uint8_t *>(r.proc) + 8, sizeof header_);
  lineBytes_ = lineBytesOf(header_.width, header_.bitsPerPixel);
  lineCopy_.assign(lineBytes_, 0);
  cap_ = lineCap(lineBytes_);
  // Room for two events per line, the scan line and its break, plus two spare.
  events_.reserve(2 * size_t{cap_} + 2);
  return "";
}

std::string HostSession::section() {
  events_.clear();
  sawHeader_ = false;
  if (record_->section() != 0) return "VwStreamSection did not answer 0";
  if (!sawHeader_) return "routine 36 did not receive the record's header";
  const bool palette = header_.imageKind == KIND_PLANAR16 || header_.imageKind == KIND_PALETTE8;
  std::vector<int16_t> expected = {SORTN_SECTION_KIND, SORTN_BITMAP_HEADER};
  if (palette) {
    expected.push_back(SORTN_PALETTE_BEGIN);
    // Sixteen entries are expected even for the 8-bit kind, making 20 calls with a palette and 2
    // without.
    expected.insert(expected.end(), 16, SORTN_PALETTE_ENTRY);
    expected.push_back(SORTN_PALETTE_END);
  }
  if (events_.size() != expected.size()) return "the section made the wrong number of calls";
  for (size_t i = 0; i < expected.size(); ++i)
    if (events_[i].id != expected[i]) return "the section's calls are out of order";
  if (events_[0].kind != SECTION_KIND_BITMAP) return "the section kind is not 4";
  if (header_.structSize != sizeof(ImgBitmapHeader) || header_.tileHeight != 1 || header_.planes != 1 ||
      header_.tileWidth != header_.width)
    return "the bitmap header's fixed fields are wrong";
  events_.clear();
  return "";
}

void HostSession::closeRecord() { record_.reset(); }

std::string HostSession::read(ReadOutcome &outcome) {
  events_.clear();
  // Taken before the read, which moves curLine on.
  const uint16_t startLine = saveIn(proc()).curLine;
  if (record_->read() != 0) return "VwStreamRead did not answer 0";
  std::string failure = checkRead(events_, startLine, header_.height, outcome);
  if (!failure.empty()) return failure;
  if (onLine)
    for (size_t i = 0; i < events_.size(); i += 2) onLine(events_[i + 1].curLine, events_[i].lineHash);
  return "";
}

}  // namespace duvoz::fuzz
