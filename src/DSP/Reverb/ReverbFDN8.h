#pragma once

#include "DSP/Base/MixableEffectBase.h"
#include "DSP/Blocks/SmootherGeneric.h"
#include "DSP/Reverb/FdnDetune.h"
#include "DSP/Reverb/ReverbApiFDN.h"
#include "DSP/Reverb/ReverbMath.h"

#include <array>
#include <vector>

namespace Rorav
{
// Plate: two banks of eight delay lines (bank A fed by the left input, bank B by the right), each
// line detuned and damped, mixed by two interleaving 8 x 8 Hadamard matrices and fed back with a
// per-line gain from its delay and the decay length.
class ReverbFDN8 : public ReverbApiFDN, public MixableEffectBase
{
public:
    ReverbFDN8();

    void processSample (double& left, double& right) override;
    void setLength (double percent) override;
    void setRoomSize (double percent) override;
    void setDampHi (double hz) override;
    void setDampLo (double hz) override;
    void setDetuneDepth (double ms) override;
    void setDetuneSpeed (double hz) override;
    void reset();

    double getGain (bool bankA, int line) const noexcept { return (bankA ? m_gainsA : m_gainsB)[static_cast<size_t> (line)]; }
    double getLineDelayMs (bool bankA, int line) const noexcept { return (bankA ? m_linesA : m_linesB)[static_cast<size_t> (line)].delayMs; }
    double getRoomFactor() const noexcept { return m_roomFactor; }

protected:
    using MixableEffectBase::processSample;
    void initialize (const juce::dsp::ProcessSpec& spec) override;
    void processBuffer (juce::AudioBuffer<float>& buffer) override;

private:
    struct Line
    {
        std::vector<float> buffer;
        int length = 0;
        int writeIndex = 0;
        int readIndex = 0;
        double sampleRate = 44100.0;
        double delayMs = 0.0;
        double fraction = 0.0;
        // Samples written since the last reset (held at the length); older slots read as
        // silence, so a reset needs no clearing.
        int written = 0;

        void updateReadIndex() noexcept;
    };

    void updateDelayTimes();

    std::array<Line, 8> m_linesA;
    std::array<Line, 8> m_linesB;
    std::array<ZuzevUvi::ReverbAlgo::DampingFilter, 8> m_highCutA, m_highCutB, m_lowCutA, m_lowCutB;
    ZuzevUvi::Smoothing::SmootherGeneric<double> m_roomFollower { 500.0, 1.0 };
    bool m_recompute = true;
    std::array<Detune<2>, 8> m_detuners;
    std::array<double, 8> m_gainsA {}, m_gainsB {};
    double m_length = 1000.0;
    double m_roomFactor = 1.0;
};
} // namespace Rorav
