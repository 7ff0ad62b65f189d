// SPDX-License-Identifier: MIT
// In-memory host files for tests, fuzzers and property tests.
//
// A MemoryDisk owns every MemoryFile of a test and keeps one log, in call
// order, of every routine the filter calls on any of them. The disk made
// last on a thread is that thread's active disk: the open routine, which for
// kind 1 is not told which file it was taken from, serves from it.
//
//   MemoryDisk disk;
//   MemoryFile &f = disk.file(bytes);        // the host's main file
//   f.standAt(100);                          // its own position
//   f.fail(FileOp::Read, onCall(2));         // the second read fails
//   f.setMaxPerRead(7);                      // short counts
//   disk.store("pic.img", other);            // a file open() can find
//   ... call the filter with f.vw() ...
//   EXPECT_EQ(disk.trace(), (std::vector<std::string>{"tell -> 100", "seek 0 0", "read 2048 -> 2048"}));
//
// Trace lines (one per call; " fail" is appended when the routine returned
// non-zero; calls on a named file are prefixed with "NAME: "):
//   close
//   read COUNT -> REPORTED
//   seek MODE OFFSET
//   tell -> POSITION          (a failed tell: "tell fail")
//   open KIND NAME            (kind 9: the base name of the request)
#pragma once

#include "duvoz_oza.h"

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace duvoz::testhost {

class MemoryDisk;
class MemoryFile;

enum class FileOp { Close, Read, Seek, Tell, Open };

// Decides whether the n-th call (counted from 1, per routine and per file;
// opens are counted per disk) fails.
using FailRule = std::function<bool(unsigned call)>;
FailRule never();
FailRule always();
FailRule onCall(unsigned n);    // that call only
FailRule fromCall(unsigned n);  // that call and every later one

// One call of a host routine, with its arguments and what it answered.
struct FileCall {
  FileOp op{};
  MemoryFile *file = nullptr;      // whose routine ran; for kind 1 open: the disk's main file
  uint32_t positionBefore = 0;     // the file's position when called
  uint32_t count = 0;              // read: bytes asked
  uint32_t reported = 0;           // read: count reported; tell: position reported
  int mode = 0;                    // seek
  int32_t offset = 0;              // seek
  int kind = 0;                    // open
  std::string name;                // open: the name (kind 1) or base name (kind 9)
  const VwBlockFile *parent = nullptr;  // open kind 9: parentFile of the request
  int one = 0;                     // open: the fourth argument
  int result = 0;                  // what the routine returned
};

// The record the filter sees: a VwBlockFile first, then a way back.
struct MemoryFileRecord {
  VwBlockFile routines;
  uint32_t magic;
  MemoryFile *self;
};

class MemoryFile {
 public:
  MemoryFile(MemoryDisk &disk, std::vector<uint8_t> bytes, std::string name);
  MemoryFile(const MemoryFile &) = delete;
  MemoryFile &operator=(const MemoryFile &) = delete;

  VwBlockFile *vw() { return &record_.routines; }
  // The MemoryFile behind a VwBlockFile that came from vw(); aborts on any other pointer.
  static MemoryFile &from(VwBlockFile *f);

  const std::string &name() const { return name_; }
  std::vector<uint8_t> &bytes() { return bytes_; }
  uint32_t position() const { return static_cast<uint32_t>(position_); }
  void standAt(uint32_t position) { position_ = position; }
  unsigned closeCount() const { return closes_; }
  std::vector<FileCall> calls() const;   // this file's calls only
  std::vector<std::string> trace() const;

  void fail(FileOp op, FailRule rule);    // Close, Read, Seek or Tell
  void setMaxPerRead(uint32_t n) { maxPerRead_ = n; }            // 0: no limit
  void setFailedReadDelivers(uint32_t n) { failedReadDelivers_ = n; }  // bytes a failing read still delivers
  // Reads report count asked + extra; with a rule, only the reads it picks
  // (a host that over-reports every read never lets the data end).
  void setOverReport(uint32_t extra, FailRule which = always()) {
    overReport_ = extra;
    overReportRule_ = std::move(which);
  }
  void setFailedTellStores(std::optional<uint32_t> v) { failedTellStores_ = v; }  // default: stores nothing

 private:
  friend struct MemoryFileRoutines;
  bool failsNow(FileOp op);

  MemoryFileRecord record_;
  MemoryDisk &disk_;
  std::vector<uint8_t> bytes_;
  std::string name_;
  int64_t position_ = 0;
  unsigned closes_ = 0;
  std::map<FileOp, FailRule> rules_;
  std::map<FileOp, unsigned> callCounts_;
  uint32_t maxPerRead_ = 0;
  uint32_t failedReadDelivers_ = 0;
  uint32_t overReport_ = 0;
  FailRule overReportRule_;
  std::optional<uint32_t> failedTellStores_;
};

class MemoryDisk {
 public:
  MemoryDisk();   // becomes this thread's active disk
  ~MemoryDisk();  // the disk active before becomes active again
  MemoryDisk(const MemoryDisk &) = delete;
  MemoryDisk &operator=(const MemoryDisk &) = delete;

  // The host's main file (the first one made is the main file).
  MemoryFile &file(std::vector<uint8_t> bytes, std::string name = "");
  // A file that open() finds: kind 1 by this exact name, kind 9 by base name.
  // Every successful open hands out a new MemoryFile with a copy of the bytes.
  void store(std::string name, std::vector<uint8_t> bytes);
  void failOpen(FailRule rule) { openRule_ = std::move(rule); }

  const std::vector<FileCall> &calls() const { return calls_; }
  std::vector<std::string> trace() const;
  void clearCalls() { calls_.clear(); }
  std::vector<MemoryFile *> opened() const { return opened_; }  // files open() handed out, in order

  static MemoryDisk &active();  // aborts when there is none

 private:
  friend struct MemoryFileRoutines;
  friend class MemoryFile;

  std::list<MemoryFile> files_;  // stable addresses
  std::map<std::string, std::vector<uint8_t>> stored_;
  std::vector<MemoryFile *> opened_;
  std::vector<FileCall> calls_;
  FailRule openRule_ = never();
  unsigned openCalls_ = 0;
  MemoryDisk *previous_;
};

std::string describe(const FileCall &call);  // one trace line, without the file prefix

}  // namespace duvoz::testhost
