// SPDX-License-Identifier: MIT
#include "tests/img/img_session.h"

#include <cstdio>

namespace duvoz::imgtest {

// Drives one in-memory image file through the module's calls while a recorder collects the output,
// and gives the tests helpers to inspect both. The constructor builds the record on the disk's
// file, then installs the recorder on proc. A successful open sets how many bytes of each line are
// kept, so it comes before reading.
ImgSession::ImgSession(std::vector<uint8_t> bytes) : file(disk.file(std::move(bytes))), record(file) {
  out.install(proc);
}

int ImgSession::open(int16_t fileId) {
  const int result = record.open(fileId, info);
  // Record each line as the reader counts it; a test may ask for more.
  if (result == 0) out.setLineBytes(proc->lineBytes);
  return result;
}

ImgSave ImgSession::tell() {
  record.tell();
  return saved();
}

ImgSave ImgSession::saved() const { return record.saved(); }

int ImgSession::restore(const ImgSave &save) {
  record.setData(save);
  return seek();
}

bool ImgSession::ended() const {
  for (const auto &c : out.calls())
    if (c.id == SORTN_BREAK && c.kind == SOBRK_END) return true;
  return false;
}

void ImgSession::readToEnd() {
  for (;;) {
    const size_t before = out.calls().size();
    read();
    // The unchanged call count stops the loop when a read sends nothing, as after the data's end;
    // without it the loop could spin forever.
    if (ended() || out.calls().size() == before) return;
  }
}

void probeBreaks(ImgSession &s, BreakProbe &probe, testhost::BreakScript answers) {
  // The script holds s and probe by reference, so both must outlive it; the fields are sampled
  // before the answer is given.
  s.out.setBreakScript([&s, &probe, answers](int16_t kind, unsigned lines) {
    const ImgSave now = s.saved();
    probe.curLine.push_back(now.curLine);
    probe.repeatCount.push_back(now.repeatCount);
    probe.kind.push_back(kind);
    return answers(kind, lines);
  });
}

uint32_t readingPosition(const ImgProc *p) {
  // bytesLeft goes negative past the end, so the position keeps counting: 4096 - 4096 + (0 - (-1))
  // gives 1 after one fetch from an empty file.
  return p->nextBlockPos - kInputBlock + static_cast<uint32_t>(p->bufCount - p->bytesLeft);
}

std::string hex(const std::vector<uint8_t> &bytes) {
  std::string s;
  char b[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(b, sizeof b, "%02X", bytes[i]);
    if (i != 0) s += ' ';
    s += b;
  }
  return s;
}

bool modelReadsLayout(const std::vector<uint8_t> &file) {
  auto word = [&file](size_t i) {
    // Big-endian; a word not wholly inside the file reads as 0xFFFF.
    return file.size() < 2 * i + 2 ? uint16_t{0xFFFF} : static_cast<uint16_t>(file[2 * i] << 8 | file[2 * i + 1]);
  };
  const uint16_t version = word(0), headerLength = word(1), planes = word(2), word8 = word(8);
  // Version 3 is read as one stream, and 9-word headers whose plane word does
  // not fit their kind by their own layouts.
  if (version == 3) return false;
  if (headerLength == 9 && ((planes == 1 && word8 == 3) || (planes >= 2 && planes <= 4 && word8 <= 1))) return false;
  if (planes == 1 || headerLength == 9 || planes == 4) return true;
  // Plane count 15 is named only with the tag at bytes 16 to 19; without it the result is true.
  const bool named = planes == 2 || planes == 3 || (planes >= 5 && planes <= 8) || planes == 16 || planes == 24 ||
                     planes == 32 || (planes == 15 && file.size() >= 20 && file[16] == 'T' && file[17] == 'I' &&
                                      file[18] == 'M' && file[19] == 'G');
  return !named;
}

std::vector<std::string> hexLines(const std::vector<std::vector<uint8_t>> &lines) {
  std::vector<std::string> out;
  for (const auto &l : lines) out.push_back(hex(l));
  return out;
}

}  // namespace duvoz::imgtest
