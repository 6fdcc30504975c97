#pragma once

#include "DSP/Base/MixableEffectBase.h"
#include "DSP/Blocks/BiquadDesign.h"
#include "DSP/Blocks/PeakFollower.h"
#include "DSP/Blocks/SmootherGeneric.h"

#include <array>
#include <limits>

// The four distortion models the saturation effect switches between. Each stages its gain so a
// smoothed intensity drives a static curve, and applies the gain change the curve causes through
// a follower, cross-faded with the clean input. Every model works on exactly two channels.
namespace SaturationCurves
{
// Soft cubic clip reaching +-1 at +-1.
double cubic (double x) noexcept;
// Tube knee: a quadratic bend from 0.285 to 2.715, then slope 5/12; lower inputs pass unchanged.
double tubeKnee (double x) noexcept;
// Tube clip: linear gain 1.02, a steep polynomial bend up to 2, tanh for negative inputs.
float tubeClip (float x) noexcept;
// Hard knee: (x - x^51/51) * 1.02 inside +-1.
double hardKnee (double x) noexcept;
} // namespace SaturationCurves

// Smoothed output level in linear gain, set in dB.
class OutputLevel
{
public:
    void prepare (double sampleRate) { m_smoother.init (sampleRate); }
    void setDecibels (double dB) noexcept { m_target = std::pow (10.0, dB / 20.0); }
    double getTarget() const noexcept { return m_target; }
    double next() noexcept { return m_smoother.next (m_target); }

private:
    double m_target = 1.0;
    ZuzevUvi::Smoothing::SmootherGeneric<double> m_smoother { 20.0, 0.0 };
};

// Gains that depend on the smoothed intensity alone: once the smoother has settled they are the
// same every sample, so they are worked out again only when the intensity moves.
template <size_t Count>
struct IntensityGains
{
    template <typename Compute>
    const std::array<double, Count>& at (double intensity, Compute compute) noexcept
    {
        if (! (intensity == m_intensity))
        {
            m_gains = compute (intensity);
            m_intensity = intensity;
        }
        return m_gains;
    }

private:
    double m_intensity = std::numeric_limits<double>::quiet_NaN();
    std::array<double, Count> m_gains {};
};

// Intensity and wet amount smoothed over 20 ms, and a stereo-linked gain follower.
// Curve 0 is tanh, curve 1 the hard knee.
template <int InputGainDb, int OutputGainDb>
class SaturatorBase
{
public:
    SaturatorBase (int curve, double releaseMs) : m_curve (curve), m_gainFollower (0.0, releaseMs)
    {
        m_gainFollower.setK (-1.00239343);
        m_gainFollower.setEnvelope (1.0);
    }
    virtual ~SaturatorBase() = default;

    virtual void saturate (double& x) const noexcept { x = m_curve == 0 ? std::tanh (x) : SaturationCurves::hardKnee (x); }

    void prepare (double sampleRate)
    {
        m_intensity.init (sampleRate);
        m_wet.init (sampleRate);
        m_gainFollower.prepare (sampleRate);
    }

    void setIntensityPercent (double percent) noexcept { m_intensityPercent = percent; }
    void setWetAmount (double amount) noexcept { m_wetAmount = amount; }

    void process (double& left, double& right) noexcept;

private:
    int m_curve;
    double m_intensityPercent = 0.0;
    double m_wetAmount = 0.0;
    ZuzevUvi::Smoothing::SmootherGeneric<double> m_intensity { 20.0 };
    ZuzevUvi::Smoothing::SmootherGeneric<double> m_wet { 20.0 };
    PeakFollower m_gainFollower;
    IntensityGains<2> m_gains;
};

