#include "Engine/Split/CFFTSplitV3.h"

#include "Engine/Memory/vezAllocator.h"
#include "Engine/ResultCodes.h"
#include "Engine/Vector/VectorOperations.h"
#include "Platform/Avx2Clones.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

int CFFTSplitV3::CreateInstance(CFFTSplitV3*& out, int sampleRate, int numChannels, float crossoverHz, int fftSize,
                                int capacity)
{
    out = nullptr;
    if (sampleRate < 8000)
        return k_resultSampleRateOutOfRange;
    if (numChannels <= 0 || numChannels > k_maxChannels)
        return k_resultChannelCountOutOfRange;
    if (fftSize < 16 || (fftSize & (fftSize - 1)) != 0 || capacity < 0)
        return k_resultInvalidArgument;
    CFFTSplitV3* split = nullptr;
    try
    {
        split = new CFFTSplitV3(sampleRate, numChannels, crossoverHz, fftSize, capacity);
        if (split->Init() != k_resultOk)
        {
            delete split;
            return k_resultOutOfMemory;
        }
    }
    catch (const std::bad_alloc&)
    {
        delete split;
        return k_resultOutOfMemory;
    }
    out = split;
    return k_resultOk;
}

int CFFTSplitV3::DestroyInstance(CFFTSplitV3*& split)
{
    if (split == nullptr)
        return k_resultInvalidArgument;
    delete split;
    split = nullptr;
    return k_resultOk;
}

CFFTSplitV3::CFFTSplitV3(int sampleRate, int numChannels, float crossoverHz, int fftSize, int capacity)
    : m_sampleRate(static_cast<float>(sampleRate)),
      m_numChannels(numChannels),
      m_fill(fftSize / 2),
      m_overlap(fftSize / 2),
      m_capacity(std::max(capacity == 0 ? 32 * fftSize : capacity, 2 * fftSize)),
      m_fftSize(fftSize),
      m_hopSize(fftSize / 2),
      m_splitBin(static_cast<int>(std::floor(static_cast<float>(fftSize) * crossoverHz / static_cast<float>(sampleRate))))
{
    vezVecLibDispatcher(-1);
    m_cpuType = vezVecLibGetCPUType();
}

CFFTSplitV3::~CFFTSplitV3()
{
    for (int ch = 0; ch < k_maxChannels; ++ch)
        for (float** row : {&m_input[ch], &m_fullAccumulator[ch], &m_bandAccumulator[ch]})
            if (*row != nullptr)
                vezfFree(*row);
    for (float** array : {&m_work, &m_work2, &m_work3, &m_window})
        if (*array != nullptr)
            vezfFree(*array);
    if (m_fft != nullptr)
        vezfFFTDestroyInstance(m_fft);
    if (m_envelope != nullptr)
        CSpectralEnvelopeV3::DestroyInstance(m_envelope);
}

int CFFTSplitV3::Init()
{
    const int n = m_fftSize;
    for (int ch = 0; ch < m_numChannels; ++ch)
    {
        const int bytes = m_capacity * static_cast<int>(sizeof(float));
        m_input[ch] = static_cast<float*>(vezAllocator::mallocZeroed(bytes, 8));
        // The accumulators carry only the second half of the last frame to the next hop.
        const int carryBytes = m_hopSize * static_cast<int>(sizeof(float));
        m_fullAccumulator[ch] = static_cast<float*>(vezAllocator::mallocZeroed(carryBytes, 8));
        m_bandAccumulator[ch] = static_cast<float*>(vezAllocator::mallocZeroed(carryBytes, 8));
    }
    m_work = vezfMalloc(n);
    m_work2 = vezfMalloc(n);
    m_work3 = vezfMalloc(n);
    m_window = vezfMalloc(n);
    vezfSetZero(m_work, n);
    vezfSetZero(m_work2, n);
    vezfSetZero(m_work3, n);
    // Sine window of energy 1/N on both sides: with the N-scaled inverse transform the 50 %
    // overlap-add of sin^2 sums to exactly one.
    const float root = std::sqrt(1.0f / static_cast<float>(n));
    for (int i = 0; i < n; ++i)
        m_window[i] = std::sin(static_cast<float>(i) * 3.1415927f / static_cast<float>(n)) * root;
    if (vezfFFTCreateInstance(m_fft, n, 1, CvezfFFT_If::WindowRectangular) != k_resultOk)
        return k_resultOutOfMemory;
    if (CSpectralEnvelopeV3::CreateInstance(m_envelope, n) != k_resultOk)
        return k_resultOutOfMemory;
    applyOrder(std::min(static_cast<int>(m_sampleRate / 44100.0f * 128.0f), n / 4));
    Reset();
    return k_resultOk;
}

