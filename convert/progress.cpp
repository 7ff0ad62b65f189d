// SPDX-License-Identifier: MIT
#include "progress.h"

#include "diagnostics.h"

#include <utility>

namespace duvoz::tool {
namespace {

constexpr auto kQuietPeriod = std::chrono::seconds(1);
constexpr auto kRedrawPeriod = std::chrono::milliseconds(100);
constexpr int kBarWidth = 30;

}  // namespace

ProgressBar::ProgressBar(std::string unit, uint64_t total, bool enabled)
    : unit_(std::move(unit)), total_(total), enabled_(enabled && stderrIsTerminal()),
      start_(Clock::now()), lastDraw_(start_) {}

ProgressBar::~ProgressBar() { clear(); }

double ProgressBar::secondsElapsed() const {
  return std::chrono::duration<double>(Clock::now() - start_).count();
}

void ProgressBar::update(uint64_t done, const std::string &extra) {
  if (!enabled_) return;
  auto now = Clock::now();
  // The redraw limit applies only while a bar is showing, so the first draw after the quiet
  // period, or after clear(), need not wait for it.
  if (now - start_ < kQuietPeriod || (drawn_ && now - lastDraw_ < kRedrawPeriod)) return;
  lastDraw_ = now;
  // 50 of 200 fills 7 of the 30 places, rounding down; a total of 0 shows a full bar. `done` must
  // not exceed total_.
  int filled = total_ == 0 ? kBarWidth : static_cast<int>(done * kBarWidth / total_);
  std::string bar = "\r[" + std::string(size_t(filled), '#') + std::string(size_t(kBarWidth - filled), ' ') +
                    "] " + std::to_string(done) + "/" + std::to_string(total_) + " " + unit_;
  if (!extra.empty()) bar += ", " + extra;
  // Without a newline the next draw starts over on the same line; the escape erases what a longer
  // earlier text left behind.
  writeStderr(bar + "\033[K");
  drawn_ = true;
}

void ProgressBar::clear() {
  if (drawn_) writeStderr("\r\033[K");
  drawn_ = false;
}

}  // namespace duvoz::tool
