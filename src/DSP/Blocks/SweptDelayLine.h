#pragma once

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <vector>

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
        int index1 = m_readPos[c] + m_delayInt;
        int index2 = index1 + 1;
        int index3 = index2 + 1;
        int index4 = index3 + 1;
        if (index4 >= m_size)
        {
            index1 %= m_size;
            index2 %= m_size;
            index3 %= m_size;
            index4 %= m_size;
        }
        const float value1 = sampleAt (c, index1);
        const float value2 = sampleAt (c, index2);
        const float value3 = sampleAt (c, index3);
        const float value4 = sampleAt (c, index4);

        const float result = value1 * m_c1 + m_delayFrac * (value2 * m_c2 + value3 * m_c3 + value4 * m_c4);

        if (updateReadPointer)
            m_readPos[c] = stepBack (m_readPos[c]);
        return result;
    }

private:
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
