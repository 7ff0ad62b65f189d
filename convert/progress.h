// SPDX-License-Identifier: MIT
// A one-line progress bar on stderr. It is drawn only when stderr is a
// terminal and only once the work has taken more than a second, so short
// runs and scripts see nothing of it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace duvoz::tool {

class ProgressBar {
 public:
  // `unit` names what is counted ("lines", "files").
  ProgressBar(std::string unit, uint64_t total, bool enabled);
  ProgressBar(const ProgressBar &) = delete;
  ProgressBar &operator=(const ProgressBar &) = delete;
  ~ProgressBar();  // clears the bar

  // `extra` is shown after the count (for instance a rate).
  void update(uint64_t done, const std::string &extra = {});
  void setTotal(uint64_t total) { total_ = total; }
  void clear();
  double secondsElapsed() const;
  bool enabled() const { return enabled_; }

 private:
  using Clock = std::chrono::steady_clock;
  std::string unit_;
  uint64_t total_;
  bool enabled_;
  bool drawn_ = false;
  Clock::time_point start_;
  Clock::time_point lastDraw_;
};

}  // namespace duvoz::tool
