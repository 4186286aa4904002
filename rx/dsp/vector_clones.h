#pragma once

// On x86-64 the heaviest loops are built twice, for AVX2 and for the
// baseline, and the machine takes the one it has when the program loads:
// eight lanes to a vector instead of four. Either does the same operations
// in the same order (and no fused multiply-adds, -ffp-contract=off), so
// the values are the same on every machine. GCC's alone: clang clones no
// templates. Not under the thread sanitizer: the loader runs the choice
// before the sanitizer's runtime is up, and the instrumented choice
// crashes there.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && defined(__ELF__) && \
    !defined(__SANITIZE_THREAD__)
#define MORVANE_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define MORVANE_VECTOR_CLONES
#endif
