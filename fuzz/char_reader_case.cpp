// SPDX-License-Identifier: MIT
// The char reader case: a VwCharFile read the way a byte-at-a-time reader
// does (bytes from the buffer while unreadCount is above 0, vxfilbuf when it
// is 0), mixed with VwCharSeek in every mode and VwCharTell, on a host that
// may fail, shorten or over-report. A model keeps the logical position; the
// bytes are checked whenever the refill that brought them was faithful.
#include "fileio/char_file.h"
#include "fuzz/control_bytes.h"
#include "fuzz/fuzz_cases.h"
#include "tests/support/memory_file.h"

namespace duvoz::fuzz {

namespace {

using testhost::FileOp;

constexpr unsigned kMaxOps = 64;

std::string checkInvariants(const VwCharFile *h) {
  if (h->fillCount > kCharBufSize) return "fillCount above the buffer";
  if (h->unreadCount < 0 || static_cast<uint32_t>(h->unreadCount) > h->fillCount)
    return "unreadCount outside 0..fillCount";
  if (h->unreadCount > 0 && h->nextChar != h->charBuf + (h->fillCount - static_cast<uint32_t>(h->unreadCount)))
    return "nextChar does not stand before the unread bytes";
  return "";
}

class Reader {
 public:
  Reader(testhost::MemoryDisk &disk, testhost::MemoryFile &file, VwCharFile *h)
      : disk_(disk), bytes_(file.bytes()), h_(h) {}

  // Takes one byte as a reader does. -1 at the end of the data or on a failed read.
  std::string take(int &result) {
    if (h_->unreadCount > 0) {
      --h_->unreadCount;
      result = *h_->nextChar++;
    } else {
      const size_t before = disk_.calls().size();
      result = vxfilbuf(h_);
      // Faithful when every seek of the refill worked and the read reported what it copied.
      faithful_ = true;
      bool readFailed = false;
      for (size_t i = before; i < disk_.calls().size(); ++i) {
        const testhost::FileCall &c = disk_.calls()[i];
        if (c.op == FileOp::Seek && c.result != 0) faithful_ = false;
        if (c.op == FileOp::Read && (c.result != 0 || c.reported > c.count)) readFailed = true;
        if (c.op == FileOp::Read && c.reported > c.count) faithful_ = false;
      }
      if (result == -1) {
        if (faithful_ && !readFailed && position_ < bytes_.size()) return "vxfilbuf found no data inside the file";
        return "";  // the position stays: the buffer's bytes count as taken
      }
    }
    if (result < 0 || result > 255) return "a byte outside 0..255";
    if (faithful_ && (position_ >= bytes_.size() || bytes_[position_] != result))
      return "byte at " + std::to_string(position_) + " is not the file's";
    ++position_;
    return "";
  }

  std::string seek(int32_t offset, int16_t mode) {
    const size_t before = disk_.calls().size();
    const int sought = VwCharSeek(h_, offset, mode);
    if (sought != 0 && sought != -1) return "VwCharSeek answered " + std::to_string(sought);
    if (mode == 1) {
      position_ += static_cast<uint32_t>(offset);
    } else if (mode == 2) {
      // The host's own answer: its length plus the offset, when that is a position at all.
      const int64_t target = static_cast<int64_t>(bytes_.size()) + offset;
      // A -1 leaves the handle where it was, unless only the seek to the
      // target outside the buffer failed: then it stands at the target.
      bool movedThere = sought == 0;
      for (size_t i = before; i < disk_.calls().size(); ++i)
        if (disk_.calls()[i].op == FileOp::Seek && disk_.calls()[i].mode == 0) movedThere = true;
      if (movedThere) {
        if (target < 0 || target > 0xFFFFFFFFLL) return "a mode-2 seek to no position succeeded";
        position_ = static_cast<uint32_t>(target);
      }
    } else {
      position_ = static_cast<uint32_t>(offset);
    }
    return "";
  }

  std::string tell() const {
    return VwCharTell(h_) == position_ ? "" : "VwCharTell differs from the logical position";
  }

 private:
  testhost::MemoryDisk &disk_;
  const std::vector<uint8_t> &bytes_;
  VwCharFile *h_;
  uint32_t position_ = 0;
  bool faithful_ = true;  // the buffered bytes came from where the handle says
};

void applyFaults(testhost::MemoryFile &file, uint8_t flags, uint16_t param) {
  if (flags & 1) file.setMaxPerRead(1u + param % 2048u);
  if (flags & 2) file.fail(FileOp::Read, testhost::onCall(1u + (param & 7u)));
  if (flags & 4) file.fail(FileOp::Seek, testhost::onCall(1u + (param >> 3 & 7u)));
  if (flags & 8) file.fail(FileOp::Tell, (param & 0x40) != 0 ? testhost::always() : testhost::onCall(2));
  if (flags & 16) file.setFailedTellStores(param);  // a failing tell that still stores a position
  if (flags & 32) file.setOverReport(1u + (param >> 8));
  if (flags & 64) file.setFailedReadDelivers(param % 2049u);
  if (flags & 128) file.standAt(param);
}

}  // namespace

std::string charReaderCase(const uint8_t *data, size_t size) {
  ControlBytes control(data, size);
  const auto flags = control.take<uint8_t>();
  const auto param = control.take<uint16_t>();
  const unsigned ops = control.take<uint8_t>() % (kMaxOps + 1);
  struct Op {
    uint8_t what;
    int32_t value;
  };
  std::vector<Op> plan(ops);
  for (Op &op : plan) {
    op.what = control.take<uint8_t>();
    op.value = control.take<int32_t>();
  }
  const std::vector<uint8_t> bytes = control.rest();

  testhost::MemoryDisk disk;
  testhost::MemoryFile &file = disk.file(bytes);
  applyFaults(file, flags, param);
  VwCharFile *h = VwBlockToChar(file.vw());
  if (h == nullptr) return "VwBlockToChar failed";
  Reader reader(disk, file, h);
  const auto size32 = static_cast<int64_t>(bytes.size());

  std::string failure;
  for (const Op &op : plan) {
    switch (op.what & 3) {
      case 0: {  // take up to 4095 bytes, stopping at the end of the data
        const unsigned n = static_cast<unsigned>(op.value) & 0xFFF;
        for (unsigned i = 0; i < n && failure.empty(); ++i) {
          int b = 0;
          failure = reader.take(b);
          if (b == -1) break;
        }
        break;
      }
      case 1: {  // seek in any mode (-16..15), the offset mostly near the data
        const auto mode = static_cast<int16_t>(static_cast<int8_t>(op.what) >> 3);
        int32_t offset = op.value;
        if ((op.what & 4) == 0) {
          const int64_t span = size32 + 4097;
          const int64_t near = op.value % span;  // -span < near < span
          offset = static_cast<int32_t>(mode == 1 ? near / 8 : mode == 2 ? -(near < 0 ? -near : near) % (size32 + 1) : near);
        }
        failure = reader.seek(offset, mode);
        break;
      }
      case 2: failure = reader.tell(); break;
      case 3: {  // use the buffer up, then refill
        int b = 0;
        while (h->unreadCount > 0 && failure.empty()) failure = reader.take(b);
        if (failure.empty()) failure = reader.take(b);
        break;
      }
    }
    if (failure.empty()) failure = reader.tell();
    if (failure.empty()) failure = checkInvariants(h);
    if (!failure.empty()) break;
  }
  if (VwCharToBlock(h) != file.vw() && failure.empty()) failure = "VwCharToBlock gave another file back";
  return failure;
}

}  // namespace duvoz::fuzz
