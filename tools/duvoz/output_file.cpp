#include "output_file.h"

#include "interrupt_cleanup.h"

#include "duvoz/host/error.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace duvoz::tool {

using duvoz::host::HostError;

OutputFile::OutputFile(const std::string &target) : target_(target) {
  if (target == "-") {
    toStdout_ = true;
    stream_ = stdout;
    return;
  }
  std::filesystem::path path(target);
  std::filesystem::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec))
    throw HostError("cannot write to " + target + ": is a directory");
  // The name is made in place: a registration for an interrupt keeps pointing at it.
  tempPath_ = (dir / ("." + path.filename().string() + ".XXXXXX")).string();
  int fd = makeTempFileRemovedOnInterrupt(tempPath_.data(), interruptSlot_);
  if (fd < 0) {
    const int why = errno;
    tempPath_.clear();
    throw HostError("cannot write to " + dir.string() + ": " + std::strerror(why));
  }
  // mkstemp makes the file private; the result should have the usual mode.
  mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  stream_ = ::fdopen(fd, "wb");
  if (stream_ == nullptr) {
    int why = errno;
    ::close(fd);
    ::unlink(tempPath_.c_str());
    forgetOnInterrupt(interruptSlot_);
    throw HostError("cannot write to " + dir.string() + ": " + std::strerror(why));
  }
}

OutputFile::~OutputFile() {
  if (!committed_) discard();
}

void OutputFile::discard() {
  if (toStdout_) return;
  if (stream_ != nullptr) std::fclose(stream_);
  stream_ = nullptr;
  if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
  // Only now: an interrupt until here still removes the file.
  forgetOnInterrupt(interruptSlot_);
  interruptSlot_ = -1;
  tempPath_.clear();
}

void OutputFile::commit() {
  if (toStdout_) {
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
      throw HostError(std::string("cannot write to standard output: ") + std::strerror(errno));
    committed_ = true;
    return;
  }
  bool ok = std::fflush(stream_) == 0 && !std::ferror(stream_);
  int why = errno;
  int closed = std::fclose(stream_);
  stream_ = nullptr;
  if (ok && closed != 0) {
    ok = false;
    why = errno;
  }
  if (ok && ::rename(tempPath_.c_str(), target_.c_str()) != 0) {
    ok = false;
    why = errno;
  }
  if (!ok) ::unlink(tempPath_.c_str());
  // Only after the rename or the removal: an interrupt until then removes
  // the temporary file (after a rename the name is gone, and nothing happens).
  forgetOnInterrupt(interruptSlot_);
  interruptSlot_ = -1;
  tempPath_.clear();
  if (!ok) throw HostError("cannot write " + target_ + ": " + std::strerror(why));
  committed_ = true;
}

}  // namespace duvoz::tool
