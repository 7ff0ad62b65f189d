// SPDX-License-Identifier: MIT
// The shortest coding of a line, found right to left: the cost of coding
// bytes[i..] is the best over every code that can start at i of that code's
// size plus the cost from where it ends. Each kind of code reaches a window
// of end positions, and the window moves one step left with i, so a
// monotone queue per window gives its best end in constant time: the whole
// line costs a few operations per byte, whatever the counts.
#include "encode/line_coder.h"

#include <algorithm>
#include <cstddef>

namespace duvoz::encode {

LineCoder::LineCoder(uint32_t patternLength, uint32_t countScale)
    : patternLength_(std::min(patternLength, kMaxPatternLength)),
      scale_(std::max(countScale, 1u)),
      patterns_(patternLength_) {}

// Positions count units of scale_ bytes: every code covers whole units (a
// pattern run of c counts covers c * p units, c * scale p bytes), and the
// byte tests (fits, periodic_) look at each byte of a unit.
void LineCoder::encode(std::span<const uint8_t> bytes, uint8_t lastMask, std::vector<uint8_t> &out,
                       std::span<const uint8_t> above) {
  const uint32_t s = scale_;
  // The first byte of unit u, as an offset into bytes.
  const auto byteOf = [s](uint32_t u) { return static_cast<std::ptrdiff_t>(size_t{s} * u); };
  const auto nBytes = static_cast<uint32_t>(bytes.size());
  const uint32_t n = nBytes / s;
  if (n == 0) return;
  const uint32_t p = patternLength_;
  cost_.assign(n + 1, 0);
  next_.resize(n + 1);
  code_.resize(n + 1);
  periodic_.assign(nBytes + 1, 0);

  const uint32_t last = nBytes - 1;
  auto fits = [&](uint32_t k, uint8_t value) {
    const uint8_t care = k == last ? lastMask : uint8_t{0xFF};
    return ((bytes[k] ^ value) & care) == 0;
  };
  auto unitFits = [&](uint32_t unit, uint8_t value) {
    for (uint32_t k = s * unit; k < s * unit + s; ++k)
      if (!fits(k, value)) return false;
    return true;
  };
  const bool keeps = s == 1 && above.size() == bytes.size();
  // One count of a pattern run is never worth it unscaled, as a bit string
  // of the same bytes costs the same; scaled, it covers s copies.
  const uint32_t minCopies = s == 1 ? 2 : 1;

  // Keys: s * end + cost[end] for bit strings, as one costs 2 + its bytes;
  // cost[end] for the runs. Pattern runs have a window per residue of the
  // start modulo p, since their ends lie a whole number of copies apart.
  bitStrings_.clear();
  zeros_.clear();
  ones_.clear();
  keeps_.clear();
  for (WindowMin &w : patterns_) w.clear();
  uint32_t zeroRun = 0, oneRun = 0, keepRun = 0;

  for (uint32_t i = n; i-- > 0;) {
    // A bit string of 1 to 255 counts is always possible.
    bitStrings_.dropAbove(i + kMaxBitString);
    bitStrings_.push(i + 1, s * (i + 1) + cost_[i + 1]);
    uint32_t best = 2 + bitStrings_.bestKey() - s * i;
    Code bestCode = Code::BitString;
    uint32_t bestNext = bitStrings_.bestPos();

    // Runs of units that each pass a test: solid runs, and stretches equal
    // to the line above.
    auto run = [&](WindowMin &window, uint32_t &length, bool passes, uint32_t maxLength, uint32_t size, Code code) {
      if (!passes) {
        length = 0;
        window.clear();
        return;
      }
      ++length;
      window.dropAbove(i + std::min(length, maxLength));
      window.push(i + 1, cost_[i + 1]);
      if (size + window.bestKey() <= best) {
        best = size + window.bestKey();
        bestCode = code;
        bestNext = window.bestPos();
      }
    };
    run(zeros_, zeroRun, unitFits(i, 0x00), kMaxSolidRun, 1, Code::Zeros);
    run(ones_, oneRun, unitFits(i, 0xFF), kMaxSolidRun, 1, Code::Ones);
    if (keeps) run(keeps_, keepRun, fits(i, above[i]), kMaxKeep, 3, Code::Keep);

    if (p > 0) {
      const uint32_t b = s * i;  // the unit's first byte
      // periodic_[k]: how many bytes from k on each equal the byte p before.
      for (uint32_t k = b + s; k-- > b;)
        if (k >= p) periodic_[k] = fits(k, bytes[k - p]) ? periodic_[k + 1] + 1 : 0;
      // c counts from b need bytes[b + p .. b + c s p) periodic.
      const uint32_t copies = b + p < nBytes   ? std::min(kMaxPatternCount, (p + periodic_[b + p]) / (s * p))
                              : b + p == nBytes ? (s == 1 ? 1 : 0)
                                                : 0;
      WindowMin &window = patterns_[i % p];
      if (copies < minCopies) {
        window.clear();
      } else {
        window.dropAbove(i + copies * p);
        window.push(i + minCopies * p, cost_[i + minCopies * p]);
        if (2 + p + window.bestKey() <= best) {
          best = 2 + p + window.bestKey();
          bestCode = Code::Pattern;
          bestNext = window.bestPos();
        }
      }
    }

    cost_[i] = best;
    code_[i] = bestCode;
    next_[i] = bestNext;
  }

  for (uint32_t i = 0; i < n; i = next_[i]) {
    const uint32_t length = next_[i] - i;
    switch (code_[i]) {
      case Code::Zeros: out.push_back(static_cast<uint8_t>(length)); break;
      case Code::Ones: out.push_back(static_cast<uint8_t>(0x80 | length)); break;
      case Code::Pattern:
        out.push_back(0x00);
        out.push_back(static_cast<uint8_t>(length / p));
        out.insert(out.end(), bytes.begin() + byteOf(i), bytes.begin() + byteOf(i) + p);
        break;
      case Code::Keep: out.insert(out.end(), {0x00, 0x00, static_cast<uint8_t>(length - 1)}); break;
      case Code::BitString:
        out.push_back(0x80);
        out.push_back(static_cast<uint8_t>(length));
        out.insert(out.end(), bytes.begin() + byteOf(i), bytes.begin() + byteOf(next_[i]));
        if (next_[i] == n) out.back() &= lastMask;  // the free bits go out as 0
        break;
    }
  }
}

}  // namespace duvoz::encode
