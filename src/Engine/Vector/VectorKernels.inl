// The loops of one VectorKernels table, written once over a handful of vector primitives that the
// including file defines for its instruction set (Vec, k_width, load, store, splat, add, sub, mul,
// div, mulAdd, sqrt, abs, floor, exp, log, atan2, sinCos, select, less, greater, equal, orMask,
// anyTrue, withSignOf, bothZero, reverse, split, merge). Everything stays in an anonymous namespace: a shared inline symbol compiled for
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

// atan2 for finite arguments by the portable set's own steps (the smaller-to-larger ratio folded
// into [0, tan(pi/8)], then a degree-9 odd polynomial), so both sets give the same phases; it is
// about twice as quick as SLEEF's atan2, which takes over only for infinite arguments.
inline Vec phaseOf(Vec re, Vec im)
{
    const Vec ax = abs(re);
    const Vec ay = abs(im);
    const Vec xLarger = greater(ax, ay);
    const Vec big = select(xLarger, ax, ay);
    const Vec small = select(xLarger, ay, ax);
    const Vec zero = splat(0.0f);
    const Vec one = splat(1.0f);
    const Vec ratio = div(small, select(greater(big, zero), big, one));
    const Vec upper = greater(ratio, splat(0.41421356f));
    const Vec folded = div(sub(ratio, one), add(ratio, one));
    const Vec t = select(upper, folded, ratio);
    const Vec z = mul(t, t);
    Vec r = sub(mul(splat(8.05374449538e-2f), z), splat(1.38776856032e-1f));
    r = add(mul(r, z), splat(1.99777106478e-1f));
    r = sub(mul(r, z), splat(3.33329491539e-1f));
    r = add(mul(mul(r, z), t), t);
    r = select(upper, add(r, splat(0.78539816f)), r);
    r = select(greater(ay, ax), sub(splat(1.57079633f), r), r);
    r = select(less(re, zero), sub(splat(k_pi), r), r);
    return withSignOf(r, im);
}

