#include "Engine/Vector/VectorOperationsGeneric.h"

#include "Engine/Memory/vezAllocator.h"
#include "Engine/Vector/VectorOperations.h"

#include <cmath>
#include <cstring>

namespace
{
constexpr float k_pi = 3.1415927f;
constexpr float k_twoPi = 6.2831855f;
constexpr float k_minusInvTwoPi = -0.15915494f;
constexpr float k_searchLimit = 1e37f;
} // namespace

float* vezfMalloc_Generic(int n)
{
    return static_cast<float*>(vezAllocator::malloc(n * static_cast<int>(sizeof(float)), 8));
}

void vezfFree_Generic(float*& p)
{
    if (p != nullptr)
        vezAllocator::free(p);
    p = nullptr;
}

void vezfSetZero_Generic(float* x, int n)
{
    if (n > 0)
        std::memset(x, 0, static_cast<std::size_t>(n) * sizeof(float));
}

// Ties: the last of equal maxima wins (">="); callers that look for spectral peaks rely on it.
void vezfRealFindMax_Generic(const float* x, float* maxOut, int* idxOut, int n)
{
    float value = -k_searchLimit;
    int index = 0;
    for (int i = 0; i < n; ++i)
    {
        if (x[i] >= value)
        {
            value = x[i];
            index = i;
        }
    }
    *maxOut = value;
    *idxOut = index;
}

// Ties: the first of equal minima wins ("<").
void vezfRealFindMin_Generic(const float* x, float* minOut, int* idxOut, int n)
{
    float value = k_searchLimit;
    int index = 0;
    for (int i = 0; i < n; ++i)
    {
        if (x[i] < value)
        {
            value = x[i];
            index = i;
        }
    }
    *minOut = value;
    *idxOut = index;
}

void vezfRealMaxVec_Generic(float* a, const float* b, int n)
{
    for (int i = 0; i < n; ++i)
        a[i] = (a[i] > b[i]) ? a[i] : b[i];
}

// Sample standard deviation (divides by n - 1); needs n >= 2.
void vezfRealCalcStd_Generic(const float* x, float* out, int n)
{
    float sum = 0.0f;
    for (int i = 0; i < n; ++i)
        sum += x[i];
    const float mean = sum / static_cast<float>(n);
    float squares = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        const float d = x[i] - mean;
        squares += d * d;
    }
    *out = std::sqrt(squares / static_cast<float>(n - 1));
}

void vezfRealCalcMean_Generic(const float* x, float* out, int n)
{
    float sum = 0.0f;
    for (int i = 0; i < n; ++i)
        sum += x[i];
    *out = sum / static_cast<float>(n);
}

void vezfRealCalcRMS_Generic(const float* x, float* out, int n)
{
    float sum = 0.0f;
    for (int i = 0; i < n; ++i)
        sum += x[i] * x[i];
    *out = std::sqrt(sum / static_cast<float>(n));
}

void vezfRealAdd_I_Generic(float* a, const float* b, int n)
{
    for (int i = 0; i < n; ++i)
        a[i] += b[i];
}

void vezfRealAddC_I_Generic(float* a, float c, int n)
{
    for (int i = 0; i < n; ++i)
        a[i] += c;
}

void vezfRealSub_I_Generic(float* a, const float* b, int n)
{
    for (int i = 0; i < n; ++i)
        a[i] -= b[i];
}

void vezfRealMul_I_Generic(float* a, const float* b, int n)
{
    for (int i = 0; i < n; ++i)
        a[i] *= b[i];
}

void vezfRealMulC_I_Generic(float* a, float c, int n)
{
    for (int i = 0; i < n; ++i)
        a[i] *= c;
}

void vezfRealDiv_I_Generic(float* a, const float* b, int n)
{
    for (int i = 0; i < n; ++i)
        a[i] /= b[i];
}

void vezfRealMac_I_Generic(float* acc, const float* a, const float* b, int n)
{
    for (int i = 0; i < n; ++i)
        acc[i] += a[i] * b[i];
}

void vezfRealAbs_I_Generic(float* a, int n)
{
    for (int i = 0; i < n; ++i)
        a[i] = std::fabs(a[i]);
}

void vezfRealExp_I_Generic(float* a, int n)
{
    for (int i = 0; i < n; ++i)
        a[i] = std::exp(a[i]);
}

void vezfRealSqrt_I_Generic(float* a, int n)
{
    for (int i = 0; i < n; ++i)
        a[i] = std::sqrt(a[i]);
}

void vezfRealLn_I_Generic(float* a, float threshold, float replacement, int n)
{
    for (int i = 0; i < n; ++i)
        a[i] = std::log(a[i] < threshold ? replacement : a[i]);
}

void vezfRealLThresh_I_Generic(float* a, float threshold, float replacement, int n)
{
    for (int i = 0; i < n; ++i)
        if (a[i] < threshold)
            a[i] = replacement;
}

void vezfRealHThresh_I_Generic(float* a, float threshold, float replacement, int n)
{
    for (int i = 0; i < n; ++i)
        if (a[i] > threshold)
            a[i] = replacement;
}

void vezfRealDotProduct_Generic(const float* a, const float* b, float* out, int n)
{
    float sum = 0.0f;
    for (int i = 0; i < n; ++i)
        sum += a[i] * b[i];
    *out = sum;
}

// re holds X0 .. X_H (H + 1 values), im the imaginary parts of X1 .. X_{H-1} (im[k - 1] is bin k).
void vezfCompMergeReIm_Generic(float* dst, const float* re, const float* im, int N)
{
    const int half = N / 2;
    if (half < 1)
        return;
    dst[0] = re[0];
    dst[1] = re[half];
    for (int k = 1; k < half; ++k)
    {
        dst[2 * k] = re[k];
        dst[2 * k + 1] = im[k - 1];
    }
}