class FuzzPedal : public MixableEffectBase
{
public:
    void setIntensity (double i) noexcept { m_intensityTarget = i; }
    OutputLevel& getOutputLevel() noexcept { return m_outputLevel; }

protected:
    void initialize (const juce::dsp::ProcessSpec& spec) override;
    void processBuffer (juce::AudioBuffer<float>& buffer) override;

private:
    double m_intensityTarget = 0.0;
    ZuzevUvi::Smoothing::SmootherGeneric<double> m_intensity { 20.0 };
    IntensityGains<3> m_gains;
    std::array<PeakFollower, 2> m_levelFollowers { { { 50.0, 50.0 }, { 50.0, 50.0 } } };
    std::array<PeakFollower, 2> m_gainFollowers { { { 0.0, 0.0 }, { 0.0, 0.0 } } };
    ZuzevUvi::FilterIIR::StereoBiquad m_highPass { BiquadDesign::highPass, 20.0, 0.5, 0.0 };
    OutputLevel m_outputLevel;
};

class Tube : public MixableEffectBase
{
public:
    void setIntensity (double i) noexcept { m_intensityTarget = i; }
    void setWetAmount (double amount) noexcept { m_wetTarget = amount; }
    void setLowPassFrequency (double hz) { m_outputLowPass.setFrequency (hz); }
    OutputLevel& getOutputLevel() noexcept { return m_outputLevel; }

protected:
    void initialize (const juce::dsp::ProcessSpec& spec) override;
    void processBuffer (juce::AudioBuffer<float>& buffer) override;

private:
    double m_intensityTarget = 0.0;
    double m_wetTarget = 0.0;
    ZuzevUvi::Smoothing::SmootherGeneric<double> m_intensity { 20.0 };
    ZuzevUvi::Smoothing::SmootherGeneric<double> m_wet { 20.0 };
    IntensityGains<2> m_gains;
    ZuzevUvi::FilterIIR::StereoBiquad m_biasLowPass { BiquadDesign::lowPass, 10.0, 0.707, 0.0 };
    OutputLevel m_outputLevel;
    ZuzevUvi::FilterIIR::StereoBiquad m_highPass { BiquadDesign::highPass, 20.0, 0.5, 0.0 };
    ZuzevUvi::FilterIIR::StereoBiquad m_outputLowPass { BiquadDesign::lowPass, 20000.0, 0.5, 0.0 };
};

class Tape : public MixableEffectBase
{
public:
    SaturatorBase<48, -20>& getSaturator() noexcept { return m_saturator; }
    void setHighPassFrequency (double hz) { m_inputHighPass.setFrequency (hz); }
    void setShelfGain (double dB) { m_outputShelf.setGainDb (dB); }
    OutputLevel& getOutputLevel() noexcept { return m_outputLevel; }

protected:
    void initialize (const juce::dsp::ProcessSpec& spec) override;
    void processBuffer (juce::AudioBuffer<float>& buffer) override;

private:
    ZuzevUvi::FilterIIR::StereoBiquad m_inputHighPass { BiquadDesign::highPass, 320.0, 0.5, 0.0 };
    SaturatorBase<48, -20> m_saturator { 0, 5.0 };
    OutputLevel m_outputLevel;
    ZuzevUvi::FilterIIR::StereoBiquad m_outputShelf { BiquadDesign::highShelf, 5000.0, 0.5, 0.0 };
};

class Rectify : public MixableEffectBase
{
public:
    SaturatorBase<32, -16>& getSaturator() noexcept { return m_saturator; }
    OutputLevel& getOutputLevel() noexcept { return m_outputLevel; }

protected:
    void initialize (const juce::dsp::ProcessSpec& spec) override;
    void processBuffer (juce::AudioBuffer<float>& buffer) override;

private:
    std::array<PeakFollower, 2> m_slowFollowers { { { 50.0, 50.0 }, { 50.0, 50.0 } } };
    std::array<PeakFollower, 2> m_fastFollowers { { { 0.1, 50.0 }, { 0.1, 50.0 } } };
    SaturatorBase<32, -16> m_saturator { 1, 10.0 };
    std::array<PeakFollower, 2> m_signFollowers { { { 0.0, 0.0 }, { 0.0, 0.0 } } };
    ZuzevUvi::FilterIIR::StereoBiquad m_highPass { BiquadDesign::highPass, 20.0, 0.5, 0.0 };
    OutputLevel m_outputLevel;
};