void CFFTSplitV3::applyOrder(int order)
{
    m_envelope->SetOrder(order);
    const int applied = m_envelope->GetOrder();
    m_envelopeLimit = applied > 0 ? std::max(m_fftSize / applied, 0) : 0;
}

void CFFTSplitV3::SetEnvelopeOrder(int order)
{
    // The order scales with the rate and stops at a quarter of the frame; a huge order is limited
    // before it becomes an int again, where it would not fit.
    const int limit = m_fftSize / 4;
    const float scaled = static_cast<float>(std::max(order, 16)) * m_sampleRate / 44100.0f;
    applyOrder(scaled >= static_cast<float>(limit) ? limit : static_cast<int>(scaled));
}

void CFFTSplitV3::Reset()
{
    const int half = m_fftSize / 2;
    for (int ch = 0; ch < m_numChannels; ++ch)
    {
        m_channelSplitBin[ch] = static_cast<float>(m_splitBin);
        // Everything past the fill is always silent (processing zeroes the tail it vacates, and
        // flushing advances over it), so only the frames up to the fill hold old input. The
        // accumulators hold only the half frame carried to the next hop.
        vezfSetZero(m_input[ch], std::min(std::max(m_fill, half), m_capacity));
        vezfSetZero(m_fullAccumulator[ch], half);
        vezfSetZero(m_bandAccumulator[ch], half);
    }
    m_fill = half;
    m_overlap = half;
    m_envelopeShift = 1.0f;
    vezfSetZero(m_work, m_fftSize);
}

void CFFTSplitV3::SetBuffer2Zero(float* spectrum, int firstBin, int endBin) const
{
    const int n = m_fftSize;
    const int fade = n < 1024 ? n >> 6 : 16;
    const int fadeBins = fade / 2;
    const int clearEnd = std::clamp(endBin - fadeBins, firstBin, n / 2);
    if (m_cpuType >= 9)
    {
        const int half = n / 2;
        for (int k = firstBin; k < clearEnd; ++k)
            spectrum[k] = spectrum[half + k] = 0.0f;
        if (n >= 64)
            for (int i = 0; i < fadeBins && clearEnd + i < half; ++i)
            {
                const float gain = static_cast<float>(2 * i) / static_cast<float>(fade);
                spectrum[clearEnd + i] *= gain;
                spectrum[half + clearEnd + i] *= gain;
            }
        return;
    }
    for (int k = firstBin; k < clearEnd; ++k)
        spectrum[2 * k] = spectrum[2 * k + 1] = 0.0f;
    if (n >= 64)
        for (int i = 0; i < fadeBins && clearEnd + i < n / 2; ++i)
        {
            const float gain = static_cast<float>(2 * i) / static_cast<float>(fade);
            spectrum[2 * (clearEnd + i)] *= gain;
            spectrum[2 * (clearEnd + i) + 1] *= gain;
        }
}

void CFFTSplitV3::ShiftEnvelopeAndMultiply(const float* envelope, float* spectrum, float shift) const
{
    const int half = m_fftSize / 2;
    const bool separate = m_cpuType >= 9;
    auto envelopeAt = [&](int bin) { return separate ? envelope[bin] : envelope[2 * bin]; };
    auto scaleBin = [&](int bin, float gain) {
        if (separate)
        {
            spectrum[bin] *= gain;
            spectrum[half + bin] *= gain;
        }
        else
        {
            spectrum[2 * bin] *= gain;
            spectrum[2 * bin + 1] *= gain;
        }
    };
    const int limit = std::min(m_envelopeLimit, half);
    for (int k = 0; k < limit; ++k)
        scaleBin(k, envelopeAt(k));
    // For a source at or above zero truncation rounds down exactly as floor would, without a
    // library call per bin. The source never falls as k rises for a positive shift, so once it
    // is past the last bin the remaining bins are silenced in one pass.
    int k = limit;
    for (; k < half; ++k)
    {
        const float source = static_cast<float>(k) * shift + 0.5f;
        if (!(source < static_cast<float>(half)))
            break;
        scaleBin(k, source >= 0.0f ? envelopeAt(static_cast<int>(source)) : 0.0f);
    }
    for (; k < half; ++k)
        scaleBin(k, 0.0f);
}

