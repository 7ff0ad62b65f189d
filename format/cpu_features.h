// SPDX-License-Identifier: MIT
// The processor features the vector paths of the module and the host
// library ask for at run time. Header-only, so that both can use it
// without linking each other.
#pragma once

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define DUVOZ_X86_FEATURE_CHECKS 1
#if __has_include(<sys/platform/x86.h>)
// glibc's record of the processor's features, filled once by the loader.
// The compiler's own check runs cpuid in a constructor at every start (and
// at every load of the module), which under a hypervisor takes longer than
// converting a small picture.
#if defined(__clang__)
// The header is C; clang's C++ has no _Bool, GCC's does. The reserved name
// is the header's own, defined for it alone.
#define _Bool bool  // NOLINT(bugprone-reserved-identifier)
#include <sys/platform/x86.h>
#undef _Bool
#else
#include <sys/platform/x86.h>
#endif
#define DUVOZ_GLIBC_CPU_FEATURES 1
#endif

namespace duvoz {

// Asked per line rather than cached in a function-local static: the guard
// of such a static would tie the module to the C++ runtime library, whose
// relocation then costs every host that loads the module.
inline bool haveAvx2() {
#ifdef DUVOZ_GLIBC_CPU_FEATURES
  return CPU_FEATURE_ACTIVE(AVX2);
#else
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
#endif
}

inline bool haveAvx() {
#ifdef DUVOZ_GLIBC_CPU_FEATURES
  return CPU_FEATURE_ACTIVE(AVX);
#else
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx");
#endif
}

inline bool haveSsse3() {
#ifdef DUVOZ_GLIBC_CPU_FEATURES
  return CPU_FEATURE_ACTIVE(SSSE3);
#else
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3");
#endif
}

}  // namespace duvoz
#endif
