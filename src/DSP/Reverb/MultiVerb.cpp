/*
 * Runs three reverbs in place over the same buffer, one after another, with the mode choosing
 * which is powered and the damping setters feeding all three.
 */
#include "DSP/Reverb/MultiVerb.h"

MultiVerb::MultiVerb()
{
    // Size 50 gives a delay factor of 0.2 * 25^0.5 = 1, so the hall's delay table applies
    // unscaled.
    m_hall.setSize (50.0);
    m_hall.setDampHi (7500.0);
    m_hall.setDampLo (20.0);
    m_hall.setDetuneDepth (2.5);
    m_hall.setDetuneSpeed (0.25);

    m_plate.setRoomSize (50.0);
    m_plate.setDampHi (5000.0);
    m_plate.setDampLo (80.0);
    m_plate.setDetuneDepth (5.0);
    m_plate.setDetuneSpeed (0.25);
}

void MultiVerb::setMode (int mode)
{
    m_mode = mode;
    // A mode outside 0 to 2 powers none of the three.
    m_hall.setIsPowered (mode == 0);
    m_plate.setIsPowered (mode == 1);
    m_spring.setIsPowered (mode == 2);
}

void MultiVerb::setLoDampFreq (float hz)
{
    // Every algorithm gets the value, powered or not, so a later mode change keeps the same
    // damping.
    m_hall.setDampLo (static_cast<double> (hz));
    m_plate.setDampLo (static_cast<double> (hz));
    m_spring.setDampLoFreq (hz);
}

void MultiVerb::setHiDampFreq (float hz)
{
    m_hall.setDampHi (static_cast<double> (hz));
    m_plate.setDampHi (static_cast<double> (hz));
    m_spring.setDampHiFreq (hz);
}

void MultiVerb::initialize (const juce::dsp::ProcessSpec& spec)
{
    // The algorithms always run two channels internally, whatever the outer layout.
    const juce::dsp::ProcessSpec inner { spec.sampleRate, std::max<juce::uint32> (4096, spec.maximumBlockSize), 2 };
    // A 512-sample block is prepared as 4096, while one of 8192 stays 8192.
    m_hall.prepare (inner);
    m_plate.prepare (inner);
    m_spring.prepare (inner);
}

void MultiVerb::processBuffer (juce::AudioBuffer<float>& buffer)
{
    auto* const* channels = buffer.getArrayOfWritePointers();
    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    m_hall.process (channels, numChannels, numSamples);
    m_plate.process (channels, numChannels, numSamples);
    m_spring.process (channels, numChannels, numSamples);
}
