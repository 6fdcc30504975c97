/*
 * Declares four independent blocks that share one pattern: setters store targets, initialize
 * prepares for the sample rate and block size, and processBuffer changes the audio in place. The
 * first two blend a pair of parallel paths through ramped gains, while the other two run biquad
 * filters over the samples. DropoutFilter is a helper that AgeFilter owns and steps by hand, one
 * gain value per frame. Parameters are plain members without locks or atomics, so the classes
 * themselves do not synchronise a setter with processing.
 */
#pragma once

#include "DSP/Base/MixableEffectBase.h"
#include "DSP/Blocks/BiquadDesign.h"
#include "DSP/Blocks/ResponseConvolution.h"
#include "DSP/Blocks/SmootherGeneric.h"
#include "DSP/Reverb/HallVerb.h"

// The four stages of the speaker simulation, each a mixable block on two channels.

// Convolves with two impulse responses and cross-fades them by size.
class IRMixer : public MixableEffectBase
{
public:
    IRMixer();

    // Share of response B, 0..1.
    void setSize (double size);
    // Hands each block of encoded data to its own convolution. The gains are left alone, so the
    // blend set by setSize carries over to the new pair.
    void loadResponses (const void* dataA, size_t sizeA, const void* dataB, size_t sizeB);

    ResponseConvolution& getConvolution (bool first) noexcept { return first ? m_convolutionA : m_convolutionB; }
    double getSize() const noexcept { return m_size; }

protected:
    void initialize (const juce::dsp::ProcessSpec& spec) override;
    void processBuffer (juce::AudioBuffer<float>& buffer) override;

private:
    // Both tests are needed. JUCE's getGainLinear returns the target, which is zero as soon as a
    // fade-out begins, so without isSmoothing the convolution would stop while still audible.
    static bool isSilent (const juce::dsp::Gain<float>& gain) noexcept { return gain.getGainLinear() == 0.0f && ! gain.isSmoothing(); }
    void processChunk (juce::AudioBuffer<float>& buffer);

    double m_size = 0.0;
    // Largest number of samples processChunk receives, taken from the maximum block size at
    // prepare.
    int m_capacity = 0;
    // One copy of the input for each response; B also collects the sum.
    juce::AudioBuffer<float> m_bufferA, m_bufferB;
    ResponseConvolution m_convolutionA, m_convolutionB;
    juce::dsp::Gain<float> m_gainA, m_gainB;
    juce::dsp::Gain<float> m_outputGain;
};

// A near and a far microphone, each in its own hall.
class MicMixer : public MixableEffectBase
{
public:
    MicMixer();

    // Far share, 0..1.
    void setDepth (double depth);
    void setNearDistance (double distance);
    void setFarDistance (double distance);

    Rorav::HallVerb<2, 4, 2>& getNearHall() noexcept { return m_nearHall; }
    // This and getFarGain report the value the gain is heading for, not its momentary value during
    // a ramp.
    float getNearGain() const noexcept { return m_nearGain.getGainLinear(); }
    float getFarGain() const noexcept { return m_farGain.getGainLinear(); }

protected:
    void initialize (const juce::dsp::ProcessSpec& spec) override;
    void processBuffer (juce::AudioBuffer<float>& buffer) override;

private:
    void updateFarGain();

    // 10^-0.2, about 0.63 or -4 dB, a fixed trim on the far path. The near path has a trim of 1.
    double m_farBaseGain = static_cast<double> (std::pow (10.0f, -0.2f));
    double m_nearBaseGain = 1.0;
    Rorav::HallVerb<2, 4, 2> m_nearHall;
    Rorav::HallVerb<2, 4, 2> m_farHall;
    double m_depth = 0.5;
    // Kept apart from m_depth so that setDepth and setFarDistance can be called in any order and
    // give the same far gain.
    double m_farDistanceGain = 1.0;
    juce::AudioBuffer<float> m_nearBuffer, m_farBuffer;
    juce::dsp::Gain<float> m_nearGain, m_farGain;
};

