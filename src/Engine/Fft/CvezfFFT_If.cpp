/*
 * Holds what the FFT kinds have in common: their sizes, the window shapes and a scaled forward
 * transform. The constructor only records sizes and window type, so m_window must point to at
 * least m_blockSize floats before CalculateWindow runs. The transform itself is virtual, and
 * vezfFFTScaled reaches it through that call.
 */
#include "Engine/Fft/CvezfFFT_If.h"

#include "Engine/Vector/VectorOperations.h"

#include <cmath>

namespace
{
constexpr float k_pi = 3.1415927f;
constexpr float k_twoPi = 6.2831855f;
} // namespace

CvezfFFT_If::CvezfFFT_If(int blockSize, int zeroFillFactor, _Fft_Windows_ window)
    : m_fftSize(blockSize * zeroFillFactor), m_blockSize(blockSize), m_windowType(window)
{
}

void CvezfFFT_If::CalculateWindow(_Fft_Windows_ type)
{
    float* w = m_window;
    const int n = m_blockSize;
    switch (type)
    {
    case WindowRectangular:
        for (int i = 0; i < n; ++i)
            w[i] = 1.0f;
        break;
    case WindowSine:
        // Dividing by n + 1 from i + 1 keeps both end samples above zero: n = 4 starts at
        // sin(pi/5), about 0.59.
        for (int i = 0; i < n; ++i)
            w[i] = std::sin(static_cast<float>(i + 1) * k_pi / static_cast<float>(n + 1));
        break;
    case WindowHann:
        for (int i = 0; i < n; ++i)
            w[i] = 0.5f * (1.0f - std::cos(static_cast<float>(i + 1) * k_twoPi / static_cast<float>(n + 1)));
        break;
    case WindowHamming:
        for (int i = 0; i < n; ++i)
            w[i] = 0.54f - 0.46f * std::cos(static_cast<float>(i) * k_twoPi / static_cast<float>(n - 1));
        break;
    case WindowBlackman:
        for (int i = 0; i < n; ++i)
        {
            const float x = static_cast<float>(i) * k_twoPi / static_cast<float>(n - 1);
            const float x2 = static_cast<float>(2 * i) * k_twoPi / static_cast<float>(n - 1);
            w[i] = 0.42f - 0.5f * std::cos(x) + 0.08f * std::cos(x2);
        }
        break;
    case WindowTriangle:
    case WindowSquaredTriangle:
    {
        if (n < 2)
            break;
        // h is the centre position, and each value is mirrored to the far end. For n = 4, h is 1.5
        // and the triangle is 0, 2/3, 2/3, 0.
        const float h = static_cast<float>(n - 1) * 0.5f;
        const int halfCount = (n / 2 > 1) ? n / 2 : 1;
        for (int i = 0; i < halfCount; ++i)
        {
            float v = 1.0f - (h - static_cast<float>(i)) / h;
            if (type == WindowSquaredTriangle)
                v *= v;
            w[i] = v;
            w[n - 1 - i] = v;
        }
        break;
    }
    case WindowZero:
        vezfSetZero(w, n);
        break;
    }
}

int CvezfFFT_If::Log2(int a)
{
    int bits = 0;
    // Starting from a - 1 makes exact powers come out right: 8 gives 7, three bits; 5 gives 4,
    // also three.
    for (unsigned v = static_cast<unsigned>(a - 1); v != 0; v >>= 1)
        ++bits;
    return bits;
}

void CvezfFFT_If::vezfFFTScaled(float* out, const float* in, float scale)
{
    vezfFFT(out, in);
    vezfRealMulC_I(out, scale, m_fftSize);
}
