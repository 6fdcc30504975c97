#pragma once

// For hot loops that the compiler vectorises on its own: the function is built twice,
// for the x86-64 baseline and for AVX2, and the loader binds the one this CPU runs (libgcc's check
// includes the operating system's support for the wide registers). AVX2 without FMA never fuses a
// multiply and an add, and the compiler reorders no float arithmetic in either clone, so both
// compute the same floats, only more of them per instruction.
// Not under the thread sanitizer: the loader runs the clones' resolvers before the sanitizer's
// runtime has started, and the sanitizer's hooks in them crash the program at start-up.
#if defined(__x86_64__) && defined(__GNUC__) && ! defined(__clang__) && ! defined(__SANITIZE_THREAD__)
#define VEROD_AVX2_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VEROD_AVX2_CLONES
#endif
