#include "Core/Sample/SampleRenderer.h"
#include "Core/Sample/VoiceTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
using Verod::Core::ModifierKind;
using Verod::Core::Model::Key;
using Verod::Core::Music::NoteName;
using Verod::Core::Sample::ModifierState;
using Verod::Core::Sample::PlayableSample;
using Verod::Core::Sample::SampleRenderContext;
using namespace Verod::Test;

constexpr double k_rate = 48000.0;

class SampleRendererTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_files = new TestSampleFiles({ { "audio/sine440.wav", makeWav(sineWav(440.0, k_rate, 96000)) } });
    }
    static void TearDownTestSuite()
    {
        delete s_files;
        s_files = nullptr;
    }

    static std::unique_ptr<PlayableSample> preparedVoice(std::optional<int> bpm = std::nullopt,
                                                         std::optional<Key> key = std::nullopt,
                                                         std::optional<bool> percussive = std::nullopt)
    {
        auto voice = std::make_unique<PlayableSample>(s_files->makeSample("audio/sine440.wav", bpm, key, percussive));
        EXPECT_TRUE(voice->prepare(SampleRenderContext::constructForPreview(2, k_rate)));
        return voice;
    }

    static TestSampleFiles* s_files;
};

TestSampleFiles* SampleRendererTest::s_files = nullptr;

double cents(double measured, double expected) { return 1200.0 * std::log2(measured / expected); }

TEST_F(SampleRendererTest, PitchFollowsTheTargetKeyByTheNearestShift)
{
    struct Case
    {
        const char* label;
        std::optional<Key> sampleKey;
        NoteName target;
        double semitones;
        float fine = 0.0f;
        std::optional<bool> percussive = std::nullopt;
        bool octaveUp = false;
    };
    const Case cases[] = {
        { "C to D", Key("C", "major"), NoteName::D, 2.0 },
        { "A minor to C, same signature", Key("A", "minor"), NoteName::C, 0.0 },
        { "C to G folds to a fourth down", Key("C", "major"), NoteName::G, -5.0 },
        { "F sharp to C stays down", Key("FSharp", "major"), NoteName::C, -6.0 },
        { "C to F sharp stays up", Key("C", "major"), NoteName::FSharp, 6.0 },
        { "no key follows nothing", std::nullopt, NoteName::E, 0.0 },
        { "fine tune of 50 cents", Key("C", "major"), NoteName::C, 0.5, 0.5f },
        { "percussive goes to C", Key("D", "major"), NoteName::G, -2.0, 0.0f, true },
        { "octave up modifier", Key("C", "major"), NoteName::C, 12.0, 0.0f, std::nullopt, true },
    };
    for (const auto& c : cases)
    {
        auto voice = preparedVoice(std::nullopt, c.sampleKey, c.percussive);
        voice->getTemporaryProperties().Fine = c.fine;
        ModifierState modifiers;
        if (c.octaveUp)
            modifiers.enable(ModifierKind::OctaveUp);
        const auto context = playbackContext(k_rate, 120.0, c.target);
        voice->start(context, modifiers, 1);
        const auto out = renderVoice(*voice, context, 36000, modifiers);
        const double expected = 440.0 * std::pow(2.0, c.semitones / 12.0);
        const double measured = measureFrequency(out[0].data() + 12000, 24000, k_rate);
        EXPECT_NEAR(cents(measured, expected), 0.0, 5.0) << c.label << ": " << measured << " Hz";
    }
}

// The instrument's own bounds reach -66 semitones (offset -48, key fold -6, octave down); the
// engine holds -60 at most, so such a note plays there rather than keep its previous factors.
TEST_F(SampleRendererTest, PitchesBelowWhatTheEngineHoldsPlayAtItsLowest)
{
    auto voice = preparedVoice(std::nullopt, Key("FSharp", "major"));
    voice->getTemporaryProperties().Pitch = -48.0f;
    ModifierState modifiers;
    modifiers.enable(ModifierKind::OctaveDown);
    modifiers.enable(ModifierKind::HalfTime);
    const auto context = playbackContext(k_rate, 120.0, NoteName::C);
    voice->start(context, modifiers, 1);
    const auto out = renderVoice(*voice, context, 96000, modifiers);
    for (float sample : out[0])
        ASSERT_TRUE(std::isfinite(sample));
    const double measured = measureFrequency(out[0].data() + 24000, 72000, k_rate);
    EXPECT_NEAR(cents(measured, 440.0 / 32.0), 0.0, 20.0) << measured << " Hz";
}

