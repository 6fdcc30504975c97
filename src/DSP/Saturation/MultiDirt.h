#pragma once

#include "DSP/Saturation/SaturationModels.h"

// The four saturation models in series with one powered at a time; switching cross-fades over
// the models' 35 ms mix ramps.
class MultiDirt : public MixableEffectBase
{
public:
    enum Mode
    {
        tape = 0,
        tube = 1,
        fuzzPedal = 2,
        rectify = 3
    };

    void setMode (int mode);
    // Drive in percent (not clamped); sets every model's staging at once.
    void setIntensity (double percent);

    int getMode() const noexcept { return m_mode; }
    FuzzPedal& getFuzzPedal() noexcept { return m_fuzzPedal; }
    Tube& getTube() noexcept { return m_tube; }
    Tape& getTape() noexcept { return m_tape; }
    Rectify& getRectify() noexcept { return m_rectify; }

protected:
    void initialize (const juce::dsp::ProcessSpec& spec) override;
    void processBuffer (juce::AudioBuffer<float>& buffer) override;

private:
    FuzzPedal m_fuzzPedal;
    Tube m_tube;
    Tape m_tape;
    Rectify m_rectify;
    int m_mode = tube;
};
