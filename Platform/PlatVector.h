#pragma once
// Four-lane float and integer vectors in the compiler's own vector types,
// which this processor family keeps in its vector registers. Lane arithmetic
// rounds each lane as the same scalar operation would, so a vector loop and
// its one-value-at-a-time tail give the same bits.
#include <cstdint>
#include <cstring>

typedef float PlatF4 __attribute__((vector_size(16)));
typedef int32_t PlatI4 __attribute__((vector_size(16)));

// Loads and stores need no alignment.
inline PlatF4 PlatF4Load(const float* p) {
    PlatF4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void PlatF4Store(float* p, PlatF4 v) {
    std::memcpy(p, &v, sizeof v);
}

inline PlatF4 PlatF4Splat(float x) {
    return PlatF4{x, x, x, x};
}

// Lanes A..D of v, in that order.
template <int A, int B, int C, int D>
inline PlatF4 PlatF4Shuffle(PlatF4 v) {
    return __builtin_shufflevector(v, v, A, B, C, D);
}

// Lanes below lo become lo, above hi become hi; NaN becomes lo.
inline PlatF4 PlatF4Clamp(PlatF4 v, PlatF4 lo, PlatF4 hi) {
    v = v > lo ? v : lo;
    return v < hi ? v : hi;
}

// Toward zero; lanes must lie in the 32-bit range (clamp first).
inline PlatI4 PlatF4Trunc(PlatF4 v) {
    return __builtin_convertvector(v, PlatI4);
}

