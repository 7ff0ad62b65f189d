// SPDX-License-Identifier: MIT
// Where the tool's output bytes go, so that an output appears whole or not
// at all and nothing but the output is ever replaced:
//   - a regular file or a new name: the bytes go to a file in the target's
//     directory that has no name yet (Linux's O_TMPFILE; a hidden temporary
//     name elsewhere), which commit() names as the target. A process killed
//     before that leaves nothing behind. A replaced file keeps its
//     permission bits.
//   - a symbolic link: followed; the file it ends at is replaced as above,
//     in that file's own directory, and the link stays.
//   - a device, FIFO or socket: written straight into, as a shell's
//     redirection would; a write error (a full device, say) is reported.
//   - "-": standard output, where nothing can be taken back.
// Without commit() (an error, an exception) nothing is named.
#pragma once

#include <cstdio>
#include <string>

namespace duvoz::tool {

class OutputFile {
 public:
  // Throws duvoz::host::HostError ("cannot write to DIR: reason").
  explicit OutputFile(const std::string &target);
  OutputFile(const OutputFile &) = delete;
  OutputFile &operator=(const OutputFile &) = delete;
  ~OutputFile();

  FILE *stream() { return stream_; }
  // Flushes, closes and names the file. Throws HostError on any failure,
  // and then leaves nothing behind (but what a device or FIFO took in).
  void commit();

 private:
  enum class Way { standardOutput, straightInto, unnamed, temporaryName };
  void openStraight();
  void openInDirectory(const std::string &file);
  void discard();
  void nameUnnamed();

  std::string target_;
  std::string file_;      // the regular file that commit() puts in place
  std::string tempPath_;  // Way::temporaryName: the hidden name written to
  int fd_ = -1;           // Way::unnamed: the unnamed file
  int interruptSlot_ = -1;
  int keepMode_ = -1;     // the replaced file's permission bits
  Way way_ = Way::standardOutput;
  FILE *stream_ = nullptr;
  bool committed_ = false;
};

// Throws HostError ("the output OUT is the input file itself") when `output`
// names the same file as `input`, also through a link.
void refuseOutputOverInput(const std::string &input, const std::string &output);

}  // namespace duvoz::tool
