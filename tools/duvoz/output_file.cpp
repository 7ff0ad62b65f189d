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
  std::string pattern = (dir / ("." + path.filename().string() + ".XXXXXX")).string();
  int fd = ::mkstemp(pattern.data());
  if (fd < 0) throw HostError("cannot write to " + dir.string() + ": " + std::strerror(errno));
  // mkstemp makes the file private; the result should have the usual mode.
  mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  tempPath_ = pattern;
  interruptSlot_ = removeOnInterrupt(tempPath_.c_str());
  stream_ = ::fdopen(fd, "wb");
  if (stream_ == nullptr) {
    int why = errno;
    ::close(fd);
    forgetOnInterrupt(interruptSlot_);
    ::unlink(tempPath_.c_str());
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
  forgetOnInterrupt(interruptSlot_);
  interruptSlot_ = -1;
  if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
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
  // From here the temporary name is either renamed or removed by this code.
  forgetOnInterrupt(interruptSlot_);
  interruptSlot_ = -1;
  if (ok && ::rename(tempPath_.c_str(), target_.c_str()) != 0) {
    ok = false;
    why = errno;
  }
  if (!ok) {
    ::unlink(tempPath_.c_str());
    tempPath_.clear();
    throw HostError("cannot write " + target_ + ": " + std::strerror(why));
  }
  tempPath_.clear();
  committed_ = true;
}

}  // namespace duvoz::tool
