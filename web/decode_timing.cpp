// SPDX-License-Identifier: MIT
#include "decode_timing.h"

#include "duvoz/host/decoder.h"
#include "duvoz/host/error.h"
#include "duvoz/host/memory_block_file.h"
#include "duvoz/host/module.h"
#include "linked_module.h"

#include <chrono>
#include <span>

namespace duvoz::web {
namespace {

class TouchingListener final : public duvoz::host::DecodeListener {
 public:
  void onLine(std::span<const uint8_t> line, uint32_t) override {
    // An empty line has no first or last byte to read. The sum may wrap, as unsigned arithmetic
    // allows: it only has to depend on the data.
    if (!line.empty()) touched += line.front() + line.back();
  }
  unsigned touched = 0;
};

volatile unsigned touchedSink = 0;

}  // namespace

double timeDecode(const std::vector<uint8_t> &bytes, double minMs) {
  using Clock = std::chrono::steady_clock;
  TouchingListener listener;
  const auto start = Clock::now();
  auto now = start;
  unsigned runs = 0;
  // The time is tested after each decode, so even a minMs of 0 gives one run and the division
  // below never meets zero. With decodes of 30 ms and a minMs of 200, seven runs take 210 ms and
  // the result is 30.
  do {
    duvoz::host::Decoder decoder(linkedModule(), duvoz::host::openMemoryBlockFile(bytes), listener);
    decoder.section();
    if (decoder.read() != duvoz::host::ReadOutcome::finished)
      throw duvoz::host::HostError("the decode stopped early");
    ++runs;
    now = Clock::now();
  } while (std::chrono::duration<double, std::milli>(now - start).count() < minMs);
  touchedSink = listener.touched;  // so that the touches are not optimised away
  return std::chrono::duration<double, std::milli>(now - start).count() / runs;
}

}  // namespace duvoz::web
