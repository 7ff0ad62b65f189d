// SPDX-License-Identifier: MIT
#include "tests/support/alloc_failure.h"

#include "frame/alloc.h"

namespace duvoz::testhost {

namespace {

// One rule and one count serve the whole program, so keep a single AllocFailure alive at a time:
// constructing a second replaces the rule and restarts the count.
AllocRule currentRule;
unsigned allocCount = 0;

int hook(size_t size) { return currentRule(++allocCount, size) ? 1 : 0; }

}  // namespace

AllocRule bySize(size_t size) {
  return [size](unsigned, size_t asked) { return asked == size; };
}

AllocFailure::AllocFailure(FailRule byCallNumber)
    : AllocFailure(AllocRule([rule = std::move(byCallNumber)](unsigned call, size_t) { return rule(call); })) {}

AllocFailure::AllocFailure(AllocRule rule) {
  currentRule = std::move(rule);
  allocCount = 0;
  duvoz::allocFailHook = &hook;
}

AllocFailure::~AllocFailure() {
  // The hook goes first: calling an emptied std::function would throw.
  duvoz::allocFailHook = nullptr;
  currentRule = nullptr;
}

unsigned AllocFailure::allocations() const { return allocCount; }

}  // namespace duvoz::testhost
