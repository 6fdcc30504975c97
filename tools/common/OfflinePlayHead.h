#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace Verod::Tools
{
// A host transport that plays from the start at a fixed tempo in 4/4, advanced by the caller
// after each block.
class OfflinePlayHead : public juce::AudioPlayHead
{
public:
    OfflinePlayHead(double bpm, double rate) : m_bpm(bpm), m_rate(rate) {}
    void advance(int samples) { m_samples += samples; }

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying(true);
        info.setBpm(m_bpm);
        info.setTimeSignature(TimeSignature { 4, 4 });
        info.setTimeInSamples(m_samples);
        info.setTimeInSeconds(static_cast<double>(m_samples) / m_rate);
        const double ppq = static_cast<double>(m_samples) / m_rate * m_bpm / 60.0;
        info.setPpqPosition(ppq);
        info.setPpqPositionOfLastBarStart(std::floor(ppq / 4.0) * 4.0);
        return info;
    }

private:
    double m_bpm, m_rate;
    juce::int64 m_samples = 0;
};
} // namespace Verod::Tools
