#pragma once

#include "DSP/Base/MixableEffectBase.h"
#include "DSP/Reverb/InterleavedLines.h"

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
    DelayMultiChan() = default;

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
        m_wholes[k] = whole;
        m_backs[k] = line - C * whole;
        m_fractions[k] = d - static_cast<float> (whole);
    }

    float readCurrent (int line, float incoming) const noexcept
    {
        const auto k = static_cast<size_t> (line);
        const int whole = m_wholes[k];
        if (whole == 0)
            return incoming;
        return whole <= m_framesWritten ? m_buffer[static_cast<size_t> (readIndex (line))] : 0.0f;
    }

    float readOlder (int line) const noexcept
    {
        if (m_wholes[static_cast<size_t> (line)] >= m_framesWritten)
            return 0.0f;
        const int read = readIndex (line);
        return m_buffer[static_cast<size_t> (read >= C ? read - C : read - C + m_length)];
    }

    // The line's output for this sample, linearly interpolated in double precision; incoming is
    // what goes into the line now, which a delay under one sample blends in.
    float readInterpolated (int line, float incoming = 0.0f) const noexcept
    {
        const float current = readCurrent (line, incoming);
        const float older = readOlder (line);
        const auto fraction = static_cast<double> (getFraction (line));
        return static_cast<float> (static_cast<double> (current) * (1.0 - fraction) + static_cast<double> (older) * fraction);
    }

    // Whether some line is shorter than one sample and so reads what is written to it now.
    bool hasDirectLine() const noexcept
    {
        return std::find (m_wholes.begin(), m_wholes.end(), 0) != m_wholes.end();
    }

    float getFraction (int line) const noexcept { return m_fractions[static_cast<size_t> (line)]; }

    void write (int line, float value) noexcept { m_buffer[static_cast<size_t> (m_frame + line)] = value; }

    // Every line must be written once per frame, or clear() would let its older content through.
    void advance() noexcept
    {
        m_framesWritten = std::min (m_framesWritten + 1, getLineLength());
        m_frame += C;
        if (m_frame >= m_length)
            m_frame = 0;
    }

    // Whether every slot written in the last `frames` frames holds zero (of either sign).
    bool lastFramesAreZero (int frames) const noexcept
    {
        return InterleavedLines::lastFramesAreZero (m_buffer, m_frame, m_length, C, frames);
    }

    // What `frames` samples of silence leave in the lines when everything they read is zero.
    void writeSilentFrames (int frames) noexcept
    {
        InterleavedLines::writeSilentFrames (m_buffer, m_frame, m_framesWritten, m_length, C, frames);
    }

    int getFramesWritten() const noexcept { return m_framesWritten; }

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
        m_frame = 0;
        for (int k = 0; k < C; ++k)
            updateReadIndex (k);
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
    // The slot a whole number of frames behind the line's write slot.
    int readIndex (int line) const noexcept
    {
        const int read = m_frame + m_backs[static_cast<size_t> (line)];
        return read < 0 ? read + m_length : read;
    }

    std::vector<float> m_buffer;
    int m_length = 0;
    // Line k writes at m_frame + k: the lines share one write frame of the buffer.
    int m_frame = 0;
    std::array<int, C> m_wholes {};
    // Offset of the line's read slot from the frame: its index minus its whole delay in frames.
    std::array<int, C> m_backs {};
    int m_framesWritten = 0;
    float m_rate = 44100.0f;
    float m_samplesPerMs = 44.1f;
    std::array<float, C> m_delayMs {};
    std::array<float, C> m_fractions {};
};
} // namespace ZuzevUvi::ReverbAlgo
