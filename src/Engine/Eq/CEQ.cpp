/*
 * Filters multichannel float audio with one second-order recursive section, sharing its
 * coefficients between channels and keeping four history values per channel. A parameter change is
 * only stored; the next Process call that has audio to handle turns it into coefficients first,
 * and the getter reports that last design. Creation runs in two stages, construction and then
 * Init, so the destructor can undo a failed allocation. Low-pass and high-pass designs near the
 * ends of the spectrum switch to plain copying, which leaves the histories untouched.
 */
#include "Engine/Eq/CEQ.h"

#include "Engine/ResultCodes.h"

#include <cmath>
#include <cstring>
#include <new>

namespace dADEVOZI
{
namespace
{
constexpr float k_sqrt2 = 1.4142135f;
constexpr float k_pi = 3.1415927f;
constexpr float k_lowPassBypassAbove = 0.45f;
constexpr float k_highPassBypassBelow = 0.01f;
constexpr float k_denormalGuard = 1e-24f; // keeps the interleaved recursion off denormals

// Numerator b and denominator a, with the denominator's leading term taken as 1. The shelf, peak
// and Butterworth designs start with another leading term and pass it to dividedBy to reach that
// form.
struct Coefficients
{
    float b0, b1, b2, a1, a2;

    Coefficients dividedBy(float n) const { return {b0 / n, b1 / n, b2 / n, a1 / n, a2 / n}; }
};

// Computes 10^(gainDb / 20) through exp: 20 dB gives 10, 6 dB gives about 1.995.
float linearGain(float gainDb)
{
    return std::exp(0.05f * gainDb * 2.3025851f);
}

// A cut is the exact inverse of the boost of the same size: the cut branches take the boost
// factor of |gain|, so -6 dB lowers the band by 6 dB instead of raising it.
Coefficients lowShelf(float k, float gainDb)
{
    // In the boost branch the numerator sums to 4 * v * kk at DC against 4 * kk below it, a gain
    // of v; at half the rate both come to 4, a gain of 1. The cut branch swaps the two
    // polynomials, so DC gets 1 / v.
    const float kk = k * k;
    if (gainDb > 0.0f)
    {
        const float v = linearGain(gainDb);
        const float root = std::sqrt(2.0f * v) * k;
        return Coefficients{1.0f + root + v * kk, 2.0f * (v * kk - 1.0f), 1.0f - root + v * kk,
                            2.0f * (kk - 1.0f), 1.0f - k_sqrt2 * k + kk}
            .dividedBy(1.0f + k_sqrt2 * k + kk);
    }
    const float v = linearGain(-gainDb);
    const float root = std::sqrt(2.0f * v) * k;
    return Coefficients{1.0f + k_sqrt2 * k + kk, 2.0f * (kk - 1.0f), 1.0f - k_sqrt2 * k + kk,
                        2.0f * (v * kk - 1.0f), 1.0f - root + v * kk}
        .dividedBy(1.0f + root + v * kk);
}

Coefficients highShelf(float k, float gainDb)
{
    // Here v scales the constant terms instead of the kk terms, which leaves DC at 1 and moves the
    // gain of v, or 1 / v for a cut, to half the rate.
    const float kk = k * k;
    if (gainDb > 0.0f)
    {
        const float v = linearGain(gainDb);
        const float root = std::sqrt(2.0f * v) * k;
        return Coefficients{v + root + kk, 2.0f * (kk - v), v - root + kk, 2.0f * (kk - 1.0f),
                            1.0f - k_sqrt2 * k + kk}
            .dividedBy(1.0f + k_sqrt2 * k + kk);
    }
    const float v = linearGain(-gainDb);
    const float root = std::sqrt(2.0f * v) * k;
    return Coefficients{1.0f + k_sqrt2 * k + kk, 2.0f * (kk - 1.0f), 1.0f - k_sqrt2 * k + kk,
                        2.0f * (kk - v), v - root + kk}
        .dividedBy(v + root + kk);
}

Coefficients peak(float k, float gainDb, float q)
{
    // Numerator and denominator differ only in the k / q term, so the gain is 1 at DC and at half
    // the rate, and zeros / poles at the centre. At 0 dB the two are equal and the filter is
    // neutral. q must not be zero.
    const float kk = k * k;
    const bool boost = gainDb > 0.0f;
    const float v = linearGain(boost ? gainDb : -gainDb);
    const float zeros = (boost ? v : 1.0f) * k / q;
    const float poles = (boost ? 1.0f : v) * k / q;
    const float b1 = 2.0f * (kk - 1.0f);
    return Coefficients{1.0f + zeros + kk, b1, 1.0f - zeros + kk, b1, 1.0f - poles + kk}.dividedBy(1.0f + poles + kk);
}

Coefficients butterworth(float k, bool lowPass)
{
    // Both responses share the denominator. The low-pass numerator vanishes at half the rate and
    // the high-pass one at DC; each has a gain of 1 at the opposite end.
    const float kk = k * k;
    const Coefficients c = lowPass ? Coefficients{kk, 2.0f * kk, kk, 2.0f * (kk - 1.0f), 1.0f - k_sqrt2 * k + kk}
                                   : Coefficients{1.0f, -2.0f, 1.0f, 2.0f * (kk - 1.0f), 1.0f - k_sqrt2 * k + kk};
    return c.dividedBy(1.0f + k_sqrt2 * k + kk);
}

// Pole placed so that the response is exactly 3 dB down at the design frequency.
Coefficients onePoleLowPass(float normFreq)
{
    // At normFreq 0.25, c is 0 and b0 is sqrt(3) - 1, about 0.732, which puts the pole at 1 - b0,
    // about 0.268. The gain at DC is b0 / (1 + a1) = 1.
    const float c = std::cos(2.0f * k_pi * normFreq);
    const float b0 = std::sqrt((c - 2.0f) * (c - 2.0f) - 1.0f) - (2.0f - c) + 1.0f;
    return {b0, 0.0f, 0.0f, b0 - 1.0f, 0.0f};
}
} // namespace

int CEqIf::CreateInstance(CEqIf*& out, int sampleRate, int numChannels, _EQ_Modes type)
{
    out = nullptr;
    CEQ* eq = nullptr;
    try
    {
        eq = new CEQ(sampleRate, numChannels, type);
        eq->Init();
    }
    catch (const std::bad_alloc&)
    {
        // eq is still null if the constructor's allocation failed; if Init failed, the destructor
        // frees whichever histories were already obtained.
        delete eq;
        return k_resultOutOfMemory;
    }
    out = eq;
    return k_resultOk;
}

int CEqIf::DestroyInstance(CEqIf*& eq)
{
    delete eq;
    eq = nullptr;
    return k_resultOk;
}

CEQ::CEQ(int sampleRate, int numChannels, _EQ_Modes type)
    : m_numChannels(numChannels), m_filterType(type), m_sampleRate(static_cast<float>(sampleRate))
{
    // Until a first design, the getter reports 0 Hz for a high-pass and half the sample rate for
    // the other types.
    if (type == HighPass)
        m_normFreq = m_designedFreq = 0.0f;
}

CEQ::~CEQ()
{
    release();
}

void CEQ::release()
{
    for (float** history : {&m_x1, &m_x2, &m_y1, &m_y2})
    {
        if (*history != nullptr)
            vezAllocator::free(*history);
        *history = nullptr;
    }
}

void CEQ::Init()
{
    // Dropping old histories first lets Init run again without leaking. At least one float is
    // requested per history, even with no channels.
    release();
    const int channels = m_numChannels > 0 ? m_numChannels : 0;
    const int bytes = (channels > 0 ? channels : 1) * static_cast<int>(sizeof(float));
    for (float** history : {&m_x1, &m_x2, &m_y1, &m_y2})
    {
        *history = static_cast<float*>(vezAllocator::malloc(bytes, 8));
        std::memset(*history, 0, static_cast<std::size_t>(bytes));
    }
    m_b0 = m_b1 = m_b2 = m_c1 = m_c2 = 0.0f;
    m_updatePending = false;
    m_bypass = false;
}

int CEQ::SetFilterParameter(float freqHz, float gainDb, float q)
{
    m_normFreq = freqHz / m_sampleRate;
    m_gainDb = gainDb;
    m_q = q;
    m_updatePending = true;
    return k_resultOk;
}

void CEQ::GetFilterParameter(float* freqHz, float* gainDb, float* q) const
{
    if (freqHz != nullptr)
    {
        *freqHz = m_designedFreq * m_sampleRate;
        // A bypassed filter reports the edge of the spectrum it amounts to: a low-pass set to
        // 23000 Hz at a rate of 48000 reads back as 24000.
        if (m_bypass && m_filterType == HighPass)
            *freqHz = 0.0f;
        else if (m_bypass && m_filterType == LowPass)
            *freqHz = m_sampleRate / 2.0f;
    }
    if (gainDb != nullptr)
        *gainDb = m_designedGain;
    if (q != nullptr)
        *q = m_designedQ;
}

void CEQ::Reset()
{
    const std::size_t bytes = static_cast<std::size_t>(m_numChannels > 0 ? m_numChannels : 0) * sizeof(float);
    for (float* history : {m_x1, m_x2, m_y1, m_y2})
        if (history != nullptr)
            std::memset(history, 0, bytes);
}

void CEQ::updateCoefficients()
{
    // The tangent cancels the frequency warping of the bilinear transform, so the design frequency
    // lands where asked; a quarter of the rate gives k = 1. The one-pole design works from
    // m_normFreq instead.
    const float k = std::tan(k_pi * m_normFreq);
    Coefficients c{};
    switch (m_filterType)
    {
    case LowShelf: c = lowShelf(k, m_gainDb); break;
    case HighShelf: c = highShelf(k, m_gainDb); break;
    case Peak:
    case PeakWithoutDirect:
        // PeakWithoutDirect uses the same design but drops the current input sample's own term,
        // leaving the delayed and feedback terms.
        c = peak(k, m_gainDb, m_q);
        if (m_filterType == PeakWithoutDirect)
            c.b0 = 0.0f;
        m_bypass = false;
        break;
    case LowPass:
        c = butterworth(k, true);
        m_bypass = m_normFreq > k_lowPassBypassAbove;
        break;
    case HighPass:
        c = butterworth(k, false);
        m_bypass = m_normFreq < k_highPassBypassBelow;
        break;
    case OnePoleLowPass: c = onePoleLowPass(m_normFreq); break;
    }
    m_b0 = c.b0;
    m_b1 = c.b1;
    m_b2 = c.b2;
    m_c1 = -c.a1;
    m_c2 = -c.a2;
    m_designedFreq = m_normFreq;
    m_designedGain = m_gainDb;
    m_designedQ = m_q;
    m_updatePending = false;
}

void CEQ::Process(const float* in, float* out, int frames)
{
    if (m_numChannels < 1 || frames < 1)
        return;
    if (m_updatePending)
        updateCoefficients();
    const int channels = m_numChannels;
    if (m_bypass)
    {
        if (in != out)
            std::memmove(out, in, static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels) * sizeof(float));
        return;
    }
    for (int ch = 0; ch < channels; ++ch)
    {
        float x1 = m_x1[ch], x2 = m_x2[ch], y1 = m_y1[ch], y2 = m_y2[ch];
        for (int i = 0; i < frames; ++i)
        {
            // Frame 3 of channel 1 in stereo is at index 7. The input is read before the output is
            // written, so filtering in place works.
            const int index = i * channels + ch;
            const float x = in[index];
            const float y = m_c2 * y2 + m_c1 * y1 + (m_b2 * x2 + (m_b1 * x1 + m_b0 * x)) + k_denormalGuard;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            out[index] = y;
        }
        // Storing the history back lets the next call continue the recursion across the block
        // boundary.
        m_x1[ch] = x1;
        m_x2[ch] = x2;
        m_y1[ch] = y1;
        m_y2[ch] = y2;
    }
}

void CEQ::Process(const float** in, float** out, int frames)
{
    if (m_numChannels < 1 || frames < 1)
        return;
    if (m_updatePending)
        updateCoefficients();
    for (int ch = 0; ch < m_numChannels; ++ch)
    {
        const float* source = in[ch];
        float* destination = out[ch];
        if (m_bypass)
        {
            if (source != destination)
                std::memmove(destination, source, static_cast<std::size_t>(frames) * sizeof(float));
            continue;
        }
        float x1 = m_x1[ch], x2 = m_x2[ch], y1 = m_y1[ch], y2 = m_y2[ch];
        for (int i = 0; i < frames; ++i)
        {
            const float x = source[i];
            const float y = m_c2 * y2 + m_c1 * y1 + (m_b2 * x2 + (m_b1 * x1 + m_b0 * x));
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            destination[i] = y;
        }
        m_x1[ch] = x1;
        m_x2[ch] = x2;
        m_y1[ch] = y1;
        m_y2[ch] = y2;
    }
}
} // namespace dADEVOZI
