#pragma once

#include "DSP/Base/MixableEffectBase.h"
#include "DSP/Reverb/InterleavedLines.h"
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

    // Reads every line's tap for this sample: the delay moved by its LFO, held inside the buffer
    // however large the size or the detune depth. A tap at least one whole sample back is
    // interpolated here already; a shorter one blends with the incoming value in processLine().
    void prepareTaps() noexcept
    {
        const float maxDelay = static_cast<float> (m_length / k_lines - 1);
        for (size_t k = 0; k < k_lines; ++k)
        {
            float d = (m_delayMs[k] + m_lfos.getOutput (static_cast<int> (k)) * m_depthMs[k]) * m_samplesPerMs;
            d = std::clamp (d, 0.0f, maxDelay);
            const int whole = static_cast<int> (d);
            int read = m_frame + static_cast<int> (k) - k_lines * whole;
            if (read < 0)
                read += m_length;
            m_readIndices[k] = read;
            m_wholes[k] = whole;
            m_fractions[k] = d - static_cast<float> (whole);
        }
        for (size_t k = 0; k < k_lines; ++k)
        {
            const int whole = m_wholes[k];
            const int read = m_readIndices[k];
            // Slots written before the last clear() read as silence.
            const float older = whole < m_framesWritten ? m_buffer[static_cast<size_t> (read >= k_lines ? read - k_lines : read + m_length - k_lines)] : 0.0f;
            if (whole == 0)
            {
                m_taps[k] = older;
            }
            else
            {
                const float v = whole <= m_framesWritten ? m_buffer[static_cast<size_t> (read)] : 0.0f;
                m_taps[k] = v - (v - older) * m_fractions[k];
            }
        }
    }

    // After prepareTaps(), once per line and sample.
    float processLine (int line, float x) noexcept
    {
        const auto k = static_cast<size_t> (line);
        const float v = m_wholes[k] == 0 ? x - (x - m_taps[k]) * m_fractions[k] : m_taps[k];
        const float w = x - m_gains[k] * v;
        const float y = v + m_gains[k] * w;
        m_buffer[static_cast<size_t> (m_frame) + k] = w;
        return y;
    }

    // Once per sample, after every line was processed: every line writes the next slot of its own.
    void advance() noexcept
    {
        m_frame += k_lines;
        if (m_frame >= m_length)
            m_frame = 0;
        m_framesWritten = std::min (m_framesWritten + 1, m_length / k_lines);
    }

    // Whether every slot written in the last `frames` frames holds zero (of either sign).
    bool lastFramesAreZero (int frames) const noexcept
    {
        return InterleavedLines::lastFramesAreZero (m_buffer, m_frame, m_length, k_lines, frames);
    }

    // What `frames` samples of silence leave in the lines when everything they read is zero.
    void writeSilentFrames (int frames) noexcept
    {
        InterleavedLines::writeSilentFrames (m_buffer, m_frame, m_framesWritten, m_length, k_lines, frames);
    }

    int getFramesWritten() const noexcept { return m_framesWritten; }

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
    void resetIndices() noexcept { m_frame = 0; }

    std::vector<float> m_buffer;
    int m_length = 0;
    // Line k writes at m_frame + k: the lines share one write frame of the buffer.
    int m_frame = 0;
    std::array<int, k_lines> m_readIndices {};
    std::array<int, k_lines> m_wholes {};
    std::array<float, k_lines> m_taps {};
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
