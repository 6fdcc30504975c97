#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

// One channel of a delay line read through a first-order all-pass (Thiran) interpolator. It
// computes what juce::dsp::DelayLine<float, Thiran> computes for one channel, value for value,
// but steps its positions without an integer division and works out the interpolator only when
// the delay changes. prepare() allocates; the rest never does.
class ThiranDelayLine
{
public:
    explicit ThiranDelayLine (int maximumDelaySamples) { setMaximumDelayInSamples (maximumDelaySamples); }

    int getMaximumDelayInSamples() const noexcept { return m_size - 1; }

    // Allocates when the line was prepared already; call it off the audio thread.
    void setMaximumDelayInSamples (int maximumDelaySamples)
    {
        m_size = std::max (4, maximumDelaySamples + 1);
        m_requestedDelay = -1.0f;
        if (! m_buffer.empty())
            prepare();
    }

    void prepare()
    {
        // A line made shorter gives its storage back rather than keeping the longest it ever had.
        if (m_buffer.capacity() > static_cast<size_t> (m_size))
            std::vector<float>().swap (m_buffer);
        m_buffer.assign (static_cast<size_t> (m_size), 0.0f);
        m_writePos = 0;
        m_readPos = 0;
        m_allPassState = 0.0f;
    }

    void pushSample (float sample) noexcept
    {
        m_buffer[static_cast<size_t> (m_writePos)] = sample;
        m_writePos = stepBack (m_writePos);
    }

    // Delay in samples, held within the capacity; a negative or NaN delay keeps the previous one.
    float popSample (float delaySamples) noexcept
    {
        if (delaySamples >= 0.0f && delaySamples != m_requestedDelay)
            setDelay (delaySamples);

        // Both positions stay below the size, so one subtraction wraps either index.
        int index1 = m_readPos + m_delayInt;
        int index2 = index1 + 1;
        if (index2 >= m_size)
        {
            index1 = index1 >= m_size ? index1 - m_size : index1;
            index2 -= m_size;
        }
        const float value1 = m_buffer[static_cast<size_t> (index1)];
        const float value2 = m_buffer[static_cast<size_t> (index2)];
        const float output = m_delayFrac == 0.0f ? value1 : value2 + m_alpha * (value1 - m_allPassState);
        m_allPassState = output;
        m_readPos = stepBack (m_readPos);
        return output;
    }

private:
    int stepBack (int position) const noexcept { return position == 0 ? m_size - 1 : position - 1; }

    void setDelay (float delaySamples) noexcept
    {
        m_requestedDelay = delaySamples;
        const float delay = std::clamp (delaySamples, 0.0f, static_cast<float> (getMaximumDelayInSamples()));
        m_delayInt = static_cast<int> (std::floor (delay));
        m_delayFrac = delay - static_cast<float> (m_delayInt);
        // Keep the fraction of the all-pass near one, where its phase delay is flattest.
        if (m_delayFrac < 0.618f && m_delayInt >= 1)
        {
            m_delayFrac++;
            m_delayInt--;
        }
        m_alpha = (1.0f - m_delayFrac) / (1.0f + m_delayFrac);
    }

    int m_size = 4;
    std::vector<float> m_buffer;
    int m_writePos = 0;
    int m_readPos = 0;
    float m_allPassState = 0.0f;
    float m_requestedDelay = -1.0f;
    int m_delayInt = 0;
    float m_delayFrac = 0.0f;
    float m_alpha = 0.0f;
};
