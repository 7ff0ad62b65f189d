// SPDX-License-Identifier: MIT
// Makes the module's heap allocations fail while an AllocFailure is alive.
//
//   AllocFailure fail(onCall(2));          // the second allocation from now fails
//   AllocFailure fail(always());
//   AllocFailure fail(bySize(sizeof(VwCharFile)));
#pragma once

#include "tests/support/memory_file.h"

#include <cstddef>
#include <functional>

namespace duvoz::testhost {

using AllocRule = std::function<bool(unsigned call, size_t size)>;
AllocRule bySize(size_t size);  // every allocation of exactly size bytes

class AllocFailure {
 public:
  explicit AllocFailure(FailRule byCallNumber);
  explicit AllocFailure(AllocRule rule);
  ~AllocFailure();
  AllocFailure(const AllocFailure &) = delete;
  AllocFailure &operator=(const AllocFailure &) = delete;
  unsigned allocations() const;  // seen so far, failed or not
};

}  // namespace duvoz::testhost
