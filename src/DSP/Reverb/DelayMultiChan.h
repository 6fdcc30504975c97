#pragma once

#include "DSP/Base/MixableEffectBase.h"

#include <algorithm>
#include <array>
#include <vector>

namespace ZuzevUvi::ReverbAlgo
{
// C delay lines of CapacityMs interleaved in one buffer: line k uses the positions ≡ k (mod C),
// and every index moves by C per sample.
template <int CapacityMs, int C>
class DelayMultiChan : public MixableEffectBase
{
public:
    DelayMultiChan()
    {
        for (int k = 0; k < C; ++k)
        {
            m_writeIndices[static_cast<size_t> (k)] = k;
            m_readIndices[static_cast<size_t> (k)] = k;
        }
    }

    // Per-line capacity in samples; the buffer is always a whole number of frames of C lines.
    int getLineLength() const noexcept { return m_length / C; }
    float getSamplesPerMs() const noexcept { return m_samplesPerMs; }

    void setDelayMs (int line, float ms) noexcept
    {
        m_delayMs[static_cast<size_t> (line)] = ms;
        updateReadIndex (line);
    }

    void updateReadIndex (int line) noexcept
    {
        const auto k = static_cast<size_t> (line);
        float d = m_delayMs[k] * m_samplesPerMs;
        d = std::clamp (d, 0.0f, static_cast<float> (getLineLength() - 1));
        const int whole = static_cast<int> (d);
        int read = m_writeIndices[k] - C * whole;
        if (read < 0)
            read += m_length;
        m_readIndices[k] = read;
        m_wholes[k] = whole;
        m_fractions[k] = d - static_cast<float> (whole);
    }

    float readCurrent (int line, float incoming) const noexcept
    {
        const auto k = static_cast<size_t> (line);
        if (m_readIndices[k] == m_writeIndices[k])
            return incoming;
        return m_wholes[k] <= m_framesWritten ? m_buffer[static_cast<size_t> (m_readIndices[k])] : 0.0f;
    }

    float readOlder (int line) const noexcept
    {
        const int read = m_readIndices[static_cast<size_t> (line)];
        if (m_wholes[static_cast<size_t> (line)] >= m_framesWritten)
            return 0.0f;
        return m_buffer[static_cast<size_t> (read >= C ? read - C : read - C + m_length)];
    }

    float getFraction (int line) const noexcept { return m_fractions[static_cast<size_t> (line)]; }

    void write (int line, float value) noexcept { m_buffer[static_cast<size_t> (m_writeIndices[static_cast<size_t> (line)])] = value; }

    // Every line must be written once per frame, or clear() would let its older content through.
    void advance() noexcept
    {
        m_framesWritten = std::min (m_framesWritten + 1, getLineLength());
        for (size_t k = 0; k < C; ++k)
        {
            m_writeIndices[k] += C;
            if (m_writeIndices[k] >= m_length)
                m_writeIndices[k] -= m_length;
            m_readIndices[k] += C;
            if (m_readIndices[k] >= m_length)
                m_readIndices[k] -= m_length;
        }
    }

    // Frames older than the clear read as silence, so the buffer itself is never wiped here.
    void clear() noexcept { m_framesWritten = 0; }

protected:
    void initialize (const juce::dsp::ProcessSpec& spec) override
    {
        m_rate = static_cast<float> (spec.sampleRate);
        m_samplesPerMs = 0.001f * m_rate;
        // Whole frames only, so the lines stay apart at any rate.
        m_length = static_cast<int> (m_rate * CapacityMs / 1000.0f) * C;
        m_buffer.assign (static_cast<size_t> (m_length), 0.0f);
        m_framesWritten = getLineLength();
        for (int k = 0; k < C; ++k)
        {
            m_writeIndices[static_cast<size_t> (k)] = k;
            updateReadIndex (k);
        }
    }

    void processBuffer (juce::AudioBuffer<float>& buffer) override
    {
        const int numChannels = buffer.getNumChannels();
        if (numChannels == 0)
            return;
        for (int n = 0; n < buffer.getNumSamples(); ++n)
        {
            write (0, buffer.getSample (0, n));
            if (C > 1)
                write (1, buffer.getSample (numChannels > 1 ? 1 : 0, n));
            advance();
        }
    }

private:
    std::vector<float> m_buffer;
    int m_length = 0;
    std::array<int, C> m_writeIndices {};
    std::array<int, C> m_readIndices {};
    std::array<int, C> m_wholes {};
    int m_framesWritten = 0;
    float m_rate = 44100.0f;
    float m_samplesPerMs = 44.1f;
    std::array<float, C> m_delayMs {};
    std::array<float, C> m_fractions {};
};
} // namespace ZuzevUvi::ReverbAlgo