TEST_F(SampleRendererTest, TempoWarpScalesTheDuration)
{
    struct Case
    {
        const char* label;
        std::optional<int> bpm;
        bool warp;
        double ratio;
        std::optional<float> speed = std::nullopt;
        bool halfTime = false;
    };
    const Case cases[] = {
        { "100 to 120 BPM", 100, true, 100.0 / 120.0 },
        { "warp off", 100, false, 1.0 },
        { "no tempo", std::nullopt, true, 1.0 },
        { "half time with double speed", 100, true, 100.0 / 120.0, 0.5f, true },
        { "half speed", 120, true, 2.0, 2.0f },
    };
    for (const auto& c : cases)
    {
        auto voice = preparedVoice(c.bpm);
        auto& properties = voice->getTemporaryProperties();
        properties.IsLooping = false;
        properties.IsBpmWarp = c.warp;
        properties.Speed = c.speed;
        properties.Release = 0.0f;
        ModifierState modifiers;
        if (c.halfTime)
            modifiers.enable(ModifierKind::HalfTime);
        const auto context = playbackContext(k_rate, 120.0);
        voice->start(context, modifiers, 1);
        const auto out = renderVoice(*voice, context, 96000 * 3, modifiers);
        EXPECT_FALSE(voice->getState().IsPlaying) << c.label << ": a one-shot ends by itself";
        const double length = soundingLength(out[0], 0.05f);
        EXPECT_NEAR(length / 96000.0, c.ratio, c.ratio * 0.01) << c.label;
    }
}

TEST_F(SampleRendererTest, RegionsAreOrderedAndAnEmptyOneIsSilent)
{
    struct Case
    {
        const char* label;
        float start;
        float end;
        double expectedSeconds;
    };
    const Case cases[] = {
        { "in order", 0.2f, 0.8f, 1.2 },
        { "start after end", 0.8f, 0.2f, 1.2 },
        { "empty", 0.5f, 0.5f, 0.0 },
    };
    for (const auto& c : cases)
    {
        auto voice = preparedVoice();
        auto& properties = voice->getTemporaryProperties();
        properties.IsLooping = false;
        properties.Start = c.start;
        properties.End = c.end;
        const auto context = playbackContext(k_rate);
        voice->start(context, {}, 1);
        const auto out = renderVoice(*voice, context, 96000 * 2);
        EXPECT_FALSE(voice->getState().IsPlaying) << c.label;
        EXPECT_NEAR(soundingLength(out[0], 0.05f) / k_rate, c.expectedSeconds, 0.02) << c.label;
    }
}

TEST_F(SampleRendererTest, ExtremeFactorsAndRandomSettingsNeverEndTheProcess)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const ModifierKind kinds[] = { ModifierKind::HalfTime, ModifierKind::DoubleTime, ModifierKind::OctaveDown,
                                   ModifierKind::OctaveUp, ModifierKind::Reverse };
    auto voice = preparedVoice(100, Key("E", "minor"));
    for (int round = 0; round < 40; ++round)
    {
        auto& properties = voice->getTemporaryProperties();
        // The first round is the floor case: every factor pulls the pitch down at double speed.
        properties.Pitch = round == 0 ? -48.0f : unit(random) * 96.0f - 48.0f;
        properties.Fine = unit(random) * 2.0f - 1.0f;
        properties.Formant = unit(random) * 24.0f - 12.0f;
        properties.Speed = round == 0 ? std::optional<float>(0.5f) : std::nullopt;
        properties.Start = unit(random);
        properties.End = unit(random);
        properties.IsForward = unit(random) < 0.5f;
        properties.IsLooping = unit(random) < 0.5f;
        properties.IsPendulum = unit(random) < 0.5f;
        properties.Fade = unit(random) * 500.0f;
        ModifierState modifiers;
        if (round == 0)
        {
            modifiers.enable(ModifierKind::DoubleTime);
            modifiers.enable(ModifierKind::OctaveDown);
        }
        const auto context = playbackContext(k_rate, 40.0 + 200.0 * static_cast<double>(unit(random)));
        voice->start(context, modifiers, 1);
        for (int blockIndex = 0; blockIndex < 20 && voice->getState().IsPlaying; ++blockIndex)
        {
            // Modifiers come and go between blocks, as their notes would.
            const auto kind = kinds[static_cast<size_t>(unit(random) * 4.99f)];
            if (round > 0 && unit(random) < 0.3f)
                modifiers.isOn(kind) ? modifiers.disable(kind) : modifiers.enable(kind);
            const auto out = renderVoice(*voice, context, 480, modifiers, 480);
            for (float sample : out[0])
                ASSERT_TRUE(std::isfinite(sample)) << "round " << round;
            if (unit(random) < 0.2f)
                properties.End = unit(random);
        }
    }
}
} // namespace
