// The loops of one VectorKernels table, written once over a handful of vector primitives that the
// including file defines for its instruction set (Vec, k_width, load, store, splat, add, sub, mul,
// div, mulAdd, sqrt, abs, floor, exp, log, atan2, sinCos, select, less, greater, bothZero). Everything stays in an anonymous namespace: a shared inline symbol compiled for
// AVX2 could otherwise be picked by the linker for a CPU without it.
//
// A tail shorter than one vector is copied into a padded block and run through the same vector
// code, so an element's result never depends on where the array ends.

namespace
{
constexpr float k_pi = 3.1415927f;
constexpr float k_twoPi = 6.2831855f;
constexpr float k_minusInvTwoPi = -0.15915494f;

template <typename Op>
inline void unaryLoop(float* dst, const float* src, int n, Op op)
{
    int i = 0;
    for (; i + k_width <= n; i += k_width)
        store(dst + i, op(load(src + i)));
    if (i < n)
    {
        alignas(32) float block[k_width] = {};
        __builtin_memcpy(block, src + i, static_cast<unsigned long>(n - i) * sizeof(float));
        store(block, op(load(block)));
        __builtin_memcpy(dst + i, block, static_cast<unsigned long>(n - i) * sizeof(float));
    }
}

template <typename Op>
inline void binaryLoop(float* dst, const float* a, const float* b, int n, Op op)
{
    int i = 0;
    for (; i + k_width <= n; i += k_width)
        store(dst + i, op(load(a + i), load(b + i)));
    if (i < n)
    {
        alignas(32) float blockA[k_width] = {};
        alignas(32) float blockB[k_width] = {};
        const auto bytes = static_cast<unsigned long>(n - i) * sizeof(float);
        __builtin_memcpy(blockA, a + i, bytes);
        __builtin_memcpy(blockB, b + i, bytes);
        store(blockA, op(load(blockA), load(blockB)));
        __builtin_memcpy(dst + i, blockA, bytes);
    }
}

template <typename Op>
inline void ternaryLoop(float* dst, const float* a, const float* b, const float* c, int n, Op op)
{
    int i = 0;
    for (; i + k_width <= n; i += k_width)
        store(dst + i, op(load(a + i), load(b + i), load(c + i)));
    if (i < n)
    {
        alignas(32) float blockA[k_width] = {};
        alignas(32) float blockB[k_width] = {};
        alignas(32) float blockC[k_width] = {};
        const auto bytes = static_cast<unsigned long>(n - i) * sizeof(float);
        __builtin_memcpy(blockA, a + i, bytes);
        __builtin_memcpy(blockB, b + i, bytes);
        __builtin_memcpy(blockC, c + i, bytes);
        store(blockA, op(load(blockA), load(blockB), load(blockC)));
        __builtin_memcpy(dst + i, blockA, bytes);
    }
}

void kernelRealAdd_I(float* a, const float* b, int n)
{
    binaryLoop(a, a, b, n, [](Vec x, Vec y) { return add(x, y); });
}

void kernelRealSub_I(float* a, const float* b, int n)
{
    binaryLoop(a, a, b, n, [](Vec x, Vec y) { return sub(x, y); });
}

void kernelRealMul_I(float* a, const float* b, int n)
{
    binaryLoop(a, a, b, n, [](Vec x, Vec y) { return mul(x, y); });
}

void kernelRealMulC_I(float* a, float c, int n)
{
    const Vec factor = splat(c);
    unaryLoop(a, a, n, [factor](Vec x) { return mul(x, factor); });
}

void kernelRealDiv_I(float* a, const float* b, int n)
{
    binaryLoop(a, a, b, n, [](Vec x, Vec y) { return div(x, y); });
}

void kernelRealMac_I(float* acc, const float* a, const float* b, int n)
{
    ternaryLoop(acc, acc, a, b, n, [](Vec s, Vec x, Vec y) { return mulAdd(x, y, s); });
}

// a > b ? a : b, so a NaN in a yields b, as in the portable loop.
void kernelRealMaxVec(float* a, const float* b, int n)
{
    binaryLoop(a, a, b, n, [](Vec x, Vec y) { return select(greater(x, y), x, y); });
}

void kernelRealAbs_I(float* a, int n)
{
    unaryLoop(a, a, n, [](Vec x) { return abs(x); });
}

void kernelRealExp_I(float* a, int n)
{
    unaryLoop(a, a, n, [](Vec x) { return exp(x); });
}

void kernelRealSqrt_I(float* a, int n)
{
    unaryLoop(a, a, n, [](Vec x) { return sqrt(x); });
}

void kernelRealLn_I(float* a, float threshold, float replacement, int n)
{
    const Vec low = splat(threshold);
    const Vec raised = splat(replacement);
    unaryLoop(a, a, n, [low, raised](Vec x) { return log(select(less(x, low), raised, x)); });
}

void kernelRealLThresh_I(float* a, float threshold, float replacement, int n)
{
    const Vec low = splat(threshold);
    const Vec raised = splat(replacement);
    unaryLoop(a, a, n, [low, raised](Vec x) { return select(less(x, low), raised, x); });
}

void kernelRealHThresh_I(float* a, float threshold, float replacement, int n)
{
    const Vec high = splat(threshold);
    const Vec lowered = splat(replacement);
    unaryLoop(a, a, n, [high, lowered](Vec x) { return select(greater(x, high), lowered, x); });
}

void kernelRealSinCos(float* sinOut, float* cosOut, const float* in, int n)
{
    int i = 0;
    for (; i + k_width <= n; i += k_width)
    {
        Vec s, c;
        sinCos(load(in + i), s, c);
        store(sinOut + i, s);
        store(cosOut + i, c);
    }
    if (i < n)
    {
        alignas(32) float block[k_width] = {};
        alignas(32) float sines[k_width];
        alignas(32) float cosines[k_width];
        const auto bytes = static_cast<unsigned long>(n - i) * sizeof(float);
        __builtin_memcpy(block, in + i, bytes);
        Vec s, c;
        sinCos(load(block), s, c);
        store(sines, s);
        store(cosines, c);
        __builtin_memcpy(sinOut + i, sines, bytes);
        __builtin_memcpy(cosOut + i, cosines, bytes);
    }
}

// The portable formula step by step, without fusing: -pi must still land on +pi.
void kernelPrincArg(float* dst, const float* src, int n)
{
    const Vec pi = splat(k_pi);
    const Vec twoPi = splat(k_twoPi);
    const Vec minusInvTwoPi = splat(k_minusInvTwoPi);
    unaryLoop(dst, src, n, [=](Vec x) {
        const Vec y = add(x, pi);
        const Vec turns = floor(mul(y, minusInvTwoPi));
        return add(add(mul(turns, twoPi), y), pi);
    });
}

// Slot 0 gets the placeholder pi; a silent bin has phase 0, not the +-pi of signed zeros.
void kernelCompPhase(float* dst, const float* src, int n)
{
    if (n < 1)
        return;
    dst[0] = k_pi;
    const Vec zero = splat(0.0f);
    binaryLoop(dst + 1, src + 1, src + n + 1, n - 1,
               [zero](Vec re, Vec im) { return select(bothZero(re, im), zero, atan2(im, re)); });
}

// Slot 0 gives |X0|; the Nyquist magnitude is not produced. Safe in place: slot k is written
// only after its own two values were read.
void kernelCompAbs(float* dst, const float* src, int n)
{
    if (n < 1)
        return;
    const float dc = src[0];
    binaryLoop(dst + 1, src + 1, src + n + 1, n - 1,
               [](Vec re, Vec im) { return sqrt(mulAdd(re, re, mul(im, im))); });
    dst[0] = dc < 0.0f ? -dc : dc;
}

void kernelCompMul_I(float* a, const float* b, int n)
{
    if (n < 1)
        return;
    a[0] *= b[0];
    a[n] *= b[n];
    int k = 1;
    for (; k + k_width <= n; k += k_width)
    {
        const Vec ar = load(a + k);
        const Vec ai = load(a + n + k);
        const Vec br = load(b + k);
        const Vec bi = load(b + n + k);
        store(a + k, sub(mul(ar, br), mul(ai, bi)));
        store(a + n + k, add(mul(ai, br), mul(ar, bi)));
    }
    for (; k < n; ++k)
    {
        const float ar = a[k];
        const float ai = a[n + k];
        a[k] = ar * b[k] - ai * b[n + k];
        a[n + k] = ai * b[k] + ar * b[n + k];
    }
}

const VectorKernels k_kernels = {
    k_kernelName,
    &kernelRealAdd_I,
    &kernelRealSub_I,
    &kernelRealMul_I,
    &kernelRealMulC_I,
    &kernelRealDiv_I,
    &kernelRealMac_I,
    &kernelRealMaxVec,
    &kernelRealAbs_I,
    &kernelRealExp_I,
    &kernelRealSqrt_I,
    &kernelRealLn_I,
    &kernelRealLThresh_I,
    &kernelRealHThresh_I,
    &kernelRealSinCos,
    &kernelPrincArg,
    &kernelCompPhase,
    &kernelCompAbs,
    &kernelCompMul_I,
};
} // namespace
