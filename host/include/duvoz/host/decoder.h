// SPDX-License-Identifier: MIT
// One file decoded through the module, in the host's calling order:
// VwAllocProc, VwLocalUp, VwSetSoRtn/VwSetUser, VwStreamOpen (constructor);
// VwStreamSection (section); VwStreamRead (read); VwStreamTell + VwGetData
// (save); VwSetData + VwStreamSeek (restore); VwStreamClose, VwLocalDown,
// VwFreeProc (destructor).
//
// Every output call of the module reaches the DecodeListener. An exception
// thrown by the listener never travels through the module: the decoder
// stops the module at the next break and rethrows it from read().
#pragma once

#include "duvoz/host/block_file.h"
#include "duvoz/host/module.h"
#include "duvoz_oza.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <string>

namespace duvoz::host {

struct PaletteEntry {
  uint8_t red, green, blue;
  bool operator==(const PaletteEntry &) const = default;
};

class DecodeListener {
 public:
  virtual ~DecodeListener() = default;
  virtual void onSectionKind(int16_t /*kind*/) {}
  virtual void onHeader(const ImgBitmapHeader & /*header*/) {}
  virtual void onPaletteBegin() {}
  virtual void onPaletteEntry(PaletteEntry /*entry*/) {}
  virtual void onPaletteEnd() {}
  // `line` holds the pixel bytes of the line (pixelBytesPerLine), as the
  // module delivers them: complemented, so a set bit of a mono line is white.
  // `lineNumber` counts from 1. The bytes stand only during the call.
  virtual void onLine(std::span<const uint8_t> /*line*/, uint32_t /*lineNumber*/) {}
  // After every line: SOBRK_LINE, or SOBRK_END after the last one. Answer
  // true at SOBRK_LINE to stop; read() then returns ReadOutcome::stopped.
  virtual bool onBreak(int16_t /*kind*/, uint32_t /*linesDone*/) { return false; }
};

enum class ReadOutcome { finished, stopped };

// The words every host uses for a decode that ends short. A warning: the
// data ran out in `line` (dataEndLine()), and the rows past it are blank.
std::string dataEndsMessage(uint32_t line, uint32_t height);
// A failure: the module stopped by itself after `linesDone` lines.
std::string decodingStoppedMessage(uint32_t linesDone, uint32_t height);

class Decoder {
 public:
  // Opens the file through the module (VwStreamOpen). Takes `file` over.
  // Throws HostError when the module cannot take the file.
  Decoder(const Module &module, BlockFilePtr file, DecodeListener &listener);
  // The same for the file at `path` (kind-1 style open by name).
  Decoder(const Module &module, const std::string &path, DecodeListener &listener);
  Decoder(const Decoder &) = delete;
  Decoder &operator=(const Decoder &) = delete;
  ~Decoder();

  // Section kind, header and, for the palette kinds, the 16 palette entries.
  void section();
  // Lines until the last one or until the listener stops at a break.
  // Throws HostError when the data goes on past the last position the
  // interface can express (a file of 4 GiB and more): never wraps or loops.
  ReadOutcome read();
  // The 8-byte position record of the current break.
  ImgSave save();
  // Back to a saved record, also in a fresh Decoder of the same file. Returns
  // the module's seek result: false when the saved position lies where the
  // file delivers nothing (every later byte then reads as the end of data).
  bool restore(const ImgSave &saved);

  // Valid from construction on.
  const ImgBitmapHeader &header() const;
  const ImgFileInfo &fileInfo() const { return info_; }
  uint32_t linesDone() const;
  uint64_t fileSize() const { return fileSize_; }
  // The line in which the data ran out, when the module had to read past the
  // end of the file to complete a line; empty while the data has sufficed.
  std::optional<uint32_t> dataEndLine() const { return dataEndLine_; }

 private:
  static int breakRoutine(int16_t kind, int16_t zero, VwUser u1, VwUser u2);
  static void sectionKindRoutine(int16_t kind, VwUser u1, VwUser u2);
  static void headerRoutine(const ImgBitmapHeader *h, VwUser u1, VwUser u2);
  static void paletteBeginRoutine(VwUser u1, VwUser u2);
  static void paletteEntryRoutine(uint8_t r, uint8_t g, uint8_t b, VwUser u1, VwUser u2);
  static void paletteEndRoutine(VwUser u1, VwUser u2);
  static void scanLineRoutine(const uint8_t *line, VwUser u1, VwUser u2);
  template <typename F>
  void guarded(F &&call);
  void checkDataEnd();
  void checkPositionLimit() const;
  void release();

  const EntryPoints &entry_;
  DecodeListener &listener_;
  BlockFilePtr file_;
  uint64_t fileSize_ = 0;
  ImgProc *proc_ = nullptr;
  VwCharFile *handle_ = nullptr;
  bool opened_ = false;
  ImgFileInfo info_{};
  std::optional<uint32_t> dataEndLine_;
  std::exception_ptr pending_;
};

}  // namespace duvoz::host
