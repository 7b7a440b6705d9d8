// The floors the benchmarks set beside their workloads: the least memory
// traffic any implementation of an operator must do for the same result, and
// the byte counts of a table they are worked out from. A floor reads as many
// bytes as the operands hold and writes as many as the result holds, either
// into fresh memory (a new mapping every time, so its page faults count, as a
// result's pages do when it is built) or into memory touched before the
// timing starts (what a result costs where its pages are already mapped).
#ifndef DBMS_BENCH_FLOORS_H_
#define DBMS_BENCH_FLOORS_H_

#include <benchmark/benchmark.h>
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Relation.h"

namespace dbms::bench {

// The bytes of every cell of a table.
inline std::size_t tableBytes(const Relation& r) {
  std::size_t n = 0;
  for (const Attribute& a : r.attributes()) {
    for (std::size_t i = 0; i < a.cellCount(); ++i) n += a.cell(i).size();
  }
  return n;
}

// What a table's columns hold in memory: every cell's bytes and a 4-byte end
// offset per cell (the offsets take 4 bytes while a column's cells stay below
// 4 GiB, as in every table the benchmarks build).
inline std::size_t storageBytes(const Relation& r) {
  std::size_t n = tableBytes(r);
  for (const Attribute& a : r.attributes()) n += sizeof(std::uint32_t) * a.cellCount();
  return n;
}

// Where a floor writes its result.
enum class Memory {
  kFresh,    // a new mapping in every iteration, unmapped after it
  kTouched,  // one mapping, written once before the timing starts
};

// A mapping of `bytes` with huge pages advised, as the engine's large blocks
// are; nullptr if the kernel refuses.
inline void* mapForFloor(std::size_t bytes) {
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  madvise(p, bytes, MADV_HUGEPAGE);
  return p;
}

// The floor of an operator that reads `readBytes` of operands and writes a
// result of `writeBytes`: a pass summing the words of a buffer of the
// operands' size, then filling `writeBytes` of the given kind of memory.
inline void runFloor(benchmark::State& state, std::size_t readBytes, std::size_t writeBytes,
                     Memory memory = Memory::kFresh) {
  std::vector<std::uint64_t> src(readBytes / 8 + 1, 1);
  void* touched = nullptr;
  if (memory == Memory::kTouched && writeBytes > 0) {
    touched = mapForFloor(writeBytes);
    if (touched == nullptr) {
      state.SkipWithError("mmap failed");
      return;
    }
    std::memset(touched, 0, writeBytes);
  }
  for (auto _ : state) {
    std::uint64_t sum = 0;
    for (std::uint64_t w : src) sum += w;
    benchmark::DoNotOptimize(sum);
    if (writeBytes == 0) continue;
    void* p = touched != nullptr ? touched : mapForFloor(writeBytes);
    if (p == nullptr) {
      state.SkipWithError("mmap failed");
      break;
    }
    std::memset(p, 1, writeBytes);
    benchmark::DoNotOptimize(p);
    benchmark::ClobberMemory();
    if (p != touched) munmap(p, writeBytes);
  }
  if (touched != nullptr) munmap(touched, writeBytes);
  state.counters["read_MB"] = static_cast<double>(readBytes) / 1e6;
  state.counters["write_MB"] = static_cast<double>(writeBytes) / 1e6;
}

}  // namespace dbms::bench

#endif  // DBMS_BENCH_FLOORS_H_
