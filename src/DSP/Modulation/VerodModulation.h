#pragma once

#include "DSP/Base/VerodDspBase.h"
#include "DSP/Modulation/PitchModulator.h"

// Chorus (two voices half a cycle apart behind a 120 Hz high-pass), vibrato or flanger: the mode
// powers one set of pitch modulators; the others glide to dry and stop working.
class VerodModulation : public VerodDspBase
{
public:
    enum Mode
    {
        chorus = 0,
        vibrato = 1,
        flanger = 2
    };

    VerodModulation();

    // Built once: an identifier made from text takes the framework's string-pool lock, and
    // the audio thread compares effect types every block.
    juce::Identifier getType() const override { return k_type; }
    inline static const juce::Identifier k_type { "Modulation" };
    void setMode (int mode) override;
    void setMix (double percent) override;
    void setPlayhead (const juce::Optional<juce::AudioPlayHead::PositionInfo>& position) override;
    void reset() override;

    void setDepthPct (float percent);
    void setRatePct (float percent);
    void setFeedbackPct (float percent);
    void setShape (int shape);
    void setIsSynced (bool synced);
    void setSyncValue (int value);

    int getMode() const noexcept { return m_mode; }

    // Written directly by the parameter set, and read by tests.
    float m_ratePct = 0.0f;
    bool m_isSynced = false;
    int m_syncValue = VerodDelay::Quarter;
    PitchModulator m_vibrato;
    PitchModulator m_flanger;
    PitchModulator m_chorusLeft;
    PitchModulator m_chorusRight;

protected:
    void initialize (const juce::dsp::ProcessSpec& spec) override;
    void doEffect (juce::AudioBuffer<float>& buffer) override;

private:
    void applyRateScale();

    int m_mode = chorus;
    ZuzevUvi::FilterIIR::StereoBiquad m_chorusHighPass { BiquadDesign::highPass, 120.0, 0.5, 0.0 };
    double m_mixSetting = 100.0;
};
