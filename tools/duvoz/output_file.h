// An output that appears whole or not at all: the bytes go to a temporary
// file in the target's directory, which commit() renames over the target.
// Without commit() (an error, an exception) the temporary file is removed.
// The name "-" writes to standard output instead, where nothing can be
// taken back.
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
  const std::string &target() const { return target_; }
  bool isStdout() const { return toStdout_; }
  // Flushes, closes and renames into place. Throws HostError on any failure,
  // and then leaves nothing behind.
  void commit();

 private:
  void discard();

  std::string target_;
  std::string tempPath_;
  int interruptSlot_ = -1;  // registration that removes tempPath_ on Ctrl-C
  FILE *stream_ = nullptr;
  bool toStdout_ = false;
  bool committed_ = false;
};

}  // namespace duvoz::tool