// Windows a synthesised frame and overlaps it at 50 %: its first half completes the hop that
// goes out, its second half becomes the carry for the next one. Adding the windowed values to
// zero, as an accumulator would, keeps a negative zero from reaching the next hop.
VEROD_AVX2_CLONES void CFFTSplitV3::overlapAddHop(float* out, float* carry, const float* time) const
{
    const int hop = m_hopSize;
    const float* window = m_window;
    for (int i = 0; i < hop; ++i)
        out[i] = carry[i] + time[i] * window[i];
    for (int i = 0; i < hop; ++i)
        carry[i] = time[hop + i] * window[hop + i] + 0.0f;
}

VEROD_AVX2_CLONES int CFFTSplitV3::ProcessData(float** in, float** fullOut, float** bandOut, int frames, float offset)
{
    const int n = m_fftSize;
    const int hop = m_hopSize;
    if (in != nullptr)
    {
        frames = std::clamp(frames, 0, m_capacity - m_fill);
        for (int ch = 0; ch < m_numChannels; ++ch)
        {
            float* destination = m_input[ch] + m_fill;
            const float* source = in[ch];
            for (int i = 0; i < frames; ++i)
            {
                const float x = source[i] + offset;
                destination[i] = std::isfinite(x) ? x : 0.0f;
            }
        }
        m_fill += frames;
    }
    else
        m_fill = std::min(m_fill + hop, m_capacity);

    int produced = 0;
    const float* window = m_window;
    const float scale = static_cast<float>(n);
    while (m_fill >= n)
    {
        for (int ch = 0; ch < m_numChannels; ++ch)
        {
            const float* frame = m_input[ch];
            float* work = m_work;
            for (int i = 0; i < n; ++i)
                work[i] = frame[i] * window[i];
            m_fft->vezfFFT(m_work, m_work);

            float* full = fullOut[ch] + produced;
            if (m_envelopeShift != 1.0f)
            {
                vezfCompAbs(m_work2, m_work, n / 2);
                m_envelope->ProcessData(m_work2, m_work3);
                vezfRealDiv_I(m_work, m_work3, n);
                ShiftEnvelopeAndMultiply(m_work3, m_work, m_envelopeShift);
                m_fft->vezfIFFT(m_work2, m_work);
                overlapAddHop(full, m_fullAccumulator[ch], m_work2);
            }
            else
            {
                // What the inverse of the unchanged spectrum would give, without the transform,
                // windowed twice and overlapped in the same pass.
                float* carry = m_fullAccumulator[ch];
                for (int i = 0; i < hop; ++i)
                    full[i] = carry[i] + frame[i] * scale * window[i] * window[i];
                for (int i = 0; i < hop; ++i)
                    carry[i] = frame[hop + i] * scale * window[hop + i] * window[hop + i] + 0.0f;
            }

            SetBuffer2Zero(m_work, 0, m_splitBin);
            m_fft->vezfIFFT(m_work2, m_work);
            overlapAddHop(bandOut[ch] + produced, m_bandAccumulator[ch], m_work2);
            m_channelSplitBin[ch] = static_cast<float>(m_splitBin);
        }

        m_fill -= hop;
        for (int ch = 0; ch < m_numChannels; ++ch)
        {
            std::memmove(m_input[ch], m_input[ch] + hop, sizeof(float) * static_cast<std::size_t>(m_fill));
            vezfSetZero(m_input[ch] + m_fill, hop);
        }
        produced += hop;
    }
    return produced;
}
