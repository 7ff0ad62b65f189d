// The shortest coding of a line, found right to left: the cost of coding
// bytes[i..] is the best over every code that can start at i of that code's
// size plus the cost from where it ends. Each kind of code reaches a window
// of end positions, and the window moves one step left with i, so a
// monotone queue per window gives its best end in constant time: the whole
// line costs a few operations per byte, whatever the counts.
#include "encode/line_coder.h"

#include <algorithm>

namespace duvoz::encode {

LineCoder::LineCoder(uint32_t patternLength)
    : patternLength_(std::min(patternLength, kMaxPatternLength)), patterns_(patternLength_) {}

void LineCoder::encode(std::span<const uint8_t> bytes, uint8_t lastMask, std::vector<uint8_t> &out) {
  const auto n = static_cast<uint32_t>(bytes.size());
  if (n == 0) return;
  const uint32_t p = patternLength_;
  cost_.assign(n + 1, 0);
  next_.resize(n + 1);
  code_.resize(n + 1);
  periodic_.assign(n + 1, 0);

  const uint32_t last = n - 1;
  auto fits = [&](uint32_t k, uint8_t value) {
    const uint8_t care = k == last ? lastMask : uint8_t{0xFF};
    return ((bytes[k] ^ value) & care) == 0;
  };

  // Keys: end + cost[end] for bit strings, as one costs 2 + its length;
  // cost[end] for the runs. Pattern runs have a window per residue of the
  // start modulo p, since their ends lie a whole number of copies apart.
  bitStrings_.clear();
  zeros_.clear();
  ones_.clear();
  for (WindowMin &w : patterns_) w.clear();
  uint32_t zeroRun = 0, oneRun = 0;

  for (uint32_t i = n; i-- > 0;) {
    // A bit string of 1 to 255 bytes is always possible.
    bitStrings_.dropAbove(i + kMaxBitString);
    bitStrings_.push(i + 1, i + 1 + cost_[i + 1]);
    uint32_t best = 2 + bitStrings_.bestKey() - i;
    Code bestCode = Code::BitString;
    uint32_t bestNext = bitStrings_.bestPos();

    auto solid = [&](WindowMin &window, uint32_t &run, uint8_t value, Code code) {
      if (!fits(i, value)) {
        run = 0;
        window.clear();
        return;
      }
      ++run;
      window.dropAbove(i + std::min(run, kMaxSolidRun));
      window.push(i + 1, cost_[i + 1]);
      if (1 + window.bestKey() <= best) {
        best = 1 + window.bestKey();
        bestCode = code;
        bestNext = window.bestPos();
      }
    };
    solid(zeros_, zeroRun, 0x00, Code::Zeros);
    solid(ones_, oneRun, 0xFF, Code::Ones);

    if (p > 0) {
      // periodic_[k]: how many bytes from k on each equal the byte p before.
      if (i >= p) periodic_[i] = fits(i, bytes[i - p]) ? periodic_[i + 1] + 1 : 0;
      // A run of c copies from i needs bytes[i + p .. i + c p) periodic; one
      // copy is never worth a pattern run, as a bit string costs the same.
      const uint32_t copies = i + p < n ? std::min(kMaxPatternCount, (p + periodic_[i + p]) / p) : 1;
      WindowMin &window = patterns_[i % p];
      if (copies < 2) {
        window.clear();
      } else {
        window.dropAbove(i + copies * p);
        window.push(i + 2 * p, cost_[i + 2 * p]);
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
        out.insert(out.end(), bytes.begin() + i, bytes.begin() + i + p);
        break;
      case Code::BitString:
        out.push_back(0x80);
        out.push_back(static_cast<uint8_t>(length));
        out.insert(out.end(), bytes.begin() + i, bytes.begin() + next_[i]);
        if (next_[i] == n) out.back() &= lastMask;  // the free bits go out as 0
        break;
    }
  }
}

}  // namespace duvoz::encode
