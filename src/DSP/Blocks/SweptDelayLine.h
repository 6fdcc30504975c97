#pragma once

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Per-channel delay line read through a third-order Lagrange interpolator, for delays that move
// every sample. Each channel counts what it wrote since the last reset and reads anything older
// as silence, so a reset never has to wipe the buffer.
class SweptDelayLine
{
public:
    explicit SweptDelayLine (int maximumDelaySamples) : m_size (std::max (4, maximumDelaySamples + 1)) { setDelay (0.0f); }

    void prepare (const juce::dsp::ProcessSpec& spec)
    {
        const auto channels = static_cast<size_t> (spec.numChannels);
        m_buffer.assign (channels * static_cast<size_t> (m_size), 0.0f);
        m_writePos.assign (channels, 0);
        m_readPos.assign (channels, 0);
        m_written.assign (channels, 0);
        reset();
    }

    // Costs the number of channels, whatever the capacity.
    void reset() noexcept
    {
        std::fill (m_writePos.begin(), m_writePos.end(), 0);
        std::fill (m_readPos.begin(), m_readPos.end(), 0);
        std::fill (m_written.begin(), m_written.end(), 0);
    }

    void pushSample (int channel, float sample) noexcept
    {
        const auto c = static_cast<size_t> (channel);
        m_buffer[c * static_cast<size_t> (m_size) + static_cast<size_t> (m_writePos[c])] = sample;
        m_writePos[c] = stepBack (m_writePos[c]);
        m_written[c] = std::min (m_written[c] + 1, m_size);
    }

    // Delay in samples, held within the capacity. A feedback read taken before the push leaves
    // the read position where it is.
    float popSample (int channel, float delaySamples, bool updateReadPointer) noexcept
    {
        // A NaN delay keeps the previous one rather than reaching the integer cast; a feedback
        // read and the output read of one sample share the interpolator worked out once.
        if (delaySamples >= 0.0f && delaySamples != m_requestedDelay)
            setDelay (delaySamples);
        const auto c = static_cast<size_t> (channel);
        const auto [index1, index2, index3, index4] = tapIndices (m_readPos[c] + m_delayInt);
        const float value1 = sampleAt (c, index1);
        const float value2 = sampleAt (c, index2);
        const float value3 = sampleAt (c, index3);
        const float value4 = sampleAt (c, index4);

        const float result = value1 * m_c1 + m_delayFrac * (value2 * m_c2 + value3 * m_c3 + value4 * m_c4);

        if (updateReadPointer)
            m_readPos[c] = stepBack (m_readPos[c]);
        return result;
    }

    // Interpolators of a run of delays, worked out once for every channel of the run.
    static constexpr int k_maxRun = 64;
    struct Taps
    {
        int count = 0;
        int whole[k_maxRun];
        float fraction[k_maxRun], c1[k_maxRun], c2[k_maxRun], c3[k_maxRun], c4[k_maxRun];
    };

    // Taps for count <= k_maxRun delays in samples, as popSample would work them out: a NaN or
    // negative delay keeps the one before it.
    void computeTaps (const float* delays, int count, Taps& taps) noexcept
    {
        taps.count = count;
        const float top = static_cast<float> (m_size - 1);
        int i = 0;
#if defined(__SSE2__)
        // Four delays at a time, each operation the one setDelay does in the same order, so the
        // weights are the same to the bit. A delay popSample would not take is patched below.
        const __m128 zero = _mm_setzero_ps(), highest = _mm_set1_ps (top), signBit = _mm_set1_ps (-0.0f);
        const __m128 one = _mm_set1_ps (1.f), two = _mm_set1_ps (2.f), three = _mm_set1_ps (3.f);
        const __m128 six = _mm_set1_ps (6.f), half = _mm_set1_ps (0.5f);
        for (; i + 4 <= count; i += 4)
        {
            const __m128 requested = _mm_loadu_ps (delays + i);
            // For a delay of 0 or more, the lower of it and the top is what the clamp gives.
            const __m128 delay = _mm_and_ps (_mm_cmpge_ps (requested, zero), _mm_min_ps (requested, highest));
            const __m128i whole = _mm_cvttps_epi32 (delay);
            const __m128 fraction = _mm_sub_ps (delay, _mm_cvtepi32_ps (whole));
            const __m128i shift = _mm_cmpgt_epi32 (whole, _mm_setzero_si128());
            const __m128 shiftMask = _mm_castsi128_ps (shift);
            const __m128 f = _mm_or_ps (_mm_and_ps (shiftMask, _mm_add_ps (fraction, one)), _mm_andnot_ps (shiftMask, fraction));
            const __m128 d1 = _mm_sub_ps (f, one);
            const __m128 d2 = _mm_sub_ps (f, two);
            const __m128 d3 = _mm_sub_ps (f, three);
            const __m128 minusD1 = _mm_xor_ps (d1, signBit);
            // The shift mask is -1 where the interpolator moves one sample older.
            _mm_storeu_si128 (reinterpret_cast<__m128i*> (taps.whole + i), _mm_add_epi32 (whole, shift));
            _mm_storeu_ps (taps.fraction + i, f);
            _mm_storeu_ps (taps.c1 + i, _mm_div_ps (_mm_mul_ps (_mm_mul_ps (minusD1, d2), d3), six));
            _mm_storeu_ps (taps.c2 + i, _mm_mul_ps (_mm_mul_ps (d2, d3), half));
            _mm_storeu_ps (taps.c3 + i, _mm_mul_ps (_mm_mul_ps (minusD1, d3), half));
            _mm_storeu_ps (taps.c4 + i, _mm_div_ps (_mm_mul_ps (d1, d2), six));
        }
#endif
        for (; i < count; ++i)
        {
            const float requested = delays[i];
            const float delay = ! (requested >= 0.0f) ? 0.0f : (top < requested ? top : requested);
            // Never negative here, so the truncation is the floor.
            const int whole = static_cast<int> (delay);
            const float fraction = delay - static_cast<float> (whole);
            const bool shift = whole >= 1;
            const float f = shift ? fraction + 1.0f : fraction;
            const float d1 = f - 1.f;
            const float d2 = f - 2.f;
            const float d3 = f - 3.f;
            taps.whole[i] = shift ? whole - 1 : whole;
            taps.fraction[i] = f;
            taps.c1[i] = -d1 * d2 * d3 / 6.f;
            taps.c2[i] = d2 * d3 * 0.5f;
            taps.c3[i] = -d1 * d3 * 0.5f;
            taps.c4[i] = d1 * d2 / 6.f;
        }
        for (i = 0; i < count; ++i)
        {
            if (delays[i] >= 0.0f)
            {
                m_requestedDelay = delays[i];
                m_delayInt = taps.whole[i];
                m_delayFrac = taps.fraction[i];
                m_c1 = taps.c1[i];
                m_c2 = taps.c2[i];
                m_c3 = taps.c3[i];
                m_c4 = taps.c4[i];
            }
            else
            {
                taps.whole[i] = m_delayInt;
                taps.fraction[i] = m_delayFrac;
                taps.c1[i] = m_c1;
                taps.c2[i] = m_c2;
                taps.c3[i] = m_c3;
                taps.c4[i] = m_c4;
            }
        }
    }

