#pragma once

#include "DSP/Base/MixableEffectBase.h"
#include "DSP/Reverb/SineMultiChan.h"

#include <algorithm>
#include <array>
#include <vector>

namespace Rorav
{
// The hall's sixteen detuned all-pass lines (line 4j + 2a + ch for stage j, all-pass a, channel
// ch) interleaved in one buffer. The owner drives it sample by sample.
template <int CapacityMs, int Channels, int Stages, int AllPasses>
class AllPass3DetunedMultiStage : public MixableEffectBase
{
public:
    static constexpr int k_lines = Channels * Stages * AllPasses;

    AllPass3DetunedMultiStage()
    {
        m_gains.fill (0.6f);
        m_delayMs.fill (0.0f);
        m_depthMs.fill (0.0f);
        m_fractions.fill (0.0f);
        resetIndices();
    }

    ZuzevUvi::ReverbAlgo::SineMultiChan<k_lines>& getLfos() noexcept { return m_lfos; }
    void setGain (int line, float gain) noexcept { m_gains[static_cast<size_t> (line)] = gain; }
    void setDelayMs (int line, float ms) noexcept { m_delayMs[static_cast<size_t> (line)] = ms; }
    void setDepthMs (int line, float ms) noexcept { m_depthMs[static_cast<size_t> (line)] = ms; }
    float getDelayMs (int line) const noexcept { return m_delayMs[static_cast<size_t> (line)]; }

    void calcDetunedReadIndices() noexcept
    {
        const float maxDelay = static_cast<float> (m_length / k_lines - 1);
        for (size_t k = 0; k < k_lines; ++k)
        {
            // Every read stays inside the buffer, however large the size or the detune depth.
            float d = (m_delayMs[k] + m_lfos.getOutput (static_cast<int> (k)) * m_depthMs[k]) * m_samplesPerMs;
            d = std::clamp (d, 0.0f, maxDelay);
            const int whole = static_cast<int> (d);
            int read = m_writeIndices[k] - k_lines * whole;
            if (read < 0)
                read += m_length;
            m_readIndices[k] = read;
            m_wholes[k] = whole;
            m_fractions[k] = d - static_cast<float> (whole);
        }
    }

    float processLine (int line, float x) noexcept
    {
        const auto k = static_cast<size_t> (line);
        const int read = m_readIndices[k];
        // Slots written before the last clear() read as silence.
        float v = read == m_writeIndices[k] ? x : (m_wholes[k] <= m_framesWritten ? m_buffer[static_cast<size_t> (read)] : 0.0f);
        const float older = m_wholes[k] < m_framesWritten ? m_buffer[static_cast<size_t> (read >= k_lines ? read - k_lines : read + m_length - k_lines)] : 0.0f;
        v = v - (v - older) * m_fractions[k];
        const float w = x - m_gains[k] * v;
        const float y = v + m_gains[k] * w;
        m_buffer[static_cast<size_t> (m_writeIndices[k])] = w;
        return y;
    }

    void updateReadIndices() noexcept { advance (m_readIndices); }
    // Once per sample, after every line was processed.
    void updateWriteIndices() noexcept
    {
        advance (m_writeIndices);
        m_framesWritten = std::min (m_framesWritten + 1, m_length / k_lines);
    }

    // Forgets the lines without wiping the buffer, and restarts the detune LFOs.
    void clear() noexcept
    {
        m_framesWritten = 0;
        m_lfos.resetPhases();
    }

protected:
    void initialize (const juce::dsp::ProcessSpec& spec) override
    {
        m_sampleRate = static_cast<float> (spec.sampleRate);
        m_samplesPerMs = 0.001f * m_sampleRate;
        m_length = static_cast<int> (m_sampleRate * CapacityMs / 1000.0f) * k_lines;
        m_buffer.assign (static_cast<size_t> (m_length), 0.0f);
        m_framesWritten = m_length / k_lines;
        m_lfos.setSampleRate (m_sampleRate);
        m_lfos.calcPhaseInc();
        resetIndices();
    }

    void processBuffer (juce::AudioBuffer<float>&) override {}

private:
    void resetIndices() noexcept
    {
        for (int k = 0; k < k_lines; ++k)
        {
            m_writeIndices[static_cast<size_t> (k)] = k;
            m_readIndices[static_cast<size_t> (k)] = k;
        }
    }

    void advance (std::array<int, k_lines>& indices) const noexcept
    {
        if (m_length <= 0)
            return;
        for (auto& index : indices)
        {
            index += k_lines;
            while (index >= m_length)
                index -= m_length;
        }
    }

    std::vector<float> m_buffer;
    int m_length = 0;
    std::array<int, k_lines> m_writeIndices {};
    std::array<int, k_lines> m_readIndices {};
    std::array<int, k_lines> m_wholes {};
    int m_framesWritten = 0;
    std::array<float, k_lines> m_gains {};
    std::array<float, k_lines> m_delayMs {};
    std::array<float, k_lines> m_depthMs {};
    std::array<float, k_lines> m_fractions {};
    ZuzevUvi::ReverbAlgo::SineMultiChan<k_lines> m_lfos;
    float m_sampleRate = 44100.0f;
    float m_samplesPerMs = 44.1f;
};
} // namespace Rorav
