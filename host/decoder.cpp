// SPDX-License-Identifier: MIT
#include "duvoz/host/decoder.h"

#include "duvoz/host/error.h"
#include "duvoz/host/image_kind.h"

#include <cstring>
#include <utility>

namespace duvoz::host {

std::string dataEndsMessage(uint32_t line, uint32_t height) {
  return "data ends in line " + std::to_string(line) + " of " + std::to_string(height);
}

std::string decodingStoppedMessage(uint32_t linesDone, uint32_t height) {
  return "decoding stopped at line " + std::to_string(linesDone) + " of " + std::to_string(height);
}
namespace {

// The public header fixes the head of the record: ImgSave at offset 0 and
// ImgBitmapHeader at offset 8. The host reads both in place.
const ImgSave &saveOf(const ImgProc *proc) { return *reinterpret_cast<const ImgSave *>(proc); }
const ImgBitmapHeader &headerOf(const ImgProc *proc) {
  return *reinterpret_cast<const ImgBitmapHeader *>(reinterpret_cast<const char *>(proc) + 8);
}

// u1 is the `this` that the constructor gave to setUser, so a Decoder must stay at its address
// while the module can call back.
Decoder &self(VwUser u1) { return *reinterpret_cast<Decoder *>(u1); }

// Erases the routine's signature to fit the one registration call; the module has to call it back
// with the signature that belongs to its SORTN number.
template <typename Routine>
VwRtn generic(Routine r) {
  return reinterpret_cast<VwRtn>(r);
}

}  // namespace

Decoder::Decoder(const Module &module, const std::string &path, DecodeListener &listener)
    : Decoder(module, openBlockFile(path), listener) {}

// A constructor that throws does not run the destructor, so each failure after allocProc calls
// release() itself. The routines and the user value are set before streamOpen, so they are in
// place for whatever the module does from there on.
Decoder::Decoder(const Module &module, BlockFilePtr file, DecodeListener &listener)
    : entry_(module.entry()), listener_(listener), file_(std::move(file)) {
  fileSize_ = blockFileSize(file_.get());
  proc_ = entry_.allocProc();
  if (proc_ == nullptr) throw HostError("out of memory (the module could not allocate its record)");
  entry_.localUp(file_.get(), &handle_, proc_);
  if (handle_ == nullptr) {
    release();
    throw HostError("out of memory (the module could not wrap the file)");
  }
  entry_.setSoRtn(SORTN_BREAK, generic(&Decoder::breakRoutine), proc_);
  entry_.setSoRtn(SORTN_SECTION_KIND, generic(&Decoder::sectionKindRoutine), proc_);
  entry_.setSoRtn(SORTN_BITMAP_HEADER, generic(&Decoder::headerRoutine), proc_);
  entry_.setSoRtn(SORTN_PALETTE_BEGIN, generic(&Decoder::paletteBeginRoutine), proc_);
  entry_.setSoRtn(SORTN_PALETTE_ENTRY, generic(&Decoder::paletteEntryRoutine), proc_);
  entry_.setSoRtn(SORTN_PALETTE_END, generic(&Decoder::paletteEndRoutine), proc_);
  entry_.setSoRtn(SORTN_SCAN_LINE, generic(&Decoder::scanLineRoutine), proc_);
  entry_.setUser(reinterpret_cast<VwUser>(this), 0, proc_);
  int result = entry_.streamOpen(handle_, IMG_FILE_ID, 0, &info_, proc_);
  if (result != 0) {
    // opened_ is still false here, so release() skips streamClose but still gives back the handle
    // and the record.
    release();
    throw HostError(result == VW_OPEN_NO_MEMORY ? "out of memory (no room for a line of this image)"
                                 : "the module refused the file (result " + std::to_string(result) + ")");
  }
  opened_ = true;
}

Decoder::~Decoder() { release(); }

// Undoes the constructor in reverse: stream, handle, record. Each step checks how far construction
// got, and the null proc_ makes a second call do nothing.
void Decoder::release() {
  if (proc_ == nullptr) return;
  if (opened_) entry_.streamClose(handle_, proc_);
  opened_ = false;
  if (handle_ != nullptr) {
    // Only receives the module's pointer to the file; file_ still owns it and closes it.
    VwBlockFile *back = nullptr;
    entry_.localDown(handle_, &back, proc_);
    handle_ = nullptr;
  }
  entry_.freeProc(proc_);
  proc_ = nullptr;
}

const ImgBitmapHeader &Decoder::header() const { return headerOf(proc_); }
uint32_t Decoder::linesDone() const { return saveOf(proc_).curLine; }

void Decoder::section() {
  entry_.streamSection(handle_, proc_);
  // exchange empties pending_ before the rethrow, so the exception is reported once and later
  // callbacks reach the listener again.
  if (pending_) std::rethrow_exception(std::exchange(pending_, nullptr));
}

ReadOutcome Decoder::read() {
  entry_.streamRead(handle_, proc_);
  if (pending_) std::rethrow_exception(std::exchange(pending_, nullptr));
  const ImgBitmapHeader &h = header();
  // Judged by the line count, not by a result of streamRead: 40 lines of 100 is stopped, and a
  // height of 0 is finished at once.
  return linesDone() >= h.height ? ReadOutcome::finished : ReadOutcome::stopped;
}

ImgSave Decoder::save() {
  // Brings the record's position up to date before it is copied out; checkDataEnd relies on the
  // same call before it reads seekPos.
  entry_.streamTell(handle_, proc_);
  ImgSave saved{};
  entry_.getData(&saved, proc_);
  return saved;
}

bool Decoder::restore(const ImgSave &saved) {
  // The saved state has to be in the record before streamSeek, which takes no position of its own.
  // On false the record already holds the new state.
  entry_.setData(&saved, proc_);
  return entry_.streamSeek(handle_, proc_) == 0;
}

// The module reads the file only as far as a line needs; once it has to
// fetch past the last byte, its reading position passes the file's size.
void Decoder::checkDataEnd() {
  // Keeps the first line at which the end was noticed. In a file of 1000 bytes, position 1000 is
  // still within the data and 1001 is past it.
  if (dataEndLine_) return;
  entry_.streamTell(handle_, proc_);
  if (saveOf(proc_).seekPos > fileSize_) dataEndLine_ = linesDone();
}

// Past the last position the module cannot read on: a line that needed
// those bytes would be made of filler, so decoding stops with the reason.
void Decoder::checkPositionLimit() const {
  if (!blockFileCutAtPositionLimit(file_.get())) return;
  throw HostError("its data goes on past 4 GiB, where the module's 32-bit file positions end (stopped at line " +
                  std::to_string(linesDone()) + ")");
}

template <typename F>
void Decoder::guarded(F &&call) {
  // Holds an exception back so that it does not unwind through the module's frames; section() or
  // read() throws it once the module has returned. Until then further callbacks skip the listener.
  if (pending_) return;
  try {
    call();
  } catch (...) {
    pending_ = std::current_exception();
  }
}

int Decoder::breakRoutine(int16_t kind, int16_t, VwUser u1, VwUser) {
  Decoder &d = self(u1);
  bool stop = false;
  d.guarded([&] {
    // The limit check comes first: if it throws, neither the data end is recorded nor the listener
    // asked.
    d.checkPositionLimit();
    d.checkDataEnd();
    stop = d.listener_.onBreak(kind, d.linesDone());
  });
  // Nonzero asks the module to stop. pending_ may also come from an earlier callback that had no
  // return value to stop with, so this is where such an error ends the decode.
  return (stop || d.pending_) ? 1 : 0;
}

void Decoder::sectionKindRoutine(int16_t kind, VwUser u1, VwUser) {
  Decoder &d = self(u1);
  d.guarded([&] { d.listener_.onSectionKind(kind); });
}

void Decoder::headerRoutine(const ImgBitmapHeader *h, VwUser u1, VwUser) {
  Decoder &d = self(u1);
  d.guarded([&] { d.listener_.onHeader(*h); });
}

void Decoder::paletteBeginRoutine(VwUser u1, VwUser) {
  Decoder &d = self(u1);
  d.guarded([&] { d.listener_.onPaletteBegin(); });
}

void Decoder::paletteEntryRoutine(uint8_t r, uint8_t g, uint8_t b, VwUser u1, VwUser) {
  Decoder &d = self(u1);
  d.guarded([&] { d.listener_.onPaletteEntry(PaletteEntry{r, g, b}); });
}

void Decoder::paletteEndRoutine(VwUser u1, VwUser) {
  Decoder &d = self(u1);
  d.guarded([&] { d.listener_.onPaletteEnd(); });
}

void Decoder::scanLineRoutine(const uint8_t *line, VwUser u1, VwUser) {
  Decoder &d = self(u1);
  d.guarded([&] {
    // The span covers the module's own line, with its length worked out from the header, and is
    // not a copy. The line number is the record's curLine at the time of the call.
    d.listener_.onLine(std::span<const uint8_t>(line, pixelBytesPerLine(d.header())), d.linesDone());
  });
}

}  // namespace duvoz::host
