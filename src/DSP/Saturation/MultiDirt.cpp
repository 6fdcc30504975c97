/*
 * Turns one drive percentage into settings for the four saturation models and runs each block
 * through them in place. setIntensity also updates the models that are off, so a mode change only
 * has to move the power switches. The models share no state here apart from the buffer, which each
 * one hands on to the next.
 */
#include "DSP/Saturation/MultiDirt.h"

#include <cmath>
#include <initializer_list>

void MultiDirt::setMode (int mode)
{
    m_mode = mode;
    m_tape.setIsPowered (mode == tape);
    m_tube.setIsPowered (mode == tube);
    m_fuzzPedal.setIsPowered (mode == fuzzPedal);
    m_rectify.setIsPowered (mode == rectify);
}

void MultiDirt::setIntensity (double percent)
{
    const double i = percent / 100.0;
    // Above 70 % drive the models gain make-up level, up to their maximum at 100 %.
    const double c = std::min (i, 1.0) - 0.7;
    const double span = 1.0 - 0.7;

    m_tube.setIntensity (i);
    m_tube.setWetAmount (std::pow (i, 0.3));
    // At 85 % drive c is 0.15 and c / span is 0.5, giving the tube 3.5 dB, the tape 6 dB and the
    // fuzz pedal -1.5 dB.
    m_tube.getOutputLevel().setDecibels (i < 0.7 ? 0.0 : 7.0 * c / span);
    m_tube.setLowPassFrequency (20000.0 - (20000.0 - 13000.0) * i);

    m_tape.getSaturator().setIntensityPercent (percent);
    m_tape.getSaturator().setWetAmount (std::sqrt (i));
    // The cutoff climbs four octaves: 20 Hz at 0 %, 80 Hz at 50 % and 320 Hz at 100 %.
    m_tape.setHighPassFrequency (20.0 * std::pow (2.0, 4.0 * i));
    m_tape.setShelfGain (-5.0 * i);
    m_tape.getOutputLevel().setDecibels (i < 0.7 ? 0.0 : 12.0 * c / span);

    // This saturator never starts from nothing: 0 % drive still gives it 20, and only the mix
    // below falls to 0.
    m_rectify.getSaturator().setIntensityPercent (80.0 * i + 20.0);
    m_rectify.getSaturator().setWetAmount (std::sqrt ((80.0 * i + 20.0) / 100.0));
    m_rectify.setMix (100.0 * std::pow (i, 0.3));
    m_rectify.getOutputLevel().setDecibels (2.5 * i);

    m_fuzzPedal.setIntensity (i);
    m_fuzzPedal.getOutputLevel().setDecibels (i < 0.7 ? -6.0 : 9.0 * c / span - 6.0);
}

void MultiDirt::initialize (const juce::dsp::ProcessSpec& spec)
{
    const juce::dsp::ProcessSpec inner { spec.sampleRate, std::max<juce::uint32> (4096, spec.maximumBlockSize), 2 };
    m_fuzzPedal.prepare (inner);
    m_tube.prepare (inner);
    m_tape.prepare (inner);
    m_rectify.prepare (inner);
}

void MultiDirt::processBuffer (juce::AudioBuffer<float>& buffer)
{
    auto* const* channels = buffer.getArrayOfWritePointers();
    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    // The models run in series with no path back, so each can take the block in turn.
    for (MixableEffectBase* model : std::initializer_list<MixableEffectBase*> { &m_tube, &m_tape, &m_rectify, &m_fuzzPedal })
        model->processAsSingleSamples (channels, numChannels, numSamples);
}
