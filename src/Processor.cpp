#include "Processor.h"

namespace dbms::detail {

// __builtin_cpu_supports() takes only string literals, so each answer asks
// in full.

bool hasVectorMultiplies() {
#if DBMS_X86_VECTORS
  static const bool kHas = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq");
  }();
  return kHas;
#else
  return false;
#endif
}

bool hasMaskedByteVectors() {
#if DBMS_X86_VECTORS
  static const bool kHas = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vl");
  }();
  return kHas;
#else
  return false;
#endif
}

}  // namespace dbms::detail
