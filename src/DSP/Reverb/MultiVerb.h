#pragma once

#include "DSP/Reverb/BPBReverb.h"
#include "DSP/Reverb/HallVerb.h"
#include "DSP/Reverb/ReverbFDN8.h"

// Hall, plate and spring in series with one powered at a time; the others glide to dry and are
// skipped, keeping their tails frozen.
class MultiVerb : public MixableEffectBase
{
public:
    MultiVerb();

    void setMode (int mode);
    void setLoDampFreq (float hz);
    void setHiDampFreq (float hz);

    Rorav::HallVerb<2, 4, 2>& getHall() noexcept { return m_hall; }
    Rorav::ReverbFDN8& getPlate() noexcept { return m_plate; }
    BPBReverb& getSpring() noexcept { return m_spring; }
    int getMode() const noexcept { return m_mode; }

protected:
    void initialize (const juce::dsp::ProcessSpec& spec) override;
    void processBuffer (juce::AudioBuffer<float>& buffer) override;

private:
    int m_mode = 0;
    Rorav::HallVerb<2, 4, 2> m_hall;
    Rorav::ReverbFDN8 m_plate;
    BPBReverb m_spring;
};
