#include "Engine/Fft/Rdft.h"

#include <cmath>
#include <utility>

namespace
{
constexpr float k_quarterPi = 0.7853982f;

int log2Of(int powerOfTwo)
{
    int bits = 0;
    while ((1 << bits) < powerOfTwo)
        ++bits;
    return bits;
}

// Twiddles e^(i 2 pi q / (n/2)) for q < n/8, stored in bit-reversed order so that butterfly
// group g of every stage reads entry g.
void makewt(int nw, int* ip, float* w)
{
    ip[0] = nw;
    ip[1] = 1;
    if (nw <= 2)
        return;
    const int nwh = nw >> 1;
    const float delta = k_quarterPi / static_cast<float>(nwh);
    w[0] = 1.0f;
    w[1] = 0.0f;
    w[nwh] = std::cos(delta * static_cast<float>(nwh));
    w[nwh + 1] = w[nwh];
    if (nwh > 2)
    {
        for (int j = 2; j < nwh; j += 2)
        {
            const float x = std::cos(delta * static_cast<float>(j));
            const float y = std::sin(delta * static_cast<float>(j));
            w[j] = x;
            w[j + 1] = y;
            w[nw - j] = y;
            w[nw - j + 1] = x;
        }
    }
    bitrv2(nw, ip + 2, w);
}

// Half cosines c[j] = 0.5 cos(2 pi j / n) used to untangle the real spectrum from the
// half-length complex one.
void makect(int nc, int* ip, float* c)
{
    ip[1] = nc;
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

// One radix-4 pass over groups of 4L complex values; group g turns with w1 = table[g] (times i
// for its upper half), w2 = w1^2, w3 = w1^3. Sign +1 is the e^(+i) transform, -1 conjugates.
template <int Sign>
void radix4Pass(float* a, int complexCount, int quarter, const float* w)
{
    const int groupSize = 4 * quarter;
    const int groups = complexCount / groupSize;
    for (int g = 0; g < groups; ++g)
    {
        float w1r = 1.0f, w1i = 0.0f;
        if (g > 0)
        {
            w1r = w[2 * g];
            w1i = static_cast<float>(Sign) * w[2 * g + 1];
        }
        const float w2r = w1r * w1r - w1i * w1i;
        const float w2i = 2.0f * w1r * w1i;
        const float w3r = w1r * w2r - w1i * w2i;
        const float w3i = w1r * w2i + w1i * w2r;
        float* base = a + 2 * g * groupSize;
        for (int j = 0; j < quarter; ++j)
        {
            float* p0 = base + 2 * j;
            float* p1 = p0 + 2 * quarter;
            float* p2 = p1 + 2 * quarter;
            float* p3 = p2 + 2 * quarter;
            const float x0r = p0[0], x0i = p0[1];
            const float x1r = w1r * p1[0] - w1i * p1[1];
            const float x1i = w1r * p1[1] + w1i * p1[0];
            const float x2r = w2r * p2[0] - w2i * p2[1];
            const float x2i = w2r * p2[1] + w2i * p2[0];
            const float x3r = w3r * p3[0] - w3i * p3[1];
            const float x3i = w3r * p3[1] + w3i * p3[0];
            const float sumEvenR = x0r + x2r, sumEvenI = x0i + x2i;
            const float difEvenR = x0r - x2r, difEvenI = x0i - x2i;
            const float sumOddR = x1r + x3r, sumOddI = x1i + x3i;
            const float difOddR = x1r - x3r, difOddI = x1i - x3i;
            p0[0] = sumEvenR + sumOddR;
            p0[1] = sumEvenI + sumOddI;
            p1[0] = sumEvenR - sumOddR;
            p1[1] = sumEvenI - sumOddI;
            // +-i times the odd difference: (r, i) -> (-+i, +-r)
            p2[0] = difEvenR - static_cast<float>(Sign) * difOddI;
            p2[1] = difEvenI + static_cast<float>(Sign) * difOddR;
            p3[0] = difEvenR + static_cast<float>(Sign) * difOddI;
            p3[1] = difEvenI - static_cast<float>(Sign) * difOddR;
        }
    }
}

template <int Sign>
void complexTransform(int n, float* a, const float* w)
{
    const int complexCount = n >> 1;
    if (complexCount < 2)
        return;
    int quarter = complexCount / 4;
    if (log2Of(complexCount) & 1)
    {
        // An odd number of radix-2 stages: do the first one alone (its twiddle is 1).
        const int half = complexCount / 2;
        for (int j = 0; j < half; ++j)
        {
            float* p = a + 2 * j;
            float* q = p + 2 * half;
            const float ur = p[0], ui = p[1];
            p[0] = ur + q[0];
            p[1] = ui + q[1];
            q[0] = ur - q[0];
            q[1] = ui - q[1];
        }
        quarter = complexCount / 8;
    }
    for (; quarter >= 1; quarter /= 4)
        radix4Pass<Sign>(a, complexCount, quarter, w);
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

void bitrv2(int n, int* ip, float* a)
{
    const int count = n >> 1;
    const int bits = log2Of(count);
    if (bits < 2)
        return;
    // Two-level reversal: a table for the low half of the bits keeps the scratch at sqrt(count).
    const int lowBits = bits / 2;
    const int highBits = bits - lowBits;
    const int tableSize = 1 << lowBits;
    ip[0] = 0;
    for (int size = 1; size < tableSize; size <<= 1)
        for (int k = 0; k < size; ++k)
            ip[size + k] = ip[k] + (tableSize >> 1) / size;
    for (int i = 0; i < count; ++i)
    {
        const int low = i & (tableSize - 1);
        const int high = i >> lowBits;
        const int reversedHigh = (highBits == lowBits)
                                     ? ip[high]
                                     : (ip[high >> 1] | ((high & 1) << lowBits));
        const int j = (ip[low] << highBits) | reversedHigh;
        if (j > i)
        {
            std::swap(a[2 * i], a[2 * j]);
            std::swap(a[2 * i + 1], a[2 * j + 1]);
        }
    }
}

void cftfsub(int n, float* a, const float* w)
{
    complexTransform<+1>(n, a, w);
}

void cftbsub(int n, float* a, const float* w)
{
    // rftbsub leaves the conjugated half-length spectrum; conjugating it back here makes the
    // e^(-i) pass return the interleaved samples themselves.
    for (int i = 1; i < n; i += 2)
        a[i] = -a[i];
    complexTransform<-1>(n, a, w);
}

void rdft(int n, int isgn, float* a, int* ip, float* w)
{
    int nw = ip[0];
    if (n > 4 * nw)
    {
        nw = n >> 2;
        makewt(nw, ip, w);
    }
    int nc = ip[1];
    if (n > 4 * nc)
    {
        nc = n >> 2;
        makect(nc, ip, w + nw);
    }
    const int m = n >> 1;
    if (isgn >= 0)
    {
        if (n > 4)
        {
            cftfsub(n, a, w);
            bitrv2(n, ip + 2, a);
            rftfsub(n, a, nc, w + nw);
        }
        else if (n == 4)
        {
            cftfsub(n, a, w);
        }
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
            rftbsub(n, a, nc, w + nw);
            cftbsub(n, a, w);
            bitrv2(n, ip + 2, a);
        }
        else if (n == 4)
        {
            cftfsub(n, a, w);
        }
    }
}
