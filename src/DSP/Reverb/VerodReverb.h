#pragma once

#include "DSP/Base/VerodDspBase.h"
#include "DSP/Blocks/DuckerStereo.h"
#include "DSP/Blocks/RingDelayLine.h"
#include "DSP/Reverb/MultiVerb.h"

// Pre-delay, then hall, plate or spring, then a ducker keyed by the dry input. The six settings
// fan out to all three algorithms, each on its own scale, so switching keeps their character.
class VerodReverb : public VerodDspBase
{
public:
    static constexpr int k_maxPreDelaySamples = 48000;

    VerodReverb();

    // Built once: an identifier made from text takes the framework's string-pool lock, and
    // the audio thread compares effect types every block.
    juce::Identifier getType() const override { return k_type; }
    inline static const juce::Identifier k_type { "Reverb" };
    void setMode (int mode) override { m_multiVerb.setMode (mode); }
    void reset() override;

    void setLength (float percent);
    void setSize (float percent);
    void setPreDelay (float ms);
    void setLoFreq (float hz) { m_multiVerb.setLoDampFreq (hz); }
    void setHiFreq (float hz) { m_multiVerb.setHiDampFreq (hz); }
    void setDuck (float percent);

    MultiVerb& getMultiVerb() noexcept { return m_multiVerb; }
    float getPreDelaySamples() const noexcept { return m_preDelay.getDelay(); }
    double getThresholdDb() const noexcept { return m_ducker.getThreshold(); }

protected:
    void initialize (const juce::dsp::ProcessSpec& spec) override;
    void doEffect (juce::AudioBuffer<float>& buffer) override;

private:
    void applyPreDelay();

    MultiVerb m_multiVerb;
    ZuzevUvi::Compression::DuckerStereo m_ducker;
    RingDelayLine m_preDelay { k_maxPreDelaySamples };
    juce::AudioBuffer<float> m_dryCopy;
    float m_preDelayMs = 0.0f;
};
