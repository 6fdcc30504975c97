// The vector-library loops for SSE2, which every x86-64 CPU has.

#include "Engine/Vector/VectorKernels.h"

#include <emmintrin.h>
#include <sleef.h>

namespace
{
using Vec = __m128;
// Floats per Vec; split and merge work on two registers, so 8 floats or 4 complex values per call.
constexpr int k_width = 4;
constexpr const char* k_kernelName = "sse2";

inline Vec load(const float* p) { return _mm_loadu_ps(p); }
inline void store(float* p, Vec v) { _mm_storeu_ps(p, v); }
inline Vec splat(float v) { return _mm_set1_ps(v); }
inline Vec add(Vec a, Vec b) { return _mm_add_ps(a, b); }
inline Vec sub(Vec a, Vec b) { return _mm_sub_ps(a, b); }
inline Vec mul(Vec a, Vec b) { return _mm_mul_ps(a, b); }
inline Vec div(Vec a, Vec b) { return _mm_div_ps(a, b); }
// No FMA before AVX2-class CPUs: multiply, then add.
inline Vec mulAdd(Vec a, Vec b, Vec c) { return _mm_add_ps(_mm_mul_ps(a, b), c); }
inline Vec sqrt(Vec a) { return _mm_sqrt_ps(a); }
inline Vec abs(Vec a) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), a); }
// SSE2 has no packed rounding instruction (it arrived with SSE4.1), so the floor comes from Sleef.
inline Vec floor(Vec a) { return Sleef_floorf4_sse2(a); }
inline Vec exp(Vec a) { return Sleef_expf4_u10sse2(a); }
inline Vec log(Vec a) { return Sleef_logf4_u10sse2(a); }
inline Vec atan2(Vec y, Vec x) { return Sleef_atan2f4_u10sse2(y, x); }
inline void sinCos(Vec a, Vec& s, Vec& c)
{
    const Sleef___m128_2 both = Sleef_sincosf4_u10sse2(a);
    s = both.x;
    c = both.y;
}
inline Vec select(Vec mask, Vec ifTrue, Vec ifFalse)
{
    // There is no blend instruction in SSE2, so the two values are combined bit by bit. Each mask
    // lane must be all ones or all zeros, as the comparisons below produce; a partial mask would
    // mix bits of both operands.
    return _mm_or_ps(_mm_and_ps(mask, ifTrue), _mm_andnot_ps(mask, ifFalse));
}
// False in a lane where either operand is NaN, as in the AVX2 set, so select falls to ifFalse
// there.
inline Vec less(Vec a, Vec b) { return _mm_cmplt_ps(a, b); }
inline Vec greater(Vec a, Vec b) { return _mm_cmpgt_ps(a, b); }
inline Vec equal(Vec a, Vec b) { return _mm_cmpeq_ps(a, b); }
inline Vec orMask(Vec a, Vec b) { return _mm_or_ps(a, b); }
// movemask gathers the four lane sign bits into an integer, which is nonzero as soon as one
// comparison lane is true.
inline bool anyTrue(Vec mask) { return _mm_movemask_ps(mask) != 0; }
// Clears the sign bit of magnitude and ORs in that of sign; a magnitude of -3 with a sign of +1
// gives 3.
inline Vec withSignOf(Vec magnitude, Vec sign)
{
    const Vec signBit = _mm_set1_ps(-0.0f);
    return _mm_or_ps(_mm_andnot_ps(signBit, magnitude), _mm_and_ps(signBit, sign));
}
inline Vec bothZero(Vec a, Vec b)
{
    const Vec zero = _mm_setzero_ps();
    return _mm_and_ps(_mm_cmpeq_ps(a, zero), _mm_cmpeq_ps(b, zero));
}
// _MM_SHUFFLE names the source of the highest lane first, so lane 0 receives element 3 and lane 3
// element 0.
inline Vec reverse(Vec v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3)); }
inline void split(const float* p, Vec& re, Vec& im)
{
    const Vec lo = _mm_loadu_ps(p);
    const Vec hi = _mm_loadu_ps(p + 4);
    // From r0 i0 r1 i1 and r2 i2 r3 i3, elements 0 and 2 of each give r0 r1 r2 r3. A register is a
    // single 128-bit lane here, so no reordering step follows.
    re = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
    im = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
}
inline void merge(float* p, Vec re, Vec im)
{
    // The inverse of split: the low unpack writes r0 i0 r1 i1, the high one r2 i2 r3 i3.
    _mm_storeu_ps(p, _mm_unpacklo_ps(re, im));
    _mm_storeu_ps(p + 4, _mm_unpackhi_ps(re, im));
}
} // namespace

#include "Engine/Vector/VectorKernels.inl"

const VectorKernels& vectorKernelsSse2()
{
    return k_kernels;
}
