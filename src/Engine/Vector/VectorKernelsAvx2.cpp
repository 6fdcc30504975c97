// The vector-library loops for AVX2 with FMA. Only this file is compiled with -mavx2 -mfma, and
// only after the dispatcher has seen both features does anything call into it.

#include "Engine/Vector/VectorKernels.h"

#include <immintrin.h>
#include <sleef.h>

namespace
{
using Vec = __m256;
// Number of floats in one Vec. split and merge below handle two registers at a time, so each call
// touches 16 floats, or 8 complex values.
constexpr int k_width = 8;
constexpr const char* k_kernelName = "avx2";

inline Vec load(const float* p) { return _mm256_loadu_ps(p); }
inline void store(float* p, Vec v) { _mm256_storeu_ps(p, v); }
inline Vec splat(float v) { return _mm256_set1_ps(v); }
inline Vec add(Vec a, Vec b) { return _mm256_add_ps(a, b); }
inline Vec sub(Vec a, Vec b) { return _mm256_sub_ps(a, b); }
inline Vec mul(Vec a, Vec b) { return _mm256_mul_ps(a, b); }
inline Vec div(Vec a, Vec b) { return _mm256_div_ps(a, b); }
// Fused: a * b + c is rounded once, so the last bit can differ from the SSE2 version, which rounds
// the product first.
inline Vec mulAdd(Vec a, Vec b, Vec c) { return _mm256_fmadd_ps(a, b, c); }
inline Vec sqrt(Vec a) { return _mm256_sqrt_ps(a); }
// -0.0f has only the sign bit set, so andnot clears that bit and leaves the rest: -2.5 becomes
// 2.5, and -0.0 becomes +0.0.
inline Vec abs(Vec a) { return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), a); }
inline Vec floor(Vec a) { return _mm256_floor_ps(a); }
inline Vec exp(Vec a) { return Sleef_expf8_u10avx2(a); }
inline Vec log(Vec a) { return Sleef_logf8_u10avx2(a); }
inline Vec atan2(Vec y, Vec x) { return Sleef_atan2f8_u10avx2(y, x); }
inline void sinCos(Vec a, Vec& s, Vec& c)
{
    const Sleef___m256_2 both = Sleef_sincosf8_u10avx2(a);
    s = both.x;
    c = both.y;
}
// blendv takes the false operand first and looks only at the top bit of each mask lane, which the
// all-ones or all-zeros comparison masks satisfy.
inline Vec select(Vec mask, Vec ifTrue, Vec ifFalse) { return _mm256_blendv_ps(ifFalse, ifTrue, mask); }
// Ordered, quiet comparison: a lane holding NaN yields false, so select then takes its ifFalse
// value.
inline Vec less(Vec a, Vec b) { return _mm256_cmp_ps(a, b, _CMP_LT_OQ); }
inline Vec greater(Vec a, Vec b) { return _mm256_cmp_ps(a, b, _CMP_GT_OQ); }
inline Vec equal(Vec a, Vec b) { return _mm256_cmp_ps(a, b, _CMP_EQ_OQ); }
inline Vec orMask(Vec a, Vec b) { return _mm256_or_ps(a, b); }
inline bool anyTrue(Vec mask) { return _mm256_movemask_ps(mask) != 0; }
inline Vec withSignOf(Vec magnitude, Vec sign)
{
    const Vec signBit = _mm256_set1_ps(-0.0f);
    return _mm256_or_ps(_mm256_andnot_ps(signBit, magnitude), _mm256_and_ps(signBit, sign));
}
// Equality ignores the sign of zero, so -0.0 passes as well as +0.0.
inline Vec bothZero(Vec a, Vec b)
{
    const Vec zero = _mm256_setzero_ps();
    return _mm256_and_ps(_mm256_cmp_ps(a, zero, _CMP_EQ_OQ), _mm256_cmp_ps(b, zero, _CMP_EQ_OQ));
}
inline Vec reverse(Vec v) { return _mm256_permutevar8x32_ps(v, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0)); }
// Shuffles work within 128-bit lanes; the 64-bit permute puts the lanes' halves in order.
inline void split(const float* p, Vec& re, Vec& im)
{
    const Vec lo = _mm256_loadu_ps(p);
    const Vec hi = _mm256_loadu_ps(p + 8);
    // With lo = r0 i0 r1 i1 | r2 i2 r3 i3 and hi continuing at r4, this yields r0 r1 r4 r5 | r2 r3
    // r6 r7.
    const Vec reMixed = _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
    const Vec imMixed = _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
    // Takes the 64-bit pairs in the order 0, 2, 1, 3, which swaps the two middle pairs and gives
    // r0 to r7 in sequence.
    re = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(reMixed), _MM_SHUFFLE(3, 1, 2, 0)));
    im = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(imMixed), _MM_SHUFFLE(3, 1, 2, 0)));
}
inline void merge(float* p, Vec re, Vec im)
{
    // The unpacks also stay within lanes: lo becomes r0 i0 r1 i1 | r4 i4 r5 i5 and hi r2 i2 r3 i3
    // | r6 i6 r7 i7.
    const Vec lo = _mm256_unpacklo_ps(re, im);
    const Vec hi = _mm256_unpackhi_ps(re, im);
    // 0x20 joins the two low lanes (values 0 to 3) and 0x31 the two high ones (values 4 to 7).
    _mm256_storeu_ps(p, _mm256_permute2f128_ps(lo, hi, 0x20));
    _mm256_storeu_ps(p + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
}
} // namespace

#include "Engine/Vector/VectorKernels.inl"

const VectorKernels* vectorKernelsAvx2Table()
{
    return &k_kernels;
}
