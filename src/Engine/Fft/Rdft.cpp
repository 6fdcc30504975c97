#include "Engine/Fft/Rdft.h"

#include <cmath>

// The stages never write their own input; telling g++ so spares it the run-time overlap checks
// that otherwise stop it vectorising the butterfly loops (too many pointers to check).
#if defined(__GNUC__) && !defined(__clang__)
#define RDFT_NO_OVERLAP _Pragma("GCC ivdep")
#else
#define RDFT_NO_OVERLAP
#endif

namespace
{
constexpr float k_quarterPi = 0.7853982f;

// Half cosines c[j] = 0.5 cos(2 pi j / n) used to untangle the real spectrum from the
// half-length complex one.
void makect(int nc, float* c)
{
    if (nc <= 1)
        return;
    const int nch = nc >> 1;
    const float delta = k_quarterPi / static_cast<float>(nch);
    c[0] = std::cos(delta * static_cast<float>(nch));
    c[nch] = 0.5f * c[0];
    for (int j = 1; j < nch; ++j)
    {
        c[j] = 0.5f * std::cos(delta * static_cast<float>(j));
        c[nc - j] = 0.5f * std::sin(delta * static_cast<float>(j));
    }
}

// Twiddles of the first radix-4 stage of a count-point transform, e^(i 2 pi t p / count) for
// t = 1, 2, 3 and p < count/4, as six arrays (re, im per t). Later stages read every
// (count / length)-th entry. Computed in double so that every twiddle is correctly rounded.
void makeTwiddles(int count, float* tw)
{
    const int m = count / 4;
    for (int p = 0; p < m; ++p)
    {
        const double angle = 2.0 * 3.14159265358979323846 * static_cast<double>(p) / static_cast<double>(count);
        for (int t = 1; t <= 3; ++t)
        {
            tw[(2 * t - 2) * m + p] = static_cast<float>(std::cos(angle * t));
            tw[(2 * t - 1) * m + p] = static_cast<float>(std::sin(angle * t));
        }
    }
}

// One Stockham radix-4 stage (decimation in frequency, natural order in and out over the whole
// transform): x[q + s(p + r m)] -> y[q + s(4p + t)] with m = length/4, s = stride. Values are
// re/im planes; InStep/OutStep 2 read or write interleaved pairs instead (re at [2i], im at
// [2i + 1]). Sign +1 is the e^(+i) transform; InImSign -1 conjugates the input on the way in.
// Separate planes and a unit-stride inner loop let the compiler vectorise every stage.
template <int Sign, int InStep, int OutStep, int InImSign>
void radix4Stage(const float* __restrict xr, const float* __restrict xi, float* __restrict yr,
                 float* __restrict yi, int count, int length,
                 const float* tw)
{
    const int m = length / 4;
    const int s = count / length;
    const int tableSize = count / 4;
    const float* w1r = tw;
    const float* w1i = tw + tableSize;
    const float* w2r = tw + 2 * tableSize;
    const float* w2i = tw + 3 * tableSize;
    const float* w3r = tw + 4 * tableSize;
    const float* w3i = tw + 5 * tableSize;
    constexpr float sign = static_cast<float>(Sign);
    constexpr float inIm = static_cast<float>(InImSign);
    if (s == 1)
    {
        // First stage: the twiddles run along p, so vectorise across p.
        for (int p = 0; p < m; ++p)
        {
            const float ar = xr[InStep * p], ai = inIm * xi[InStep * p];
            const float br = xr[InStep * (p + m)], bi = inIm * xi[InStep * (p + m)];
            const float cr = xr[InStep * (p + 2 * m)], ci = inIm * xi[InStep * (p + 2 * m)];
            const float dr = xr[InStep * (p + 3 * m)], di = inIm * xi[InStep * (p + 3 * m)];
            const float apcR = ar + cr, apcI = ai + ci;
            const float amcR = ar - cr, amcI = ai - ci;
            const float bpdR = br + dr, bpdI = bi + di;
            // +-i (b - d)
            const float jbmdR = -sign * (bi - di), jbmdI = sign * (br - dr);
            const float u1r = amcR + jbmdR, u1i = amcI + jbmdI;
            const float u2r = apcR - bpdR, u2i = apcI - bpdI;
            const float u3r = amcR - jbmdR, u3i = amcI - jbmdI;
            const float t1r = w1r[p], t1i = sign * w1i[p];
            const float t2r = w2r[p], t2i = sign * w2i[p];
            const float t3r = w3r[p], t3i = sign * w3i[p];
            yr[OutStep * (4 * p)] = apcR + bpdR;
            yi[OutStep * (4 * p)] = apcI + bpdI;
            yr[OutStep * (4 * p + 1)] = t1r * u1r - t1i * u1i;
            yi[OutStep * (4 * p + 1)] = t1r * u1i + t1i * u1r;
            yr[OutStep * (4 * p + 2)] = t2r * u2r - t2i * u2i;
            yi[OutStep * (4 * p + 2)] = t2r * u2i + t2i * u2r;
            yr[OutStep * (4 * p + 3)] = t3r * u3r - t3i * u3i;
            yi[OutStep * (4 * p + 3)] = t3r * u3i + t3i * u3r;
        }
        return;
    }
    for (int p = 0; p < m; ++p)
    {
        const int tp = p * s;
        const float t1r = w1r[tp], t1i = sign * w1i[tp];
        const float t2r = w2r[tp], t2i = sign * w2i[tp];
        const float t3r = w3r[tp], t3i = sign * w3i[tp];
        const float* __restrict x0r = xr + InStep * (s * p);
        const float* __restrict x0i = xi + InStep * (s * p);
        const float* __restrict x1r = xr + InStep * (s * (p + m));
        const float* __restrict x1i = xi + InStep * (s * (p + m));
        const float* __restrict x2r = xr + InStep * (s * (p + 2 * m));
        const float* __restrict x2i = xi + InStep * (s * (p + 2 * m));
        const float* __restrict x3r = xr + InStep * (s * (p + 3 * m));
        const float* __restrict x3i = xi + InStep * (s * (p + 3 * m));
        float* __restrict y0r = yr + OutStep * (4 * s * p);
        float* __restrict y0i = yi + OutStep * (4 * s * p);
        float* __restrict y1r = y0r + OutStep * s;
        float* __restrict y1i = y0i + OutStep * s;
        float* __restrict y2r = y1r + OutStep * s;
        float* __restrict y2i = y1i + OutStep * s;
        float* __restrict y3r = y2r + OutStep * s;
        float* __restrict y3i = y2i + OutStep * s;
        RDFT_NO_OVERLAP
        for (int q = 0; q < s; ++q)
        {
            const float ar = x0r[InStep * q], ai = inIm * x0i[InStep * q];
            const float br = x1r[InStep * q], bi = inIm * x1i[InStep * q];
            const float cr = x2r[InStep * q], ci = inIm * x2i[InStep * q];
            const float dr = x3r[InStep * q], di = inIm * x3i[InStep * q];
            const float apcR = ar + cr, apcI = ai + ci;
            const float amcR = ar - cr, amcI = ai - ci;
            const float bpdR = br + dr, bpdI = bi + di;
            const float jbmdR = -sign * (bi - di), jbmdI = sign * (br - dr);
            const float u1r = amcR + jbmdR, u1i = amcI + jbmdI;
            const float u2r = apcR - bpdR, u2i = apcI - bpdI;
            const float u3r = amcR - jbmdR, u3i = amcI - jbmdI;
            y0r[OutStep * q] = apcR + bpdR;
            y0i[OutStep * q] = apcI + bpdI;
            y1r[OutStep * q] = t1r * u1r - t1i * u1i;
            y1i[OutStep * q] = t1r * u1i + t1i * u1r;
            y2r[OutStep * q] = t2r * u2r - t2i * u2i;
            y2i[OutStep * q] = t2r * u2i + t2i * u2r;
            y3r[OutStep * q] = t3r * u3r - t3i * u3i;
            y3i[OutStep * q] = t3r * u3i + t3i * u3r;
        }
    }
}

// The closing radix-2 stage of a transform of 2 * 4^k points (its twiddle is 1).
template <int InStep, int OutStep, int InImSign>
void radix2Stage(const float* xr, const float* xi, float* yr, float* yi, int count)
{
    const int s = count / 2;
    constexpr float inIm = static_cast<float>(InImSign);
    RDFT_NO_OVERLAP
    for (int q = 0; q < s; ++q)
    {
        const float ar = xr[InStep * q], ai = inIm * xi[InStep * q];
        const float br = xr[InStep * (q + s)], bi = inIm * xi[InStep * (q + s)];
        yr[OutStep * q] = ar + br;
        yi[OutStep * q] = ai + bi;
        yr[OutStep * (q + s)] = ar - br;
        yi[OutStep * (q + s)] = ai - bi;
    }
}

// Complex transform of the n/2 interleaved values in a, natural order in and out, through the
// two plane buffers of work (2n floats). InImSign -1 transforms the conjugated input.
template <int Sign, int InImSign>
void complexTransform(int n, float* a, const float* tw, float* work)
{
    const int count = n >> 1;
    if (count < 2)
        return;
    float* planes[2] = {work, work + n};
    int current = 0;
    int length = count;
    bool first = true;
    // Radix-4 stages while four or more points remain; the first reads the interleaved input.
    for (; length >= 4; length /= 4)
    {
        float* yr = planes[current];
        float* yi = yr + count;
        if (first)
            radix4Stage<Sign, 2, 1, InImSign>(a, a + 1, yr, yi, count, length, tw);
        else
        {
            const float* xr = planes[current ^ 1];
            radix4Stage<Sign, 1, 1, 1>(xr, xr + count, yr, yi, count, length, tw);
        }
        first = false;
        current ^= 1;
    }
    const float* xr = planes[current ^ 1];
    if (length == 2)
    {
        if (first)
            radix2Stage<2, 2, InImSign>(a, a + 1, a, a + 1, count);
        else
            radix2Stage<1, 2, 1>(xr, xr + count, a, a + 1, count);
        return;
    }
    for (int i = 0; i < count; ++i)
    {
        a[2 * i] = xr[i];
        a[2 * i + 1] = xr[count + i];
    }
}

// Untangles the real spectrum after the forward complex transform (e^(-i) sign convention).
void rftfsub(int n, float* a, int nc, const float* c)
{
    const int m = n >> 1;
    const int ks = 2 * nc / m;
    int kk = 0;
    for (int j = 2; j < m; j += 2)
    {
        const int k = n - j;
        kk += ks;
        const float wkr = 0.5f - c[nc - kk];
        const float wki = c[kk];
        const float xr = a[j] - a[k];
        const float xi = a[j + 1] + a[k + 1];
        const float yr = wkr * xr - wki * xi;
        const float yi = wkr * xi + wki * xr;
        a[j] -= yr;
        a[j + 1] = yi - a[j + 1];
        a[k] += yr;
        a[k + 1] = yi - a[k + 1];
    }
}

// The inverse of rftfsub, applied before the backward complex transform.
void rftbsub(int n, float* a, int nc, const float* c)
{
    const int m = n >> 1;
    const int ks = 2 * nc / m;
    int kk = 0;
    a[1] = -a[1];
    for (int j = 2; j < m; j += 2)
    {
        const int k = n - j;
        kk += ks;
        const float wkr = 0.5f - c[nc - kk];
        const float wki = c[kk];
        const float xr = a[j] - a[k];
        const float xi = a[j + 1] + a[k + 1];
        const float yr = wkr * xr - wki * xi;
        const float yi = wkr * xi + wki * xr;
        a[j] -= yr;
        a[j + 1] -= yi;
        a[k] += yr;
        a[k + 1] -= yi;
    }
    a[m + 1] = -a[m + 1];
}
} // namespace

