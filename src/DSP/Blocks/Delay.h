#pragma once

#include <cstddef>
#include <vector>

// Short interpolating feedback delay holding up to CapacityMs; used by the wash combs.
template <int CapacityMs>
class Delay
{
public:
    Delay() = default;
    Delay (double delayMs, double feedback) : m_delayMs (delayMs), m_feedback (feedback) {}
    virtual ~Delay() = default;

    virtual void init (double sampleRate)
    {
        m_writeIndex = 0;
        m_readIndex = 0;
        m_sampleRate = sampleRate;
        m_size = static_cast<int> (sampleRate * CapacityMs * 0.001);
        m_buffer.assign (static_cast<std::size_t> (m_size), 0.0);
        updateReadIndex();
    }

    virtual void process (double& sample)
    {
        const double x = sample;
        const double current = m_readIndex == m_writeIndex ? x : m_buffer[static_cast<std::size_t> (m_readIndex)];
        const double older = m_buffer[static_cast<std::size_t> (m_readIndex == 0 ? m_size - 1 : m_readIndex - 1)];
        const double out = (1.0 - m_fraction) * current + m_fraction * older;
        m_buffer[static_cast<std::size_t> (m_writeIndex)] = x + m_feedback * out;
        sample = out;
        if (++m_readIndex >= m_size)
            m_readIndex = 0;
        if (++m_writeIndex >= m_size)
            m_writeIndex = 0;
    }

    // A new time takes effect through the same read-index and fraction computation as init().
    void setDelayMs (double delayMs) noexcept
    {
        m_delayMs = delayMs;
        if (m_size > 0)
            updateReadIndex();
    }

    void setFeedback (double feedback) noexcept { m_feedback = feedback; }
    int getSize() const noexcept { return m_size; }

private:
    void updateReadIndex() noexcept
    {
        // Longer times than the capacity would leave the buffer: hold them at its end.
        double d = m_delayMs * 0.001 * m_sampleRate;
        d = d < 0.0 ? 0.0 : (d > m_size - 1 ? m_size - 1 : d);
        const int whole = static_cast<int> (d);
        m_readIndex = m_writeIndex - whole;
        if (m_readIndex < 0)
            m_readIndex += m_size;
        m_fraction = d - whole;
    }

    std::vector<double> m_buffer;
    int m_size = 0;
    int m_writeIndex = 0;
    int m_readIndex = 0;
    double m_sampleRate = 44100.0;
    double m_delayMs = 0.0;
    double m_fraction = 0.0;
    double m_feedback = 0.0;
};