void vezfCompSplitReIm_Generic(float* re, float* im, const float* src, int N)
{
    const int half = N / 2;
    if (half < 1)
        return;
    re[0] = src[0];
    re[half] = src[1];
    for (int k = 1; k < half; ++k)
    {
        re[k] = src[2 * k];
        im[k - 1] = src[2 * k + 1];
    }
}

void vezfCompAdd_I_Generic(float* a, const float* b, int n)
{
    vezfRealAdd_I(a, b, 2 * n);
}

// Slot 0 carries two real values (DC and Nyquist), multiplied element-wise.
void vezfCompMul_I_Generic(float* a, const float* b, int n)
{
    if (n < 1)
        return;
    a[0] *= b[0];
    a[1] *= b[1];
    for (int k = 1; k < n; ++k)
    {
        const float ar = a[2 * k];
        const float ai = a[2 * k + 1];
        const float br = b[2 * k];
        const float bi = b[2 * k + 1];
        a[2 * k] = ar * br - ai * bi;
        a[2 * k + 1] = ai * br + ar * bi;
    }
}

// Complex division is not offered by either set; the entry exists and does nothing.
void vezfCompDiv_I_Generic(float*, const float*, int) {}

// atan2 for finite arguments, branch-free so that the phase loop vectorises: the ratio of the
// smaller to the larger magnitude is folded into [0, tan(pi/8)] and a degree-9 odd polynomial
// takes over (about 2e-7 relative error, float rounding level). Infinite arguments are left to
// std::atan2 by the caller.
inline float phaseOf(float re, float im)
{
    constexpr float tanPiOver8 = 0.41421356f;
    const float ax = std::fabs(re);
    const float ay = std::fabs(im);
    const float big = ax > ay ? ax : ay;
    const float small = ax > ay ? ay : ax;
    // Both divisions run unconditionally (selects, not branches): a silent bin gives 0 / 1.
    const float ratio = small / (big > 0.0f ? big : 1.0f);
    const bool upper = ratio > tanPiOver8;
    const float folded = (ratio - 1.0f) / (ratio + 1.0f);
    const float t = upper ? folded : ratio;
    const float z = t * t;
    float r = (((8.05374449538e-2f * z - 1.38776856032e-1f) * z + 1.99777106478e-1f) * z - 3.33329491539e-1f) * z * t + t;
    r = upper ? r + 0.78539816f : r;
    r = ay > ax ? 1.57079633f - r : r;
    r = re < 0.0f ? k_pi - r : r;
    return std::copysign(r, im);
}

// dst[0] is a placeholder (pi) that callers overwrite: slot 0 has no single phase.
void vezfCompPhase_Generic(float* dst, const float* src, int n)
{
    if (n < 1)
        return;
    dst[0] = k_pi;
    int infinite = 0;
    for (int k = 1; k < n; ++k)
    {
        const float re = src[2 * k];
        const float im = src[2 * k + 1];
        const float ax = std::fabs(re);
        const float ay = std::fabs(im);
        infinite |= static_cast<int>(ax == INFINITY) | static_cast<int>(ay == INFINITY);
        // atan2 of signed zeros would give +-pi; a silent bin has phase 0.
        const float phase = phaseOf(re, im);
        dst[k] = ((ax == 0.0f) & (ay == 0.0f)) ? 0.0f : phase;
    }
    if (infinite == 0)
        return;
    for (int k = 1; k < n; ++k)
    {
        const float re = src[2 * k];
        const float im = src[2 * k + 1];
        dst[k] = (re == 0.0f && im == 0.0f) ? 0.0f : std::atan2(im, re);
    }
}

void vezfCompMac_I_Generic(float* acc, const float* a, const float* b, int n)
{
    if (n < 1)
        return;
    acc[0] += a[0] * b[0];
    acc[1] += a[1] * b[1];
    for (int k = 1; k < n; ++k)
    {
        const float ar = a[2 * k];
        const float ai = a[2 * k + 1];
        const float br = b[2 * k];
        const float bi = b[2 * k + 1];
        acc[2 * k] += ar * br - ai * bi;
        acc[2 * k + 1] += ai * br + ar * bi;
    }
}

// The Nyquist magnitude is not produced: dst has one value per slot and slot 0 gives |X0|.
void vezfCompAbs_Generic(float* dst, const float* src, int n)
{
    if (n < 1)
        return;
    dst[0] = std::fabs(src[0]);
    for (int k = 1; k < n; ++k)
    {
        const float re = src[2 * k];
        const float im = src[2 * k + 1];
        dst[k] = std::sqrt(re * re + im * im);
    }
}

void vezfCompConj_I_Generic(float* a, int N)
{
    if (N < 4)
        return;
    const int half = N / 2;
    for (int k = 1; k < half; ++k)
        a[2 * k + 1] = -a[2 * k + 1];
}

// Wraps into (-pi, pi] with single-precision constants, so -pi maps to +pi.
void vezfPrincArg_Generic(float* dst, const float* src, int n)
{
    for (int i = 0; i < n; ++i)
    {
        const float y = src[i] + k_pi;
        const float turns = std::floor(y * k_minusInvTwoPi);
        dst[i] = turns * k_twoPi + y + k_pi;
    }
}

void vezfRealSinCos_Generic(float* sinOut, float* cosOut, const float* in, int n)
{
    for (int i = 0; i < n; ++i)
    {
        sinOut[i] = std::sin(in[i]);
        cosOut[i] = std::cos(in[i]);
    }
}

int vezReIdx_Interleaved(int bin, int)
{
    return 2 * bin;
}

int vezImIdx_Interleaved(int bin, int)
{
    return 2 * bin + 1;
}
