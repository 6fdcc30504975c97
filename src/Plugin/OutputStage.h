#pragma once

#include "Core/Phrase/PhrasePlayer.h"
#include "DSP/Blocks/BiquadDesign.h"
#include "DSP/Blocks/SmootherGeneric.h"
#include "Plugin/ModulationBridge.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <limits>
#include <optional>
#include <utility>

namespace Verod::Plugin
{

// What the instrument does to its sound after the voices, apart from the effects: the global
// low- and high-pass with the phrase's volume curve on the wet path, the dry/wet mix and the
// tone tilt, the output gain, the peak meter and the visualiser's level and opacity.
//
// Threads: the setters run from the parameters' callbacks (on whichever thread changes a
// parameter); prepare and everything else on the audio thread. After prepare nothing here
// allocates, and the state-load lock is only ever tried.
class OutputStage
{
public:
    OutputStage(ModulationBridge& modulation, const Verod::Core::Phrase::PhrasePlayer& phrases,
                juce::CriticalSection& stateLoadLock);

    void prepare(const juce::dsp::ProcessSpec& spec, int samplesPerBlock, int subBlockLength);
    // Clears every filter, the gain ramp and the meter without allocating.
    void reset();

    // Parameter callbacks.
    void setLoPassCutoff(float frequency) { setCutoff(m_loPass, frequency); }
    void setHiPassCutoff(float frequency) { setCutoff(m_hiPass, frequency); }
    void setTone(float tonePercent);
    void setDryPercent(float percent) { m_dryTarget = percentToGain(percent); }
    void setWetPercent(float percent) { m_wetTarget = percentToGain(percent); }
    void setOutputDecibels(float decibels) { m_outputGain.setGainDecibels(decibels <= -59.9f ? -100.0f : decibels); }

    // The visualiser follows the voices before any effect.
    void updateVisualiser(const juce::AudioBuffer<float>& block);
    // The wet path after the effect slots: both cutoffs and the volume, moved by the phrase's
    // LFOs or the parameters at every sub-block boundary.
    void processFiltersAndVolume(juce::AudioBuffer<float>& wet);
    void mixDryWetAndTone(juce::AudioBuffer<float>& block, const juce::AudioBuffer<float>& wet);
    void applyOutputGain(juce::AudioBuffer<float>& block);
    // The largest magnitude of each channel; none for an empty block.
    static std::optional<std::pair<float, float>> measurePeaks(const juce::AudioBuffer<float>& block);

    float getLatestVolume() const noexcept { return m_visualiserLevel.load(std::memory_order_relaxed); }
    float getOpacity() const noexcept { return m_visualiserOpacity.load(std::memory_order_relaxed); }

private:
    using StereoBiquad = ZuzevUvi::FilterIIR::StereoBiquad;
    using ModulatedTarget = ModulationBridge::Target;

    void prepareMeter(double sampleRate, int samplesPerBlock) noexcept;
    static void setCutoff(StereoBiquad& filter, float frequency);
    static double percentToGain(float percent);

    // A filter's cutoff for the position its ramp gave last: the conversion runs through the
    // parameter's range functions, and a resting ramp gives the same position every sample.
    struct CutoffOfPosition
    {
        const juce::RangedAudioParameter* parameter = nullptr;
        float position = std::numeric_limits<float>::quiet_NaN();
        float cutoff = 0.0f;

        float at(const juce::RangedAudioParameter& rangeOwner, float newPosition) noexcept
        {
            if (&rangeOwner != parameter || !(newPosition == position))
            {
                cutoff = rangeOwner.convertFrom0to1(newPosition);
                parameter = &rangeOwner;
                position = newPosition;
            }
            return cutoff;
        }
    };

    ModulationBridge& m_modulation;
    const Verod::Core::Phrase::PhrasePlayer& m_phrasePlayer;
    juce::CriticalSection& m_stateLoadLock;

    int m_subBlockLength = 32;
    int m_subBlockPosition = 0;

    juce::SmoothedValue<double, juce::ValueSmoothingTypes::Linear> m_volumeRamp;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> m_loPassRamp;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> m_hiPassRamp;
    CutoffOfPosition m_loPassCutoff, m_hiPassCutoff;

    // Shelves tilt around 635 Hz; the cutoff filters take their frequencies from the parameters.
    StereoBiquad m_loPass { BiquadDesign::lowPass, 1000.0, 0.5, 0.0 };
    StereoBiquad m_hiPass { BiquadDesign::highPass, 1000.0, 0.5, 0.0 };
    StereoBiquad m_highShelf { BiquadDesign::highShelf, 635.0, 1.0, 0.0 };
    StereoBiquad m_lowShelf { BiquadDesign::lowShelf, 635.0, 1.0, 0.0 };

    double m_dryTarget = 1.0;
    SmootherGeneric<double> m_drySmoother { 20.0, 1.0 };
    double m_wetTarget = 1.0;
    SmootherGeneric<double> m_wetSmoother { 20.0, 1.0 };

    juce::dsp::Gain<float> m_outputGain;

    bool m_meterPrepared = false;
    juce::AudioBuffer<float> m_meterBuffer;
    juce::dsp::BallisticsFilter<float> m_meterFilter;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> m_opacityRamp;
    float m_idlePhase = 0.0f;
    std::atomic<float> m_visualiserLevel { 0.0f };
    std::atomic<float> m_visualiserOpacity { 0.08f };
};

} // namespace Verod::Plugin
