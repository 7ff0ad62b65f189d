// SPDX-License-Identifier: MIT
#include "tests/support/memory_file.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace duvoz::testhost {

namespace {

// Backs the filter's host file routines with byte vectors in memory. Each routine finds its
// MemoryFile through the VwBlockFile pointer, counts the call against the fail rules, acts on the
// bytes and position, and appends a FileCall to the disk's log, whether it succeeded or not. Open
// has no file among its arguments, so it reaches its disk through a thread-local pointer.
// MemoryDisk objects save and restore that pointer like a stack, so they must be destroyed in the
// reverse order of their making.
constexpr uint32_t kMagic = 0x4D454D46;  // "MEMF"
thread_local MemoryDisk *activeDisk = nullptr;

[[noreturn]] void die(const char *what) {
  std::fprintf(stderr, "test host: %s\n", what);
  std::abort();
}

}  // namespace

FailRule never() { return [](unsigned) { return false; }; }
FailRule always() { return [](unsigned) { return true; }; }
// Calls are counted from 1, so onCall(0) never fires, while fromCall(0) fires on every call.
FailRule onCall(unsigned n) { return [n](unsigned call) { return call == n; }; }
FailRule fromCall(unsigned n) { return [n](unsigned call) { return call >= n; }; }

// Must run before the routine moves the position, or positionBefore would show the new one. Open
// passes null and leaves it 0.
static FileCall startCall(FileOp op, MemoryFile *file) {
  FileCall call;
  call.op = op;
  call.file = file;
  if (file != nullptr) call.positionBefore = file->position();
  return call;
}

// The routines the filter calls, with exactly the types of the slots.
struct MemoryFileRoutines {
  static int close(VwBlockFile *f) {
    MemoryFile &m = MemoryFile::from(f);
    FileCall call = startCall(FileOp::Close, &m);
    // Counted even when the close is made to fail. Closing frees nothing: the file and its log
    // stay readable as long as the disk lives.
    ++m.closes_;
    call.result = m.failsNow(FileOp::Close) ? -1 : 0;
    m.disk_.calls_.push_back(call);
    return call.result;
  }

  static int read(VwBlockFile *f, uint8_t *buffer, uint32_t count, uint32_t *delivered) {
    MemoryFile &m = MemoryFile::from(f);
    FileCall call = startCall(FileOp::Read, &m);
    call.count = count;
    // failsNow counts the call as well as judging it, so it runs exactly once per read; the
    // over-report rule below reuses that count.
    const bool fails = m.failsNow(FileOp::Read);
    const int64_t size = static_cast<int64_t>(m.bytes_.size());
    // A seek or standAt may have put the position past the end. That gives 0 bytes here instead of
    // a wrapped unsigned difference.
    uint64_t n = m.position_ < size ? static_cast<uint64_t>(size - m.position_) : 0;
    n = std::min<uint64_t>(n, count);
    if (m.maxPerRead_ != 0) n = std::min<uint64_t>(n, m.maxPerRead_);
    // A failing read can still deliver bytes and move the position: 100 asked, a limit of 30 and
    // failedReadDelivers_ of 10 give 10 bytes and -1.
    if (fails) n = std::min<uint64_t>(n, m.failedReadDelivers_);
    if (n > 0) std::memcpy(buffer, m.bytes_.data() + m.position_, n);
    m.position_ += static_cast<int64_t>(n);
    // The test for 0 comes first because overReportRule_ is empty until setOverReport is called,
    // and calling an empty std::function throws. Only the reported number changes: 20 asked with 5
    // extra reports 25, while the position moves by the bytes really copied.
    const bool overReports = m.overReport_ != 0 && m.overReportRule_(m.callCounts_[FileOp::Read]);
    const uint32_t reported = overReports ? count + m.overReport_ : static_cast<uint32_t>(n);
    if (delivered != nullptr) *delivered = reported;
    call.reported = reported;
    call.result = fails ? -1 : 0;
    m.disk_.calls_.push_back(call);
    return call.result;
  }

  static int seek(VwBlockFile *f, int mode, int32_t offset) {
    MemoryFile &m = MemoryFile::from(f);
    FileCall call = startCall(FileOp::Seek, &m);
    call.mode = mode;
    call.offset = offset;
    // Stays -1 for a mode other than 0, 1 or 2, which makes the seek fail below.
    int64_t base = -1;
    if (mode == 0) base = 0;
    if (mode == 1) base = m.position_;
    if (mode == 2) base = static_cast<int64_t>(m.bytes_.size());
    const int64_t target = base + offset;
    // failsNow stands first so that a seek with a bad target is counted too. Targets past the end
    // of the data are allowed, up to the largest value position() can return in 32 bits. With 5
    // bytes, mode 2 and offset -6 give -1 and fail, leaving the position alone.
    const bool fails = m.failsNow(FileOp::Seek) || base < 0 || target < 0 || target > 0xFFFFFFFFLL;
    if (!fails) m.position_ = target;
    call.result = fails ? -1 : 0;
    m.disk_.calls_.push_back(call);
    return call.result;
  }

  static int tell(VwBlockFile *f, uint32_t *position) {
    MemoryFile &m = MemoryFile::from(f);
    FileCall call = startCall(FileOp::Tell, &m);
    const bool fails = m.failsNow(FileOp::Tell);
    if (!fails) {
      *position = m.position();
    } else if (m.failedTellStores_) {
      *position = *m.failedTellStores_;
    }
    // A failed tell logs 0 even when failedTellStores_ put another value in the caller's variable.
    call.reported = fails ? 0 : m.position();
    call.result = fails ? -1 : 0;
    m.disk_.calls_.push_back(call);
    return call.result;
  }

