// SPDX-License-Identifier: MIT
// Runs a whole decode through the public entry points, the way a host does:
// GetRtns, AllocProc, LocalUp, SetSoRtn, SetUser, StreamOpen, StreamSection,
// StreamRead until the image has ended, StreamClose, LocalDown, FreeProc.
// Every entry point is taken from the table VwGetRtns fills.
//
//   DecodeResult r = decodeBytes(imgFile(...));
//   EXPECT_EQ(r.openResult, 0);
//   EXPECT_EQ(r.lines().size(), 50u);
//
// With resumeInFreshRecord, every stop that the break script asks for is
// followed by a save (StreamTell, GetData), the teardown of the record, and a
// resume in a new one (AllocProc, LocalUp, routines, StreamOpen, SetData,
// StreamSeek) before reading on: what a host that re-enters an image later
// does. The section is announced only once.
#pragma once

#include "tests/support/memory_file.h"
#include "tests/support/output_recorder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace duvoz::testhost {

struct DecodeOptions {
  std::vector<int16_t> routines{kAllOutputIds.begin(), kAllOutputIds.end()};  // ids to install
  BreakScript breaks = goOn();
  uint32_t lineBytes = 0;          // bytes of each line to record; 0: from the header
  bool copyLines = true;           // false: record the calls but copy no line bytes (big inputs, fuzzing)
  VwUser user1 = 0;
  VwUser user2 = 0;
  int16_t fileId = IMG_FILE_ID;
  bool announceSection = true;     // call VwStreamSection after a successful open
  bool resumeInFreshRecord = false;
  unsigned maxReadCalls = 1u << 20;  // a guard against a decoder that never ends
};

struct DecodeResult {
  int openResult = 0;
  ImgFileInfo info{};
  std::vector<OutputCall> calls;   // every output call, in order
  std::vector<ImgSave> saves;      // the records saved at each stop (resumeInFreshRecord)
  std::vector<int> seekResults;    // VwStreamSeek at each resume
  unsigned readCalls = 0;          // calls of VwStreamRead
  bool ended = false;              // a break of kind SOBRK_END arrived
  ImgSave finalSave{};             // ImgSave as it stood before the close

  std::vector<std::vector<uint8_t>> lines() const;
  std::vector<int> ids() const;
};

// Decodes file (a MemoryFile of an alive MemoryDisk). Needs no recorder: it makes its own.
DecodeResult decode(MemoryFile &file, const DecodeOptions &options = {});
// The same on a fresh disk holding bytes as its main file.
DecodeResult decodeBytes(const std::vector<uint8_t> &bytes, const DecodeOptions &options = {});

}  // namespace duvoz::testhost
