// The lighter core behind the factory's version 2, measured from outside like the full engine.

#include "Engine/Interface/CVorarorarProV3DirectIf.h"
#include "Engine/Support/SignalMeasure.h"
#include "OfflineStretch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double k_rate = 44100.0;
constexpr int k_mobileVersion = 2;

std::vector<std::vector<float>> renderMobile(const std::vector<std::vector<float>>& input, double stretch, double semitones = 0.0)
{
    std::vector<std::vector<float>> output;
    std::string error;
    OfflineStretch::Settings settings;
    settings.stretch = stretch;
    settings.semitones = semitones;
    settings.engineVersion = k_mobileVersion;
    EXPECT_EQ(OfflineStretch::render(input, static_cast<float>(k_rate), settings, output, error), 0) << error;
    return output;
}
} // namespace

TEST(MobileEngineQuality, FactoryBuildsTheMobileCoreWithItsHops)
{
    CVorarorarProV3DirectIf* engine = nullptr;
    ASSERT_EQ(CVorarorarProV3DirectIf::CreateInstance(engine, 2, static_cast<float>(k_rate), k_mobileVersion, 0.05f), 0);
    ASSERT_NE(engine, nullptr);
    float stretch = 1.2f;
    ASSERT_EQ(engine->SetStretchQPitchFactor(stretch, 1.0f, false), 0);
    // 1.2 lies between two whole output hops: they alternate, and the stretch stays as asked.
    EXPECT_FLOAT_EQ(stretch, 1.2f);
    CVorarorarProV3DirectIf::DestroyInstance(engine);
}

TEST(MobileEngineQuality, StretchedSinesKeepTheirFrequencyWithinTwoCents)
{
    for (const double frequency : {220.0, 440.0, 1000.0})
        for (const double stretch : {0.8, 1.2, 1.5, 2.0, 3.0})
        {
            const auto tone = SignalMeasure::sine(frequency, k_rate, 3 * 44100);
            const auto output = renderMobile({tone}, stretch);
            const int length = 32768;
            const float* middle = output[0].data() + output[0].size() / 2 - length / 2;
            EXPECT_LT(std::fabs(SignalMeasure::cents(SignalMeasure::dominantFrequency(middle, length, k_rate), frequency)), 2.0)
                << frequency << " Hz stretched " << stretch;
        }
}

// The fixed overlap-add compensation assumes every overlapping frame was synthesised; the frames
// that only primed the vocoder were not, so the first half block (2048 frames at 44.1 kHz) is
// not exact. From there on the input comes back unchanged.
TEST(MobileEngineQuality, UnityFactorsReproduceTheInputAfterTheFirstHalfBlock)
{
    const auto noise = SignalMeasure::noise(3 * 44100, 5);
    const auto output = renderMobile({noise}, 1.0);
    ASSERT_EQ(output[0].size(), noise.size());
    constexpr std::size_t settled = 2048;
    double error = 0.0;
    for (std::size_t i = settled; i < noise.size(); ++i)
    {
        const double d = output[0][i] - noise[i];
        error += d * d;
    }
    const double energy = SignalMeasure::energy(noise.data() + settled, static_cast<int>(noise.size() - settled));
    EXPECT_LT(SignalMeasure::decibels(error / energy), -100.0);
}
