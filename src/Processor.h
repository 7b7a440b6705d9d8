#pragma once

// What the processor the program runs on offers beyond the instructions
// that every build of the engine uses: the vector instruction sets that a
// few loops take where the processor has them (the row hashes, the layout
// of the set operators' partitions), and DBMS_X86_VECTORS, which tells
// whether this build can compile those loops at all. The processor is asked
// once, on first use, and its answers never change; asking changes nothing
// for the process or for other callers.

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define DBMS_X86_VECTORS 1
#else
#define DBMS_X86_VECTORS 0
#endif

namespace dbms::detail {

// Whether the processor has the 512-bit vector instructions with 64-bit
// multiplies (AVX-512F and DQ). False in builds without DBMS_X86_VECTORS.
bool hasVectorMultiplies();
// Whether it has the masked byte loads and stores on vectors of 128 to 512
// bits (AVX-512F, BW and VL). False in builds without DBMS_X86_VECTORS.
bool hasMaskedByteVectors();

}  // namespace dbms::detail
