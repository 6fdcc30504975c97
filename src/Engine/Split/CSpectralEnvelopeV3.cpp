#include "Engine/Split/CSpectralEnvelopeV3.h"

#include "Engine/ResultCodes.h"
#include "Engine/Vector/VectorOperations.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

int CSpectralEnvelopeV3::CreateInstance(CSpectralEnvelopeV3*& out, int size)
{
    out = nullptr;
    CSpectralEnvelopeV3* envelope = nullptr;
    try
    {
        envelope = new CSpectralEnvelopeV3(size);
        envelope->Init();
    }
    catch (const std::bad_alloc&)
    {
        delete envelope;
        return k_resultOutOfMemory;
    }
    if (envelope->m_fft == nullptr)
    {
        delete envelope;
        return k_resultOutOfMemory;
    }
    out = envelope;
    return k_resultOk;
}

int CSpectralEnvelopeV3::DestroyInstance(CSpectralEnvelopeV3*& envelope)
{
    if (envelope == nullptr)
        return k_resultInvalidArgument;
    delete envelope;
    envelope = nullptr;
    return k_resultOk;
}

CSpectralEnvelopeV3::CSpectralEnvelopeV3(int size) : m_size(size)
{
    vezVecLibDispatcher(-1);
    m_cpuType = vezVecLibGetCPUType();
    m_order = size >> 3;
}

void CSpectralEnvelopeV3::Init()
{
    m_cepstrum = vezfMalloc(m_size);
    m_spectrum = vezfMalloc(m_size);
    m_accumulator = vezfMalloc(m_size);
    m_lifter = vezfMalloc(m_size);
    vezfSetZero(m_cepstrum, m_size);
    vezfSetZero(m_spectrum, m_size);
    vezfSetZero(m_accumulator, m_size);
    vezfSetZero(m_lifter, m_size);
    vezfFFTCreateInstance(m_fft, m_size, 1, CvezfFFT_If::WindowRectangular);
}

CSpectralEnvelopeV3::~CSpectralEnvelopeV3()
{
    if (m_fft != nullptr)
        vezfFFTDestroyInstance(m_fft);
    for (float** array : {&m_cepstrum, &m_spectrum, &m_accumulator, &m_lifter})
        if (*array != nullptr)
            vezfFree(*array);
}

void CSpectralEnvelopeV3::SetOrder(int order)
{
    m_order = std::clamp(order, 0, m_size / 2);
    vezfSetZero(m_lifter, m_size);
    // The smoothed cepstrum is zero past the lifter; processing keeps it so.
    vezfSetZero(m_cepstrum, m_size);
    const bool separate = m_cpuType >= 9;
    for (int i = 0; i < m_order; ++i)
    {
        const float c = std::cos(static_cast<float>(i) * 3.1415927f / static_cast<float>(2 * m_order - 1));
        m_lifter[separate ? i : 2 * i] = c * c;
    }
    m_lifterLength = separate ? m_order : 2 * m_order;
}

namespace
{
// Raises the log spectrum to the smoothed curve and returns how far it still lies above it.
// Eight running maxima instead of one chain of dependent max operations; max is exact, so the
// order does not change the result. The compiler keeps std::max's operand order scalar, so the
// SSE2 form spells it out: std::max(a, b) is _mm_max_ps(b, a), NaN and equal cases included.
float raiseToCurve(float* logSpectrum, const float* curve, int n)
{
    constexpr int lanes = 8;
    alignas(16) float largestOfLane[lanes] = {};
    int i = 0;
#if defined(__SSE2__)
    __m128 largestLow = _mm_setzero_ps();
    __m128 largestHigh = _mm_setzero_ps();
    for (; i + lanes <= n; i += lanes)
    {
        const __m128 curveLow = _mm_loadu_ps(curve + i);
        const __m128 curveHigh = _mm_loadu_ps(curve + i + 4);
        const __m128 raisedLow = _mm_max_ps(curveLow, _mm_loadu_ps(logSpectrum + i));
        const __m128 raisedHigh = _mm_max_ps(curveHigh, _mm_loadu_ps(logSpectrum + i + 4));
        _mm_storeu_ps(logSpectrum + i, raisedLow);
        _mm_storeu_ps(logSpectrum + i + 4, raisedHigh);
        largestLow = _mm_max_ps(_mm_sub_ps(raisedLow, curveLow), largestLow);
        largestHigh = _mm_max_ps(_mm_sub_ps(raisedHigh, curveHigh), largestHigh);
    }
    _mm_store_ps(largestOfLane, largestLow);
    _mm_store_ps(largestOfLane + 4, largestHigh);
#else
    for (; i + lanes <= n; i += lanes)
        for (int l = 0; l < lanes; ++l)
        {
            const float raised = std::max(logSpectrum[i + l], curve[i + l]);
            logSpectrum[i + l] = raised;
            largestOfLane[l] = std::max(largestOfLane[l], raised - curve[i + l]);
        }
#endif
    for (; i < n; ++i)
    {
        logSpectrum[i] = std::max(logSpectrum[i], curve[i]);
        largestOfLane[0] = std::max(largestOfLane[0], logSpectrum[i] - curve[i]);
    }
    float largest = 0.0f;
    for (const float value : largestOfLane)
        largest = std::max(largest, value);
    return largest;
}
} // namespace

void CSpectralEnvelopeV3::ProcessData(float* magnitude, float* envelopeOut)
{
    const int n = m_size;
    const int half = n / 2;
    for (int i = 0; i < half; ++i)
    {
        const float m = magnitude[i];
        // NaN and Inf would never converge and would poison every later frame: treat as silence.
        magnitude[i] = std::log(std::isfinite(m) && m > 1e-24f ? m : 1e-24f);
    }
    for (int i = 1; i < half; ++i)
        magnitude[n - i] = magnitude[i];
    magnitude[half] = magnitude[half - 1];

    // Past the lifter's length every weight is zero, so the accumulator and the smoothed
    // cepstrum stay exactly zero there: only the lifted coefficients are blended. The transform
    // goes to its own array, so the smoothed cepstrum's zero tail never needs clearing again.
    const int lifted = m_lifterLength;
    vezfSetZero(m_accumulator, lifted);
    const float scale = 1.0f / static_cast<float>(n);
    int iterations = 0;
    while (true)
    {
        ++iterations;
        m_fft->vezfFFT(m_spectrum, magnitude);
        for (int i = 0; i < lifted; ++i)
        {
            m_cepstrum[i] = m_accumulator[i] + m_lifter[i] * (m_spectrum[i] - m_accumulator[i]);
            m_accumulator[i] = m_cepstrum[i];
        }
        m_fft->vezfIFFT(envelopeOut, m_cepstrum);
        vezfRealMulC_I(envelopeOut, scale, n);
        if (raiseToCurve(magnitude, envelopeOut, n) <= m_threshold || iterations >= k_maxIterations)
            break;
    }
    m_lastIterations = iterations;

    // The exponential is taken once per bin before the curve is copied to both halves of the
    // spectrum layout: the copies are the same values, at half the cost.
    vezfRealExp_I(envelopeOut, half);
    if (m_cpuType >= 9)
        std::memcpy(envelopeOut + half, envelopeOut, sizeof(float) * static_cast<std::size_t>(half));
    else
        for (int j = n - 1; j >= 0; --j)
            envelopeOut[j] = envelopeOut[j >> 1];
}
