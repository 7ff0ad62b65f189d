// SPDX-License-Identifier: MIT
// The one exception type of the host library. Its text is a single line
// that names the reason; callers put the file name in front of it.
#pragma once

#include <stdexcept>
#include <string>

namespace duvoz::host {

class HostError : public std::runtime_error {
 public:
  explicit HostError(const std::string &reason) : std::runtime_error(reason) {}
};

}  // namespace duvoz::host
