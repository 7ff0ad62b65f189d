// SPDX-License-Identifier: MIT
// Included before every file of the tool's PNG writer in the page's build:
// emscripten's libc++ predates std::make_unique_for_overwrite, which the
// writer's buffers use (memory that is written before it is read).
#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>

#if !defined(__cpp_lib_smart_ptr_for_overwrite)
namespace std {
template <class T>
  requires is_unbounded_array_v<T>
unique_ptr<T> make_unique_for_overwrite(size_t n) {
  return unique_ptr<T>(new remove_extent_t<T>[n]);
}
}  // namespace std
#endif
