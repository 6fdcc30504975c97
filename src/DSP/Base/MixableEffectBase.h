#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <functional>
#include <limits>
#include <vector>

// In-place processing block with a power switch and a dry/wet mix whose wet level glides per
// sample in decibels. prepare() allocates; process() only uses capacity prepare() reserved
// (a block longer than the prepared maximum still works; the dry buffer grows once to fit it and
// never shrinks).
// Audio thread only: setters, prepare() and process() must never run concurrently.
class MixableEffectBase
{
public:
    using MixRamp = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    MixableEffectBase() = default;
    virtual ~MixableEffectBase() = default;

    virtual void setMix (double percent);
    virtual void setIsPowered (bool shouldBePowered);

    // Until a prepare() completes the effect is bypassed: process() leaves the sound untouched.
    void prepare (const juce::dsp::ProcessSpec& spec);
    // prepare() for owners that play on without the effect: an effect that cannot get its memory
    // stays bypassed until a later prepare succeeds, and says so on the error stream (once, not
    // at every failed attempt in a row). Never throws; true when prepared.
    bool prepareOrBypass (const juce::dsp::ProcessSpec& spec, const char* name, const char* place) noexcept;
    bool isBypassedForFailedPrepare() const noexcept { return m_preparationFailed; }
    void process (float* const* channels, int numChannels, int numSamples);
    // The same as numSamples calls of process() with one sample each, for effects run inside a
    // per-sample loop: a block at once wherever the mix ramp rests (every one-sample call would
    // take the same path with the same gains), one sample at a time while it moves.
    // Needs processBuffer to work sample by sample on the effect's own state.
    void processAsSingleSamples (float* const* channels, int numChannels, int numSamples);

    // Length of a mix change from now on; the ramps take it at once, snapped to their target.
    // Not on the audio thread: before the first prepare() this creates the ramps.
    void setMixRampSeconds (double seconds);

    double getMix() const noexcept { return m_mix; }
    bool isPowered() const noexcept { return m_isPowered; }
    double getSampleRate() const noexcept { return m_sampleRate; }
    // The wet level the block is heading for, in dB (-100 is silence); empty before prepare().
    const std::vector<MixRamp>& getMixRamps() const noexcept { return m_mixRamps; }

    // When set, the fully-dry shortcut is never taken: the wet path keeps running at gain 0.
    bool m_keepProcessing = false;

protected:
    virtual void initialize (const juce::dsp::ProcessSpec& spec) = 0;
    virtual void processBuffer (juce::AudioBuffer<float>& buffer) = 0;
    virtual void processBufferDry (juce::AudioBuffer<float>&) {}
    virtual void preProcessBuffer (juce::AudioBuffer<float>&) {}
    virtual void postProcessBuffer (juce::AudioBuffer<float>&) {}
    virtual float processSample (float sample, int) { return sample; }
    virtual float processSampleDry (float sample, int) { return sample; }

    // Resizes the ramps to numChannels, gives them the length of m_mixRampSeconds at sampleRate
    // and snaps them to the current mix and power; shared with owners that prepare sub-blocks by hand.
    void prepareMixRamps (int numChannels, double sampleRate);

    double m_mixRampSeconds = 0.035;
    juce::AudioBuffer<float> m_dryBuffer;
    bool m_isPowered = true;
    double m_mix = 100.0;
    double m_sampleRate = 48000.0;
    bool m_resetPending = false;
    std::function<void()> onReset;

private:
    float computeTargetDb() const noexcept;
    void retargetRamps();
    void updateMixGains (int numSamples);

    std::vector<MixRamp> m_mixRamps;
    // Set while a prepare() is under way and left set when it threw; an effect never prepared
    // plays as before.
    bool m_preparationFailed = false;
    bool m_failureReported = false;
    std::vector<float> m_dryGains;
    std::vector<float> m_wetGains;
    float m_settledDb = std::numeric_limits<float>::quiet_NaN();
    float m_settledWet = 0.0f;
};