int rdftWorkSize(int n)
{
    // Cosine table (n/4), twiddles (6 x n/8), two plane buffers (2 x n).
    return n / 4 + 6 * (n / 8) + 2 * n;
}

void rdft(int n, int isgn, float* a, int* ip, float* w)
{
    const int nc = n >> 2;
    float* cosTable = w;
    float* tw = w + nc;
    float* work = tw + 6 * (n / 8);
    if (ip[0] != n)
    {
        makect(nc, cosTable);
        makeTwiddles(n >> 1, tw);
        ip[0] = n;
    }
    const int m = n >> 1;
    if (isgn >= 0)
    {
        complexTransform<+1, +1>(n, a, tw, work);
        if (n > 4)
            rftfsub(n, a, nc, cosTable);
        const float t = a[0] - a[1];
        a[0] += a[1];
        a[1] = t;
        a[m + 1] = -a[m + 1];
    }
    else
    {
        a[m + 1] = -a[m + 1];
        a[1] = 0.5f * (a[0] - a[1]);
        a[0] -= a[1];
        if (n > 4)
        {
            rftbsub(n, a, nc, cosTable);
            // rftbsub leaves the conjugated half-length spectrum; transforming its conjugate
            // with e^(-i) returns the interleaved samples themselves.
            complexTransform<-1, -1>(n, a, tw, work);
        }
        else
        {
            complexTransform<+1, +1>(n, a, tw, work);
        }
    }
}