    // For each tap: reads the channel's delayed signal, writes the sample plus feedback times
    // that read, and replaces the sample by the delayed signal read after the write; the same as
    // popSample (false), pushSample and popSample (true), one sample after the other.
    void processFeedback (int channel, float* samples, const Taps& taps, float feedback) noexcept
    {
        const auto c = static_cast<size_t> (channel);
        float* line = m_buffer.data() + c * static_cast<size_t> (m_size);
        int readPos = m_readPos[c];
        int writePos = m_writePos[c];
        int written = m_written[c];
        auto at = [&] (int index) noexcept
        {
            if (written < m_size)
            {
                int age = index - writePos - 1;
                if (age < 0)
                    age += m_size;
                if (age >= written)
                    return 0.0f;
            }
            return line[index];
        };
        for (int i = 0; i < taps.count; ++i)
        {
            const auto [index1, index2, index3, index4] = tapIndices (readPos + taps.whole[i]);
            const float c1 = taps.c1[i], c2 = taps.c2[i], c3 = taps.c3[i], c4 = taps.c4[i], fraction = taps.fraction[i];
            const float fed = at (index1) * c1 + fraction * (at (index2) * c2 + at (index3) * c3 + at (index4) * c4);

            const int pushedAt = writePos;
            line[pushedAt] = samples[i] + fed * feedback;
            writePos = stepBack (writePos);
            written = std::min (written + 1, m_size);

            // The write changes what the second read sees only where it read the slot written.
            const bool readsPushed = index1 == pushedAt || index2 == pushedAt || index3 == pushedAt || index4 == pushedAt;
            samples[i] = readsPushed ? at (index1) * c1 + fraction * (at (index2) * c2 + at (index3) * c3 + at (index4) * c4) : fed;
            readPos = stepBack (readPos);
        }
        m_readPos[c] = readPos;
        m_writePos[c] = writePos;
        m_written[c] = written;
    }

private:
    // The four taps of an interpolator whose first is `first` slots past the read position, kept
    // inside the ring.
    std::array<int, 4> tapIndices (int first) const noexcept
    {
        if (first + 3 < m_size)
            return { first, first + 1, first + 2, first + 3 };
        return { first % m_size, (first + 1) % m_size, (first + 2) % m_size, (first + 3) % m_size };
    }

    // The positions run backwards through the ring; an integer division per step would cost
    // more than the interpolation itself.
    int stepBack (int position) const noexcept { return position == 0 ? m_size - 1 : position - 1; }

    void setDelay (float delaySamples) noexcept
    {
        const float delay = juce::jlimit (0.0f, static_cast<float> (m_size - 1), delaySamples);
        m_delayInt = static_cast<int> (std::floor (delay));
        m_delayFrac = delay - static_cast<float> (m_delayInt);
        // Keep one older sample on the left of the interpolator where there is one.
        if (m_delayInt >= 1)
        {
            m_delayFrac++;
            m_delayInt--;
        }
        const float d1 = m_delayFrac - 1.f;
        const float d2 = m_delayFrac - 2.f;
        const float d3 = m_delayFrac - 3.f;
        m_c1 = -d1 * d2 * d3 / 6.f;
        m_c2 = d2 * d3 * 0.5f;
        m_c3 = -d1 * d3 * 0.5f;
        m_c4 = d1 * d2 / 6.f;
        m_requestedDelay = delaySamples;
    }

    float sampleAt (size_t channel, int index) const noexcept
    {
        // The newest sample sits just past the write position; a slot older than what was
        // written since the reset still holds a previous signal.
        const int written = m_written[channel];
        if (written < m_size)
        {
            int age = index - m_writePos[channel] - 1;
            if (age < 0)
                age += m_size;
            if (age >= written)
                return 0.0f;
        }
        return m_buffer[channel * static_cast<size_t> (m_size) + static_cast<size_t> (index)];
    }

    int m_size;
    std::vector<float> m_buffer;
    std::vector<int> m_writePos, m_readPos, m_written;
    int m_delayInt = 0;
    float m_delayFrac = 0.0f;
    // The third-order Lagrange weights of the current fraction.
    float m_c1 = 0.0f, m_c2 = 0.0f, m_c3 = 0.0f, m_c4 = 0.0f;
    float m_requestedDelay = -1.0f;
};