// Slot 0 gets the placeholder pi; a silent bin has phase 0, not the +-pi of signed zeros.
void kernelCompPhase(float* dst, const float* src, int n)
{
    if (n < 1)
        return;
    dst[0] = k_pi;
    const Vec zero = splat(0.0f);
    const Vec infinity = splat(__builtin_inff());
    Vec infinite = zero;
    binaryLoop(dst + 1, src + 1, src + n + 1, n - 1, [&](Vec re, Vec im) {
        infinite = orMask(infinite, orMask(equal(abs(re), infinity), equal(abs(im), infinity)));
        return select(bothZero(re, im), zero, phaseOf(re, im));
    });
    if (!anyTrue(infinite))
        return;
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

// Z = the H-point DFT of z[m] = x[2m] + i x[2m+1]. Bins k and j = H - k of Z give the even
// samples' spectrum E_k = (Z_k + conj Z_j) / 2 and the odd ones' O_k = (Z_k - conj Z_j) / 2i;
// then X_k = E_k + W^k O_k and X_j = conj(E_k) - conj(W^k O_k), W = e^(-2 pi i / N).
inline void separateScalar(float* re, float* im, const float* z, float c, float s, int k, int j, float h)
{
    const float evenRe = h * (z[2 * k] + z[2 * j]);
    const float evenIm = h * (z[2 * k + 1] - z[2 * j + 1]);
    const float oddRe = h * (z[2 * k + 1] + z[2 * j + 1]);
    const float oddIm = -h * (z[2 * k] - z[2 * j]);
    const float turnedRe = c * oddRe + s * oddIm;
    const float turnedIm = c * oddIm - s * oddRe;
    re[k] = evenRe + turnedRe;
    im[k] = evenIm + turnedIm;
    re[j] = evenRe - turnedRe;
    im[j] = turnedIm - evenIm;
}

void kernelRealSpectrumFromHalf(float* re, float* im, const float* z, const float* cosine, const float* sine, int half,
                                float scale)
{
    re[0] = (z[0] + z[1]) * scale;
    im[0] = (z[0] - z[1]) * scale; // X_H, in the place of Im X0
    // Half of each sum, times the scale: one power of two for both.
    const float h = 0.5f * scale;
    const Vec a_half = splat(h);
    int k = 1;
    // Whole blocks of bins k .. k + W - 1 with their mirrors j = H - k down to H - k - W + 1.
    for (; k + k_width - 1 <= half / 2; k += k_width)
    {
        const int j = half - k - (k_width - 1);
        Vec zkRe, zkIm, zjRe, zjIm;
        split(z + 2 * k, zkRe, zkIm);
        split(z + 2 * j, zjRe, zjIm);
        zjRe = reverse(zjRe);
        zjIm = reverse(zjIm);
        const Vec c = load(cosine + k);
        const Vec s = load(sine + k);
        const Vec evenRe = mul(a_half, add(zkRe, zjRe));
        const Vec evenIm = mul(a_half, sub(zkIm, zjIm));
        const Vec oddRe = mul(a_half, add(zkIm, zjIm));
        const Vec oddIm = mul(a_half, sub(zjRe, zkRe));
        const Vec turnedRe = add(mul(c, oddRe), mul(s, oddIm));
        const Vec turnedIm = sub(mul(c, oddIm), mul(s, oddRe));
        store(re + k, add(evenRe, turnedRe));
        store(im + k, add(evenIm, turnedIm));
        store(re + j, reverse(sub(evenRe, turnedRe)));
        store(im + j, reverse(sub(turnedIm, evenIm)));
    }
    for (; k <= half / 2; ++k)
        separateScalar(re, im, z, cosine[k], sine[k], k, half - k, h);
}

// The same run backwards: Z_k = (X_k + conj X_j) + i (X_k - conj X_j) conj(W^k), whose inverse
// H-point DFT is N (x[2m] + i x[2m+1]).
inline void joinScalar(float* z, const float* re, const float* im, float c, float s, int k, int j)
{
    const float evenRe = re[k] + re[j];
    const float evenIm = im[k] - im[j];
    const float differenceRe = re[k] - re[j];
    const float differenceIm = im[k] + im[j];
    const float oddRe = differenceRe * c - differenceIm * s;
    const float oddIm = differenceRe * s + differenceIm * c;
    z[2 * k] = evenRe - oddIm;
    z[2 * k + 1] = evenIm + oddRe;
    z[2 * j] = evenRe + oddIm;
    z[2 * j + 1] = oddRe - evenIm;
}

void kernelHalfFromRealSpectrum(float* z, const float* re, const float* im, const float* cosine, const float* sine, int half)
{
    z[0] = re[0] + im[0];
    z[1] = re[0] - im[0];
    int k = 1;
    for (; k + k_width - 1 <= half / 2; k += k_width)
    {
        const int j = half - k - (k_width - 1);
        const Vec xkRe = load(re + k);
        const Vec xkIm = load(im + k);
        const Vec xjRe = reverse(load(re + j));
        const Vec xjIm = reverse(load(im + j));
        const Vec c = load(cosine + k);
        const Vec s = load(sine + k);
        const Vec evenRe = add(xkRe, xjRe);
        const Vec evenIm = sub(xkIm, xjIm);
        const Vec differenceRe = sub(xkRe, xjRe);
        const Vec differenceIm = add(xkIm, xjIm);
        const Vec oddRe = sub(mul(differenceRe, c), mul(differenceIm, s));
        const Vec oddIm = add(mul(differenceRe, s), mul(differenceIm, c));
        merge(z + 2 * k, sub(evenRe, oddIm), add(evenIm, oddRe));
        merge(z + 2 * j, reverse(add(evenRe, oddIm)), reverse(sub(oddRe, evenIm)));
    }
    for (; k <= half / 2; ++k)
        joinScalar(z, re, im, cosine[k], sine[k], k, half - k);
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
    &kernelRealSpectrumFromHalf,
    &kernelHalfFromRealSpectrum,
};
} // namespace
