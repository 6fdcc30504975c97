#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

// Delay lines of one capacity, one ring per channel, read at one shared delay either at whole
// samples or linearly interpolated. They compute what juce::dsp::DelayLine<float, None> and
// <float, Linear> compute, value for value, but step their positions without an integer
// division. prepare() allocates; the rest never does.
class RingDelayLine
{
public:
    explicit RingDelayLine (int maximumDelaySamples) { setMaximumDelayInSamples (maximumDelaySamples); }

    int getMaximumDelayInSamples() const noexcept { return m_size - 1; }

    // Allocates when the line was prepared already; call it off the audio thread.
    void setMaximumDelayInSamples (int maximumDelaySamples)
    {
        m_size = std::max (4, maximumDelaySamples + 1);
        if (m_channels > 0)
            prepare (m_channels);
    }

    void prepare (int numChannels)
    {
        m_channels = numChannels;
        m_buffer.assign (static_cast<size_t> (numChannels) * static_cast<size_t> (m_size), 0.0f);
        m_writePos.assign (static_cast<size_t> (numChannels), 0);
        m_readPos.assign (static_cast<size_t> (numChannels), 0);
    }

    // Delay in samples, held within the capacity.
    void setDelay (float delaySamples) noexcept
    {
        m_delay = std::clamp (delaySamples, 0.0f, static_cast<float> (getMaximumDelayInSamples()));
        m_delayInt = static_cast<int> (std::floor (m_delay));
        m_delayFrac = m_delay - static_cast<float> (m_delayInt);
    }

    float getDelay() const noexcept { return m_delay; }

    void pushSample (int channel, float sample) noexcept
    {
        const auto c = static_cast<size_t> (channel);
        ring (c)[m_writePos[c]] = sample;
        m_writePos[c] = stepBack (m_writePos[c]);
    }

    // The sample the whole part of the delay ago.
    float popWhole (int channel) noexcept
    {
        const auto c = static_cast<size_t> (channel);
        const float value = ring (c)[wrap (m_readPos[c] + m_delayInt)];
        m_readPos[c] = stepBack (m_readPos[c]);
        return value;
    }

    // The two samples around the delay, blended by its fraction.
    float popLinear (int channel) noexcept
    {
        const auto c = static_cast<size_t> (channel);
        const int index1 = wrap (m_readPos[c] + m_delayInt);
        const int index2 = wrap (index1 + 1);
        const float value1 = ring (c)[index1];
        const float value2 = ring (c)[index2];
        m_readPos[c] = stepBack (m_readPos[c]);
        return value1 + m_delayFrac * (value2 - value1);
    }

private:
    float* ring (size_t channel) noexcept { return m_buffer.data() + channel * static_cast<size_t> (m_size); }
    int stepBack (int position) const noexcept { return position == 0 ? m_size - 1 : position - 1; }
    // Positions and the whole delay stay below the size, so one subtraction wraps any sum of them.
    int wrap (int index) const noexcept { return index >= m_size ? index - m_size : index; }

    int m_size = 4;
    int m_channels = 0;
    std::vector<float> m_buffer;
    std::vector<int> m_writePos, m_readPos;
    float m_delay = 0.0f;
    int m_delayInt = 0;
    float m_delayFrac = 0.0f;
};
