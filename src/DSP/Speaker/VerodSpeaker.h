#pragma once

#include "DSP/Base/VerodDspBase.h"
#include "DSP/Speaker/SpeakerStages.h"

// Playback through a loudspeaker recorded by microphones: impulse-response pair, microphones in
// rooms, ageing and tilt. Modes 0 to 2 pick the embedded response pair; mode 3 bypasses the
// responses.
class VerodSpeaker : public VerodDspBase
{
public:
    struct Response
    {
        const char* data;
        int size;
    };
    // Entries 0 to 2 are the A responses of modes 0 to 2, entries 3 to 5 their B responses.
    static Response getResponse (int index);

    VerodSpeaker();

    // Built once: an identifier made from text takes the framework's string-pool lock, and
    // the audio thread compares effect types every block.
    juce::Identifier getType() const override { return k_type; }
    inline static const juce::Identifier k_type { "Speaker" };
    void setMode (int mode) override;

    void setSize (float percent);
    void setMicDepth (float percent);
    void setAge (float percent);
    void setTone (float percent);

    IRMixer& getIRMixer() noexcept { return m_irMixer; }
    MicMixer& getMicMixer() noexcept { return m_micMixer; }
    AgeFilter& getAgeFilter() noexcept { return m_ageFilter; }
    ToneFilter& getToneFilter() noexcept { return m_toneFilter; }

protected:
    void initialize (const juce::dsp::ProcessSpec& spec) override;
    void doEffect (juce::AudioBuffer<float>& buffer) override;

private:
    float m_age = 0.0f;
    int m_mode = -1;
    IRMixer m_irMixer;
    MicMixer m_micMixer;
    AgeFilter m_ageFilter;
    ToneFilter m_toneFilter;
};