  static int open(VwBlockFile **newFile, int kind, const void *what, int one) {
    MemoryDisk &disk = MemoryDisk::active();
    FileCall call = startCall(FileOp::Open, nullptr);
    call.kind = kind;
    call.one = one;
    std::string lookup;
    if (kind == OPEN_KIND_NAME) {
      // The call does not say which file it came through, so the log credits the first file on the
      // disk.
      call.file = disk.files_.empty() ? nullptr : &disk.files_.front();
      call.name = static_cast<const char *>(what);
    } else if (kind == OPEN_KIND_BASE_NAME) {
      const auto *request = static_cast<const VwBaseNameRequest *>(what);
      call.parent = request->parentFile;
      call.file = &MemoryFile::from(request->parentFile);
      // The filter promises a NUL inside the field; never read past it.
      const void *nul = std::memchr(request->baseName, '\0', sizeof request->baseName);
      if (nul == nullptr) die("base-name request without a NUL in its 256 bytes");
      call.name = request->baseName;
    }
    // The counter goes up before the kind is judged, so opens of an unknown kind also use up a
    // number of the fail rule.
    const bool fails = disk.openRule_(++disk.openCalls_) || (kind != OPEN_KIND_NAME && kind != OPEN_KIND_BASE_NAME);
    // The match is exact: a file stored as "pic.img" is not found as "dir/pic.img".
    auto found = disk.stored_.find(call.name);
    call.result = (fails || found == disk.stored_.end()) ? -1 : 0;
    if (call.result == 0) {
      // The stored bytes are copied, so changes to one opened file reach neither the store nor a
      // later open. call.file still names the main or parent file, not this new one.
      MemoryFile &opened = disk.files_.emplace_back(disk, found->second, found->first);
      disk.opened_.push_back(&opened);
      *newFile = opened.vw();
    }
    disk.calls_.push_back(call);
    return call.result;
  }
};

MemoryFile::MemoryFile(MemoryDisk &disk, std::vector<uint8_t> bytes, std::string name)
    : disk_(disk), bytes_(std::move(bytes)), name_(std::move(name)) {
  record_.routines = VwBlockFile{};
  record_.routines.close = &MemoryFileRoutines::close;
  record_.routines.read = &MemoryFileRoutines::read;
  record_.routines.seek = &MemoryFileRoutines::seek;
  record_.routines.tell = &MemoryFileRoutines::tell;
  record_.routines.open = &MemoryFileRoutines::open;
  record_.magic = kMagic;
  record_.self = this;
}

// The cast relies on routines being the first member of MemoryFileRecord. Null is tested before
// magic is read through the pointer.
MemoryFile &MemoryFile::from(VwBlockFile *f) {
  auto *record = reinterpret_cast<MemoryFileRecord *>(f);
  if (f == nullptr || record->magic != kMagic) die("a routine was called with a file the test host did not make");
  return *record->self;
}

// Replaces the earlier rule but does not restart the count: onCall(2) set after three reads never
// fires.
void MemoryFile::fail(FileOp op, FailRule rule) { rules_[op] = std::move(rule); }

bool MemoryFile::failsNow(FileOp op) {
  const unsigned n = ++callCounts_[op];
  auto rule = rules_.find(op);
  return rule != rules_.end() && rule->second(n);
}

// Includes the opens credited to this file, as main file or as parent of a base-name request.
std::vector<FileCall> MemoryFile::calls() const {
  std::vector<FileCall> mine;
  for (const FileCall &c : disk_.calls_)
    if (c.file == this) mine.push_back(c);
  return mine;
}

std::vector<std::string> MemoryFile::trace() const {
  std::vector<std::string> lines;
  for (const FileCall &c : calls()) lines.push_back(describe(c));
  return lines;
}

MemoryDisk::MemoryDisk() : previous_(activeDisk) { activeDisk = this; }
MemoryDisk::~MemoryDisk() { activeDisk = previous_; }

MemoryDisk &MemoryDisk::active() {
  if (activeDisk == nullptr) die("open was called with no MemoryDisk alive");
  return *activeDisk;
}

// The list keeps the returned reference valid until the disk is destroyed. Opened files join the
// same list, so make the main file before anything is opened.
MemoryFile &MemoryDisk::file(std::vector<uint8_t> bytes, std::string name) {
  return files_.emplace_back(*this, std::move(bytes), std::move(name));
}

// Storing a name again replaces its bytes for later opens; files already open keep theirs.
void MemoryDisk::store(std::string name, std::vector<uint8_t> bytes) {
  stored_[std::move(name)] = std::move(bytes);
}

std::vector<std::string> MemoryDisk::trace() const {
  std::vector<std::string> lines;
  for (const FileCall &c : calls_) {
    std::string prefix;
    if (c.op != FileOp::Open && c.file != nullptr && !c.file->name().empty()) prefix = c.file->name() + ": ";
    lines.push_back(prefix + describe(c));
  }
  return lines;
}

// A failed read still shows its count, as in "read 100 -> 10 fail", but a failed tell shows no
// position.
std::string describe(const FileCall &c) {
  std::string s;
  switch (c.op) {
    case FileOp::Close: s = "close"; break;
    case FileOp::Read: s = "read " + std::to_string(c.count) + " -> " + std::to_string(c.reported); break;
    case FileOp::Seek: s = "seek " + std::to_string(c.mode) + " " + std::to_string(c.offset); break;
    case FileOp::Tell: s = c.result == 0 ? "tell -> " + std::to_string(c.reported) : "tell"; break;
    case FileOp::Open: s = "open " + std::to_string(c.kind) + " " + c.name; break;
  }
  if (c.result != 0) s += " fail";
  return s;
}

}  // namespace duvoz::testhost