// Dropout state: a gain that falls to -48 dB and rises back, each way over a 1.5 ms smoother.
class DropoutFilter : public MixableEffectBase
{
public:
    bool isActive() const noexcept { return m_active; }
    void trigger() noexcept;
    double nextGain() noexcept;

protected:
    void initialize (const juce::dsp::ProcessSpec& spec) override { m_smoother.init (spec.sampleRate); }
    void processBuffer (juce::AudioBuffer<float>& buffer) override;

private:
    // Set by trigger and cleared by nextGain once the gain is back at 1. AgeFilter reads it to
    // hold off a second trigger.
    bool m_active = false;
    // Where the gain is heading: 1 at rest and on the way up, about 0.004 on the way down.
    double m_target = 1.0;
    ZuzevUvi::Smoothing::SmootherGeneric<double> m_smoother { 1.5, 0.0 };
};

// Band limiting, crackle and dropouts of an old device.
class AgeFilter : public MixableEffectBase
{
public:
    // a in 0..1; also sets the stage's mix.
    void setAmount (double amount);
    // A random number from 0 up to but not including 1 must exceed the threshold, so 1 or more
    // means no crackle and lower values make it more frequent and deeper.
    void setCrackleThreshold (double threshold) noexcept { m_crackleThreshold = threshold; }
    // Chance per frame of starting a dropout while none is running. Zero or a negative value gives
    // none, since the random number is never below 0.
    void setDropoutProbability (double probability) noexcept { m_dropoutProbability = probability; }
    void setCutoffs (double lowPassHz, double highPassHz);

    double getCrackleThreshold() const noexcept { return m_crackleThreshold; }
    double getDropoutProbability() const noexcept { return m_dropoutProbability; }
    double getLowPassFrequency() const noexcept { return m_lowPass.getFrequency(); }
    double getHighPassFrequency() const noexcept { return m_highPass.getFrequency(); }
    // Tests seed the generator after prepare to get a repeatable crackle.
    void setSeed (juce::int64 seed) noexcept { m_random.setSeed (seed); }

protected:
    void initialize (const juce::dsp::ProcessSpec& spec) override;
    void processBuffer (juce::AudioBuffer<float>& buffer) override;

private:
    double m_amount = 0.0;
    // Compared with a separate random number for each side, so left and right crackle
    // independently.
    double m_crackleThreshold = 1.0;
    double m_dropoutProbability = 1.0;
    DropoutFilter m_dropout;
    ZuzevUvi::FilterIIR::StereoBiquad m_lowPass { BiquadDesign::lowPass, 1000.0, 0.5, 0.0 };
    ZuzevUvi::FilterIIR::StereoBiquad m_highPass { BiquadDesign::highPass, 1000.0, 0.5, 0.0 };
    // Source of both crackle and dropouts. The left side's number also decides on a dropout, so
    // changing the number of draws per frame shifts both effects.
    juce::Random m_random;
};

// Tilt around 635 Hz.
class ToneFilter : public MixableEffectBase
{
public:
    void setTilt (double decibels);
    const ZuzevUvi::FilterIIR::StereoBiquad& getHighShelf() const noexcept { return m_highShelf; }
    const ZuzevUvi::FilterIIR::StereoBiquad& getLowShelf() const noexcept { return m_lowShelf; }

protected:
    void initialize (const juce::dsp::ProcessSpec& spec) override;
    void processBuffer (juce::AudioBuffer<float>& buffer) override;

private:
    // The two shelves share corner frequency and shape and differ only in the sign of the gain
    // given by setTilt, so their settings should change together.
    ZuzevUvi::FilterIIR::StereoBiquad m_highShelf { BiquadDesign::highShelf, 635.0, 0.5, 0.0 };
    ZuzevUvi::FilterIIR::StereoBiquad m_lowShelf { BiquadDesign::lowShelf, 635.0, 0.5, 0.0 };
};
