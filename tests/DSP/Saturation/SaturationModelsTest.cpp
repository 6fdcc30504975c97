#include "DSP/EffectTestSupport.h"
#include "DSP/Saturation/SaturationModels.h"

#include <gtest/gtest.h>

using namespace EffectTestSupport;

TEST (SaturationCurves, TubeKneeAndClipAreContinuous)
{
    using namespace SaturationCurves;
    struct Case
    {
        const char* label;
        double value, expected, tolerance;
    };
    const Case cases[] {
        { "knee at its upper end", tubeKnee (2.715), 2.00625, 1e-12 },
        { "knee just above its upper end", tubeKnee (2.715 + 1e-9), 2.00625, 1e-8 },
        { "knee at its lower end", tubeKnee (0.285), 0.285, 1e-12 },
        { "knee leaves negative input", tubeKnee (-0.7), -0.7, 0.0 },
        { "clip at 1 - 1/51", tubeClip (1.0f - 1.0f / 51.0f), 1.0, 1e-6 },
        { "clip just below 1 - 1/51", tubeClip (1.0f - 1.0f / 51.0f - 1e-6f), 1.0, 1e-5 },
        { "clip at 2 - 1/51", tubeClip (2.0f - 1.0f / 51.0f), 2.0, 1e-5 },
        { "clip above 2", tubeClip (5.0f), 2.0, 0.0 },
        { "cubic saturates", cubic (3.0), 1.0, 0.0 },
        { "cubic at 0.5", cubic (0.5), (0.5 - 0.125 / 3.0) * 1.5, 1e-15 },
        { "hard knee saturates", hardKnee (-2.0), -1.0, 0.0 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (c.value, c.expected, c.tolerance) << c.label;
}

TEST (FuzzPedal, SilenceStaysSilent)
{
    FuzzPedal fuzz;
    fuzz.setIntensity (1.0);
    fuzz.prepare (spec());
    juce::AudioBuffer<float> buffer (2, 4800);
    buffer.clear();
    runBlocks (fuzz, buffer);
    EXPECT_EQ (buffer.getMagnitude (0, 4800), 0.0f);
}

TEST (Rectify, SteadyLevelFoldsTheNegativeHalfWaves)
{
    Rectify rectify;
    rectify.prepare (spec());
    // The saturator dry, so only the folding acts.
    rectify.getSaturator().setWetAmount (0.0);
    // A square wave has a steady level: the followers agree and every negative half-wave is
    // folded up, leaving a constant that the 20 Hz high-pass then removes.
    juce::AudioBuffer<float> buffer (2, 96000);
    for (int c = 0; c < 2; ++c)
        for (int n = 0; n < 96000; ++n)
            buffer.setSample (c, n, (n / 120) % 2 == 0 ? 0.5f : -0.5f);
    runBlocks (rectify, buffer);
    EXPECT_LT (buffer.getMagnitude (0, 72000, 24000), 0.01f);
}

namespace
{
// The tube's gain stage as it was first written: the clip's gain change in decibels through a
// follower with instant attack and release, applied as a single-precision power of ten.
class LogDomainTube
{
public:
    LogDomainTube (double rate, double intensity, double lowPassHz, double outputDb) : m_intensityTarget (intensity), m_wetTarget (std::pow (intensity, 0.3))
    {
        m_intensity.init (rate);
        m_wet.init (rate);
        m_biasLowPass.prepare (rate);
        for (auto& follower : m_gainFollowers)
            follower.prepare (rate);
        m_outputLevel.prepare (rate);
        m_outputLevel.setDecibels (outputDb);
        m_highPass.prepare (rate);
        m_outputLowPass.prepare (rate);
        m_outputLowPass.setFrequency (lowPassHz);
    }

    void process (juce::AudioBuffer<float>& buffer)
    {
        constexpr double floorLevel = static_cast<double> (1e-5f);
        for (int n = 0; n < buffer.getNumSamples(); ++n)
        {
            const double intensity = m_intensity.next (m_intensityTarget);
            const double gain = std::pow (10.0f, static_cast<float> (intensity * 42.0 * 0.05));
            const double makeup = std::pow (10.0f, static_cast<float> (intensity * -24.0 * 0.05));
            double x[2] { buffer.getSample (0, n), buffer.getSample (1, n) };
            for (int c = 0; c < 2; ++c)
            {
                const double knee = SaturationCurves::tubeKnee (gain * x[c]);
                const double bias = 0.5 * std::min (m_biasLowPass.process (knee, c, true), 0.0);
                const double clipped = SaturationCurves::tubeClip (static_cast<float> (knee + bias));
                const double inDb = std::abs (knee + bias) < floorLevel ? -100.0 : 20.0 * std::log10 (std::abs (knee + bias));
                const double outDb = std::abs (clipped) < floorLevel ? -100.0 : 20.0 * std::log10 (std::abs (clipped));
                const double d = m_gainFollowers[static_cast<size_t> (c)].next (inDb - outDb);
                const double reduction = std::pow (10.0f, static_cast<float> (d * -0.05));
                const double wet = m_wet.next (m_wetTarget);
                x[c] = (bias + knee) * reduction * makeup * wet + (1.0 - wet) * x[c];
            }
            const double level = m_outputLevel.next();
            for (int c = 0; c < 2; ++c)
                buffer.setSample (c, n, static_cast<float> (m_outputLowPass.process (m_highPass.process (x[c] * level, c, false), c, false)));
        }
    }

private:
    double m_intensityTarget, m_wetTarget;
    SmootherGeneric<double> m_intensity { 20.0 };
    SmootherGeneric<double> m_wet { 20.0 };
    ZuzevUvi::FilterIIR::StereoBiquad m_biasLowPass { BiquadDesign::lowPass, 10.0, 0.707, 0.0 };
    std::array<PeakFollower, 2> m_gainFollowers { { { 0.0, 0.0 }, { 0.0, 0.0 } } };
    OutputLevel m_outputLevel;
    ZuzevUvi::FilterIIR::StereoBiquad m_highPass { BiquadDesign::highPass, 20.0, 0.5, 0.0 };
    ZuzevUvi::FilterIIR::StereoBiquad m_outputLowPass { BiquadDesign::lowPass, 20000.0, 0.5, 0.0 };
};
} // namespace

// The tube applies the clip's gain change as the ratio of the levels. The decibel path it
// replaces rounded that gain to single precision, so the two may differ by about that rounding
// (-150 dB and below) and by nothing anyone could hear: the difference must stay under -120 dB
// of the signal at every drive, quiet passages, levels under the -100 dB floor and hard clipping included.
TEST (Tube, GainRatioMatchesTheDecibelPathItReplaced)
{
    constexpr double rate = 48000.0;
    auto source = noise (24000, 2, 0.4f, 5);
    for (int c = 0; c < 2; ++c)
        for (int n = 0; n < source.getNumSamples(); ++n)
        {
            // A tone swelling from silence past full scale, then a silent stretch.
            const double swell = n < 18000 ? std::pow (n / 18000.0, 3.0) * 1.6 : 0.0;
            const double tone = std::sin (juce::MathConstants<double>::twoPi * 110.0 * (1.0 + 0.01 * c) * n / rate);
            source.setSample (c, n, static_cast<float> ((static_cast<double> (source.getSample (c, n)) + tone) * swell));
        }

    for (double drive : { 0.05, 0.434, 0.7, 1.0 })
    {
        SCOPED_TRACE (drive);
        const double lowPassHz = 20000.0 - 7000.0 * drive;
        const double outputDb = drive < 0.7 ? 0.0 : 7.0 * (drive - 0.7) / 0.3;
        Tube tube;
        tube.prepare (spec (rate, 2, 512));
        tube.setIntensity (drive);
        tube.setWetAmount (std::pow (drive, 0.3));
        tube.setLowPassFrequency (lowPassHz);
        tube.getOutputLevel().setDecibels (outputDb);
        LogDomainTube reference (rate, drive, lowPassHz, outputDb);

        auto rendered = source;
        runBlocks (tube, rendered, 480);
        auto expected = source;
        reference.process (expected);

        double signal = 0.0, difference = 0.0;
        for (int c = 0; c < 2; ++c)
            for (int n = 0; n < source.getNumSamples(); ++n)
            {
                const double e = expected.getSample (c, n);
                signal += e * e;
                const double d = static_cast<double> (rendered.getSample (c, n)) - e;
                difference += d * d;
            }
        ASSERT_GT (signal, 0.0);
        const double differenceDb = 10.0 * std::log10 (std::max (difference, 1e-300) / signal);
        EXPECT_LT (differenceDb, -120.0);
    }
}
