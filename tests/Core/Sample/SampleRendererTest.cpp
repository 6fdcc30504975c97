#include "Core/Sample/SampleRenderer.h"
#include "Core/Sample/EngineCapacity.h"
#include "Core/Sample/VoiceTestSupport.h"
#include "Engine/Support/SignalMeasure.h"
#include "Support/AudioThreadGuard.h"

#include <gtest/gtest.h>

#include "Core/Sample/StandbyEnginePool.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <thread>

namespace Verod::Core::Sample
{
// Drives the renderer's delay line and dip directly, without the engine behind them.
class SampleRendererDipProbe
{
public:
    explicit SampleRendererDipProbe(SampleRenderer& renderer) : m_renderer(renderer) {}
    // As a note's first render does: the line sized for the note's stretch, the note under way.
    void startNote(float stretch)
    {
        m_renderer.primeDelayLine(stretch);
        m_renderer.m_cycleState = SampleRenderer::Feed;
    }
    void pressReverse()
    {
        ModifierState modifiers;
        modifiers.enable(ModifierKind::Reverse);
        m_renderer.handleInverseModifierIfPresent(modifiers);
    }
    void shape(juce::AudioBuffer<float>& block) { m_renderer.delayAndShape(block, block.getNumSamples()); }
    // Whether the play head the engine is fed from has run out.
    bool headEnded() const { return m_renderer.m_playHeads.back().isEnd(); }
    // Frames waiting for the engine, and what the ring holding them takes.
    int inputQueued() const { return m_renderer.m_inputRing.getNumReadable(); }
    int inputCapacity() const { return m_renderer.m_inputRing.getCapacity(); }
    // Moves the play head the engine is fed from to framesLeft before the end of its pass.
    void bringHeadNearItsEnd(int framesLeft)
    {
        auto& head = m_renderer.m_playHeads.back();
        head.moveIndex(std::max(head.getRemainingSamples() - framesLeft, 0));
    }

private:
    SampleRenderer& m_renderer;
};

// Reads the pacing of the engine cycle in progress.
class SampleRendererCycleProbe
{
public:
    explicit SampleRendererCycleProbe(const SampleRenderer& renderer) : m_renderer(renderer) {}
    int stepsLeft() const { return m_renderer.m_stepsLeft; }
    int cycleSteps() const { return m_renderer.m_cycleSteps; }
    int cycleFrames() const { return m_renderer.m_cycleFrames; }
    // Frames played since the current cycle's steps were announced: 0 right after a new one.
    int cycleElapsed() const { return m_renderer.m_cycleElapsed; }
    // Frames the engine has handed back that are not played yet.
    int framesAhead() const { return m_renderer.m_outputRing.getNumReadable(); }
    // Engine steps run since the renderer was made.
    std::uint32_t stepsRun() const { return m_renderer.m_stepsRun; }
    // Whether the note's input has all gone into the engine.
    bool inputDone() const
    {
        return m_renderer.m_playHeads.back().isEnd() && m_renderer.m_inputRing.getNumReadable() == 0;
    }

private:
    const SampleRenderer& m_renderer;
};
} // namespace Verod::Core::Sample

namespace
{
using Verod::Core::ModifierKind;
using Verod::Core::Model::Key;
using Verod::Core::Music::NoteName;
using Verod::Core::Sample::ModifierState;
using Verod::Core::Sample::EngineCapacity;
using Verod::Core::Sample::TemporaryProperties;
using Verod::Core::Sample::PlayableSample;
using Verod::Core::Sample::SampleRenderContext;
using Verod::Core::Sample::SampleRenderer;
using Verod::Core::Sample::SampleRendererCycleProbe;
using namespace Verod::Test;
using Verod::Testing::AudioThreadGuard;

constexpr double k_rate = 48000.0;

// Noise bursts: a 1 ms attack, 200 ms long, one every half second from a quarter second on.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int k_burstFrames = 48000; // sanitizer runs are slow: two bursts a case
#else
constexpr int k_burstFrames = 144000;
#endif
constexpr int k_burstSpacing = 24000;
constexpr int k_firstBurst = 12000;
constexpr float k_burstAmplitude = 0.5f;

WavDescription burstWav()
{
    const auto noise = SignalMeasure::noise(k_burstFrames, 5, k_burstAmplitude);
    WavDescription description;
    description.NumChannels = 2;
    description.NumFrames = k_burstFrames;
    description.SampleRate = k_rate;
    description.Value = [noise](int, int frame)
    {
        const int within = (frame - k_firstBurst) % k_burstSpacing;
        if (frame < k_firstBurst || within >= 9600)
            return 0.0f;
        return noise[static_cast<size_t>(frame)] * std::min(1.0f, static_cast<float>(within) / 48.0f);
    };
    return description;
}

class SampleRendererTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The chirp rises from 300 to 900 Hz over its two seconds, so its pitch tells where it
        // is being read and in which direction.
        WavDescription chirp = sineWav(440.0, k_rate, 96000);
        chirp.Value = [](int, int frame) {
            const double t = frame / k_rate;
            return 0.5f * static_cast<float>(std::sin(2.0 * M_PI * (300.0 * t + 150.0 * t * t)));
        };
        s_files = new TestSampleFiles({ { "audio/sine440.wav", makeWav(sineWav(440.0, k_rate, 96000)) },
                                        { "audio/chirp.wav", makeWav(chirp) },
                                        { "audio/bursts.wav", makeWav(burstWav()) } });
    }
    static void TearDownTestSuite()
    {
        delete s_files;
        s_files = nullptr;
    }

    static std::unique_ptr<PlayableSample> preparedVoice(std::optional<int> bpm = std::nullopt,
                                                         std::optional<Key> key = std::nullopt,
                                                         std::optional<bool> percussive = std::nullopt,
                                                         const std::string& entry = "audio/sine440.wav")
    {
        auto voice = std::make_unique<PlayableSample>(s_files->makeSample(entry, bpm, key, percussive));
        EXPECT_TRUE(voice->prepare(SampleRenderContext::constructForPreview(2, k_rate)));
        return voice;
    }

    static std::unique_ptr<PlayableSample> preparedBurstVoice(std::optional<int> bpm)
    {
        return preparedVoice(bpm, std::nullopt, std::nullopt, "audio/bursts.wav");
    }

    // A voice of the entry that does not loop, and its renderer reset with the floor and line of
    // a typical key (the default ones make a ring too large to fill in a short test).
    struct TypicalKey
    {
        std::unique_ptr<PlayableSample> voice;
        std::unique_ptr<SampleRenderer> renderer;
    };
    static TypicalKey typicalKey(TestSampleFiles& files, const std::string& entry)
    {
        TypicalKey key;
        key.voice = std::make_unique<PlayableSample>(files.makeSample(entry));
        EXPECT_TRUE(key.voice->prepare(SampleRenderContext::constructForPreview(2, k_rate)));
        key.voice->getTemporaryProperties().IsLooping = false;
        key.renderer = std::make_unique<SampleRenderer>(*key.voice);
        key.renderer->prepare(playbackContext(k_rate), 0.15f, 0.25f);
        key.renderer->reset();
        return key;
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

// The slowest, lowest note a voice can ask for, at the highest rate: the engine hands back far
// more per call than at 48 kHz, and the voice's buffers must hold it.
TEST_F(SampleRendererTest, TheSlowestLowestNoteAtTheHighestRateFitsTheBuffers)
{
    constexpr double rate = 384000.0;
    auto voice = std::make_unique<PlayableSample>(s_files->makeSample("audio/sine440.wav", 300, Key("FSharp", "major")));
    ASSERT_TRUE(voice->prepare(SampleRenderContext::constructForPreview(2, rate)));
    auto& properties = voice->getTemporaryProperties();
    properties.Pitch = -48.0f;
    properties.Speed = 2.0f;
    properties.IsLooping = true;
    ModifierState modifiers;
    modifiers.enable(ModifierKind::OctaveDown);
    modifiers.enable(ModifierKind::HalfTime);
    const auto context = playbackContext(rate, 20.0, NoteName::C);
    voice->start(context, modifiers, 1);
    const auto out = renderVoice(*voice, context, static_cast<int>(rate), modifiers, 4096);
    for (float sample : out[0])
        ASSERT_TRUE(std::isfinite(sample));
    EXPECT_GT(rmsOf(out[0], static_cast<int>(rate) / 2, static_cast<int>(rate)), 0.01f);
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

// A note whose envelope factor the engine refuses keeps the one accepted before, also across
// the engine swap of a new note, which starts the engine from a neutral envelope.
TEST_F(SampleRendererTest, RefusedEnvelopeFactorKeepsTheLastAcceptedOne)
{
    const auto secondNote = [](float formant) {
        auto voice = preparedVoice();
        const auto context = playbackContext(k_rate);
        voice->getTemporaryProperties().Formant = -12.0f;
        voice->start(context, {}, 1);
        renderVoice(*voice, context, 4800);
        voice->getTemporaryProperties().Formant = formant;
        voice->start(context, {}, 1);
        return renderVoice(*voice, context, 9600)[0];
    };
    const auto kept = secondNote(-12.0f);
    const auto neutral = secondNote(0.0f);
    const auto refused = secondNote(std::numeric_limits<float>::quiet_NaN());

    // The envelope is audible here, so the comparison below can tell the two apart.
    ASSERT_GT(std::abs(rmsOf(kept, 4800, 9600) - rmsOf(neutral, 4800, 9600)), 0.05f * rmsOf(neutral, 4800, 9600));
    for (size_t i = 0; i < refused.size(); ++i)
        ASSERT_NEAR(refused[i], kept[i], 1e-6f) << "frame " << i;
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

//==============================================================================
// Play heads, fades and engines, heard at the output. The engine passes unity factors through
// with a fixed latency, so the renderer's own gain stages show in the output level.

constexpr int k_block = 480;
constexpr int k_millisecond = 48;

// Plays a voice in 10 ms blocks; before each block, `change` may press modifiers or move the region.
std::vector<float> playBlocks(PlayableSample& voice, int numBlocks,
                              const std::function<void(int block, ModifierState&, PlayableSample&)>& change = {})
{
    const auto context = playbackContext(k_rate);
    ModifierState modifiers;
    std::vector<float> out;
    for (int block = 0; block < numBlocks; ++block)
    {
        if (change)
            change(block, modifiers, voice);
        const auto rendered = renderVoice(voice, context, k_block, modifiers, k_block)[0];
        out.insert(out.end(), rendered.begin(), rendered.end());
    }
    return out;
}

// RMS level of every 1 ms of the signal.
std::vector<float> levelPerMillisecond(const std::vector<float>& samples)
{
    std::vector<float> levels;
    for (size_t start = 0; start + k_millisecond <= samples.size(); start += k_millisecond)
        levels.push_back(rmsOf(samples, static_cast<int>(start), static_cast<int>(start) + k_millisecond));
    return levels;
}

// Frequency of the chirp around an output block, over five blocks.
double frequencyAtBlock(const std::vector<float>& samples, int block)
{
    return measureFrequency(samples.data() + block * k_block, 5 * k_block, k_rate);
}

// While a time or direction modifier is held, the sample is read at its speed and direction; on
// release, playback goes on from where it would have been without the modifier.
TEST_F(SampleRendererTest, ModifierPlayHeadsReadTheirWayAndReturnWhereTheySkipped)
{
    struct Case
    {
        const char* label;
        ModifierKind kind;
        double readingSpeed; // sample seconds per second while held; negative backwards
    };
    const Case cases[] = {
        { "half time", ModifierKind::HalfTime, 0.5 },
        { "double time", ModifierKind::DoubleTime, 2.0 },
        { "reverse", ModifierKind::Reverse, -1.0 },
    };
    // Held from block 60 to block 100, reading 0.6 s into the chirp; the output trails the input
    // by about ten blocks.
    auto unmodified = preparedVoice({}, {}, {}, "audio/chirp.wav");
    unmodified->start(playbackContext(k_rate), {}, 1);
    const auto normal = playBlocks(*unmodified, 140);
    const double normalRise = frequencyAtBlock(normal, 100) - frequencyAtBlock(normal, 75);
    ASSERT_NEAR(normalRise, 75.0, 5.0) << "300 Hz per second over a quarter of a second";
    for (const auto& c : cases)
    {
        auto voice = preparedVoice({}, {}, {}, "audio/chirp.wav");
        voice->start(playbackContext(k_rate), {}, 1);
        const auto out = playBlocks(*voice, 140, [&c](int block, ModifierState& modifiers, PlayableSample&) {
            if (block == 60)
                modifiers.enable(c.kind);
            if (block == 100)
                modifiers.disable(c.kind);
        });
        const double rise = frequencyAtBlock(out, 100) - frequencyAtBlock(out, 75);
        EXPECT_NEAR(rise / normalRise, c.readingSpeed, 0.1) << c.label;
        EXPECT_NEAR(frequencyAtBlock(out, 125), frequencyAtBlock(normal, 125), 3.0) << c.label << ": after the release";
    }
}

// Every play-head switch, pressed or released, dips the sound to silence for 10 ms over the
// jump; nothing else in the performance dips. Reverse keeps the engine at unity factors, so the
// dip reaches the output as the renderer made it.
TEST_F(SampleRendererTest, PlayHeadSwitchesDipForTenMilliseconds)
{
    auto voice = preparedVoice();
    voice->start(playbackContext(k_rate), {}, 1);
    const auto levels = levelPerMillisecond(playBlocks(*voice, 150, [](int block, ModifierState& modifiers, PlayableSample&) {
        if (block == 50)
            modifiers.enable(ModifierKind::Reverse);
        if (block == 100)
            modifiers.disable(ModifierKind::Reverse);
    }));
    const float steady = rmsOf(levels, 200, 400); // the RMS of the 1 ms levels: about the sine's
    std::vector<int> dipLengths;
    float deepest = steady;
    int length = 0;
    for (size_t i = 100; i < levels.size(); ++i)
    {
        if (levels[i] < 0.5f * steady)
        {
            ++length;
            deepest = std::min(deepest, levels[i]);
        }
        else if (length > 0)
        {
            dipLengths.push_back(length);
            length = 0;
        }
    }
    ASSERT_EQ(dipLengths.size(), 2u) << "one dip at the press, one at the release; " << ::testing::PrintToString(dipLengths);
    for (int dip : dipLengths)
        EXPECT_TRUE(dip >= 5 && dip <= 9) << dip << " ms below half the level";
    EXPECT_LT(deepest, 0.05f * steady);
}

// The dip of a play-head switch must be silent where the jump leaves the delay line, and as long
// after it as before it, at any stretch: the line holds 5 ms divided by the stretch. Heard at the
// output only at unity factors (above); through a stretching engine the dip is smeared over the
// engine's window, so this looks at the stage in front of the engine. The play head reads +1
// until Reverse is pressed and -1 after it.
TEST_F(SampleRendererTest, TheModifierDipIsSilentWhereTheJumpLeavesTheDelayLine)
{
    struct Case
    {
        double rate;
        float stretch;
    };
    const Case cases[] = { { k_rate, 0.25f }, { k_rate, 0.5f }, { k_rate, 1.0f }, { k_rate, 2.0f }, { 44100.0, 1.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "stretch " << c.stretch << " at " << c.rate << " Hz");
        auto voice = preparedVoice();
        Verod::Core::Sample::SampleRenderer renderer(*voice);
        renderer.prepare(SampleRenderContext::constructForPreview(2, c.rate));
        Verod::Core::Sample::SampleRendererDipProbe probe(renderer);
        probe.startNote(c.stretch);

        std::vector<float> out;
        juce::AudioBuffer<float> block(2, 64);
        const auto play = [&](float value, int frames) {
            for (int done = 0; done < frames; done += block.getNumSamples())
            {
                for (int channel = 0; channel < 2; ++channel)
                    juce::FloatVectorOperations::fill(block.getWritePointer(channel), value, block.getNumSamples());
                probe.shape(block);
                out.insert(out.end(), block.getReadPointer(0), block.getReadPointer(0) + block.getNumSamples());
            }
        };
        play(1.0f, 4096);
        const int press = static_cast<int>(out.size());
        ASSERT_EQ(out.back(), 1.0f) << "the line is full of what was read before the switch";
        probe.pressReverse();
        play(-1.0f, 4096);

        // The first frame read after the switch, even where the dip has brought it to -0.
        int jump = press;
        while (!std::signbit(out[static_cast<size_t>(jump)]))
            ++jump;
        int dipEnd = jump;
        while (std::abs(out[static_cast<size_t>(dipEnd)]) < 1.0f)
            ++dipEnd;
        const double expectedDelay = 0.005 * c.rate / static_cast<double>(c.stretch);
        EXPECT_NEAR(jump - press, expectedDelay, 1.0) << "the jump leaves the line 5 ms of output later";
        EXPECT_LT(std::abs(out[static_cast<size_t>(jump)]), 1.0e-4f) << "the first frame after the jump";
        EXPECT_LT(std::abs(out[static_cast<size_t>(jump - 1)]), 1.0e-4f) << "the last frame before the jump";
        EXPECT_NEAR(dipEnd - jump, jump - press, 1) << "the dip as long after the jump as before it";
    }
}

// A note started with HalfTime held reads through the line sized for its stretch from its first
// frame: the dip of the switch, as long as that line, fades the onset in where the same note at
// Speed = Half starts, and the note rises to that one's level without a notch. Both notes
// stretch by 2, so their engines are alike and only the dip tells them apart.
TEST_F(SampleRendererTest, HalfTimeHeldAsTheNoteStartsFadesTheOnsetInOnTime)
{
    const auto play = [](bool halfTime) {
        auto voice = preparedVoice();
        ModifierState modifiers;
        if (halfTime)
            modifiers.enable(ModifierKind::HalfTime);
        else
            voice->getTemporaryProperties().Speed = 2.0f;
        const auto context = playbackContext(k_rate);
        voice->start(context, modifiers, 1);
        return renderVoice(*voice, context, 9600, modifiers, k_block)[0];
    };
    // The sine's peak over the period ending at each frame: its level, whatever the phase.
    const auto envelope = [](const std::vector<float>& samples) {
        constexpr size_t period = 110;
        std::vector<float> level(samples.size(), 0.0f);
        for (size_t i = 0; i < samples.size(); ++i)
            for (size_t j = i >= period ? i - period : 0; j <= i; ++j)
                level[i] = std::max(level[i], std::abs(samples[j]));
        return level;
    };
    const auto firstAtOrAbove = [](const std::vector<float>& level, float threshold) {
        size_t i = 0;
        while (i < level.size() && level[i] < threshold)
            ++i;
        return static_cast<int>(i);
    };
    const auto speedHalf = envelope(play(false));
    const auto held = envelope(play(true));
    const float steady = speedHalf.back();
    ASSERT_GT(steady, 0.3f);
    ASSERT_NEAR(held.back(), steady, 0.02f * steady);

    const int onset = firstAtOrAbove(speedHalf, 0.01f * steady);
    const int heldOnset = firstAtOrAbove(held, 0.01f * steady);
    const int full = firstAtOrAbove(speedHalf, 0.9f * steady);
    const int heldFull = firstAtOrAbove(held, 0.9f * steady);
    EXPECT_NEAR(heldOnset, onset, k_millisecond) << "the onset starts where the Speed = Half one does";
    EXPECT_LE(heldFull, full + 2 * k_millisecond) << "and is in full soon after it";
    const auto justAfter = static_cast<size_t>(onset + k_millisecond);
    EXPECT_GT(held[justAfter], 0.0f);
    EXPECT_LT(held[justAfter], 0.9f * speedHalf[justAfter]) << "it fades in";
    // The engine's own level moves a little after the onset, alike in both: the held note rises
    // to the level of the one at Speed = Half and then follows it, without a notch.
    float highest = 0.0f;
    for (size_t i = static_cast<size_t>(heldOnset); i < held.size(); ++i)
    {
        highest = std::max(highest, held[i]);
        const float floor = i < static_cast<size_t>(heldFull) ? 0.9f * highest : 0.9f * speedHalf[i];
        ASSERT_GE(held[i], floor) << "no notch at frame " << i;
    }
}

// While the region keeps moving the sound is held down; once it stays put the sound returns
// over 50 ms. A note that ends runs out over its last 5 ms, then stays silent.
TEST_F(SampleRendererTest, RegionChangesAndTheRunOutFade)
{
    {
        auto voice = preparedVoice();
        voice->start(playbackContext(k_rate), {}, 1);
        const auto levels = levelPerMillisecond(playBlocks(*voice, 200, [](int block, ModifierState&, PlayableSample& v) {
            if (block >= 50 && block < 70)
                v.getTemporaryProperties().End = 0.9f - 0.005f * static_cast<float>(block - 50);
        }));
        const float steady = rmsOf(levels, 200, 400);
        const auto firstBelow = [&](float share, size_t from) {
            size_t i = from;
            while (i < levels.size() && levels[i] >= share * steady)
                ++i;
            return i;
        };
        const auto firstAbove = [&](float share, size_t from) {
            size_t i = from;
            while (i < levels.size() && levels[i] <= share * steady)
                ++i;
            return i;
        };
        const size_t silentFrom = firstBelow(0.01f, 500);
        ASSERT_LT(silentFrom, levels.size());
        const size_t back10 = firstAbove(0.1f, silentFrom);
        const size_t back90 = firstAbove(0.9f, silentFrom);
        EXPECT_GE(back10 - silentFrom, 150u) << "silent while the region moves over 200 ms";
        EXPECT_TRUE(back90 - back10 >= 30 && back90 - back10 <= 50) << back90 - back10 << " ms to come back";
    }
    {
        auto voice = preparedVoice();
        voice->getTemporaryProperties().IsLooping = false;
        voice->start(playbackContext(k_rate), {}, 1);
        const auto out = playBlocks(*voice, 250);
        int fadeEnd = static_cast<int>(out.size());
        while (fadeEnd > 0 && std::abs(out[static_cast<size_t>(fadeEnd - 1)]) < 1e-4f)
            --fadeEnd;
        const float steady = rmsOf(out, 48000, 72000);
        // The last 5 ms fall linearly: each millisecond quieter than the one before.
        float previous = steady * 1.1f;
        for (int ms = 5; ms >= 1; --ms)
        {
            const float level = rmsOf(out, fadeEnd - ms * k_millisecond, fadeEnd - (ms - 1) * k_millisecond);
            EXPECT_LT(level, previous) << ms << " ms before the end";
            EXPECT_NEAR(level / steady, (static_cast<float>(ms) - 0.5f) / 5.0f, 0.15f) << ms << " ms before the end";
            previous = level;
        }
        EXPECT_FALSE(voice->getState().IsPlaying);
    }
}

// A note start swaps the engine that played for one the shared pool has reset, or resets it in
// place when the pool has none ready: either way every note sounds exactly as the first did, so
// which one a start found never changes a bit.
TEST_F(SampleRendererTest, EveryNoteStartsOnAFreshlyResetEngine)
{
    for (const bool poolHeld : { false, true })
    {
        SCOPED_TRACE(poolHeld ? "the pool's engines all taken" : "engines from the pool");
        auto voice = preparedVoice({}, {}, {}, "audio/chirp.wav");
        // The test joins the voices' pool and holds every engine it has, so starts reset in place.
        auto pool = Verod::Core::Sample::StandbyEnginePool::join(2, k_rate, Verod::Core::Sample::SampleRenderer::k_minCombinedFactor);
        ASSERT_NE(pool, nullptr);
        std::vector<CVorarorarProV3DirectIf*> held;
        for (int attempt = 0; poolHeld && static_cast<int>(held.size()) < pool->numEngines() && attempt < 5000;
             ++attempt)
        {
            if (auto* engine = pool->take())
                held.push_back(engine);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(static_cast<int>(held.size()), poolHeld ? pool->numEngines() : 0);

        std::vector<std::vector<float>> notes;
        for (int note = 0; note < 3; ++note)
        {
            voice->start(playbackContext(k_rate), {}, 1);
            notes.push_back(playBlocks(*voice, 30));
            // Let it end, so no tail of this note sounds under the next one.
            voice->stop(false);
            playBlocks(*voice, 5);
            ASSERT_FALSE(voice->getState().IsPlaying);
        }
        for (size_t note = 1; note < notes.size(); ++note)
            for (size_t i = 0; i < notes[0].size(); ++i)
                ASSERT_NEAR(notes[note][i], notes[0][i], 1e-6f) << "note " << note << ", frame " << i;
        for (auto* engine : held)
            pool->giveBack(engine);
        pool->leave();
    }
}

// A cycle's engine steps are spread over the blocks that play before its collect, in proportion
// to the frames each block plays: no block, the collecting one included, runs more than its share
// and a step of rounding, whatever the block length, stretch or pitch.
TEST_F(SampleRendererTest, ACyclesStepsAreSpreadOverTheBlocksBeforeItsCollect)
{
    struct Case
    {
        const char* label;
        int blockSize;
        int bpm;
        NoteName root;
    };
    const Case cases[] = {
        { "128 frames, unstretched", 128, 120, NoteName::C },
        { "64 frames, stretched and shifted up", 64, 100, NoteName::D },
        { "37 frames, compressed and shifted down", 37, 150, NoteName::A },
        { "256 frames, stretched", 256, 100, NoteName::C },
        { "512 frames, unstretched", 512, 120, NoteName::C },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        auto voice = preparedVoice(c.bpm, Key("C", "major"));
        const auto context = playbackContext(k_rate, 120.0, c.root);
        SampleRenderer renderer(*voice);
        renderer.prepare(context);
        renderer.reset();
        const SampleRendererCycleProbe probe(renderer);
        juce::AudioBuffer<float> block(2, c.blockSize);
        int collects = 0;
        int mostInOneBlock = 0;
        for (int frame = 0; frame < 72000; frame += c.blockSize)
        {
            const int leftBefore = probe.stepsLeft();
            const int cycleSteps = probe.cycleSteps();
            const int cycleFrames = probe.cycleFrames();
            ASSERT_GT(renderer.render(block, c.blockSize, context, {}), 0) << "frame " << frame;
            renderer.notifyEndOfBuffer();
            // A new cycle announced in this block: the old one was collected here, after the steps
            // still left for it ran.
            const bool collected = probe.cycleElapsed() == 0 && cycleSteps > 0;
            const int ran = collected ? leftBefore : leftBefore - probe.stepsLeft();
            if (cycleSteps == 0 || cycleFrames == 0)
                continue;
            // The first cycles of a note are paced on a partly filled ring.
            if (frame < 9600)
                continue;
            // Its share of the cycle's steps; a cycle whose collect is due in the next block has
            // all of them there.
            const int share = (cycleSteps * c.blockSize + cycleFrames - 1) / cycleFrames;
            collects += collected ? 1 : 0;
            EXPECT_LE(ran, share + 1) << "frame " << frame << (collected ? ", collecting: " : ": ") << ran << " of "
                                      << cycleSteps << " steps over " << cycleFrames << " frames";
            mostInOneBlock = std::max(mostInOneBlock, ran);
        }
        EXPECT_GT(collects, 5);
        EXPECT_GT(mostInOneBlock, 0);
    }
}

// A note whose primed start runs out in the block after it feeds its first cycle in the priming
// block, and the two blocks share that cycle's steps evenly instead of the second running all of
// them (150 to 330 steps here; a step takes 10 to 25 us): also when the note starts late in its
// block, which would otherwise leave most of them to the next block, and when a later event
// splits the note's block (the sampler tells the renderer how many frames are left of it; the
// next block is taken to be as long as the host's last). A primed start shorter than its own
// block has to run the whole cycle there.
TEST_F(SampleRendererTest, ANotesFirstCycleIsSharedEvenlyByTheBlocksAroundAShortPrimedStart)
{
    struct Case
    {
        const char* label;
        int blockSize;
        float speed;
        int startsAt = 0;
        // A later event in the note's block, in frames from the block's start; 0 for none.
        int splitAt = 0;
    };
    const Case cases[] = {
        { "128 frames, speed 0.3", 128, 0.3f },
        { "128 frames, speed 0.45", 128, 0.45f },
        { "64 frames, speed 0.2", 64, 0.2f },
        { "256 frames, speed 0.7", 256, 0.7f },
        { "128 frames, speed 0.35, the note at frame 40", 128, 0.35f, 40 },
        { "128 frames, speed 0.3, the note at frame 100", 128, 0.3f, 100 },
        { "64 frames, speed 0.2, the note at frame 10", 64, 0.2f, 10 },
        { "128 frames, speed 0.3, an event at frame 8", 128, 0.3f, 0, 8 },
        { "128 frames, speed 0.45, the note at 20, an event at 100", 128, 0.45f, 20, 100 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        auto voice = preparedVoice();
        voice->getTemporaryProperties().Speed = c.speed;
        const auto context = playbackContext(k_rate);
        SampleRenderer renderer(*voice);
        renderer.prepare(context);
        // The block before the note's.
        renderer.notifyEndOfBuffer(c.blockSize);
        const int firstFrames = c.blockSize - c.startsAt;
        renderer.reset(firstFrames);
        const SampleRendererCycleProbe probe(renderer);
        juce::AudioBuffer<float> block(2, c.blockSize);

        if (c.splitAt > 0)
        {
            const int beforeEvent = c.splitAt - c.startsAt;
            ASSERT_EQ(renderer.render(block, beforeEvent, context, {}), beforeEvent);
            ASSERT_EQ(renderer.render(block, c.blockSize - c.splitAt, context, {}), c.blockSize - c.splitAt);
        }
        else
        {
            ASSERT_EQ(renderer.render(block, firstFrames, context, {}), firstFrames);
        }
        renderer.notifyEndOfBuffer(c.blockSize);
        const int primedLeft = probe.framesAhead();
        ASSERT_LT(primedLeft, c.blockSize) << "the primed start runs out in the next block";
        const int firstCycle = probe.cycleSteps();
        ASSERT_GT(firstCycle, 20) << "the first cycle is fed in the priming block";
        const int ranFirst = firstCycle - probe.stepsLeft();

        const int ranSecond = probe.stepsLeft();
        ASSERT_EQ(renderer.render(block, c.blockSize, context, {}), c.blockSize);
        renderer.notifyEndOfBuffer(c.blockSize);
        ASSERT_EQ(probe.cycleElapsed(), 0) << "the first cycle was collected in the next block";
        // Half each, and a step of rounding.
        const int half = (firstCycle + 1) / 2;
        EXPECT_LE(ranFirst, half + 1) << ranFirst << " and " << ranSecond << " of " << firstCycle << " steps";
        EXPECT_LE(ranSecond, half + 1) << ranFirst << " and " << ranSecond << " of " << firstCycle << " steps";

        // The sampler claims its costliest renders first: the next start on this renderer is
        // expected to cost what this one ran, not the priming alone.
        if (c.splitAt == 0)
        {
            renderer.reset();
            EXPECT_EQ(renderer.expectedSteps(c.blockSize), SampleRenderer::k_primingSteps + ranFirst);
        }
    }
}

// With the steps run ahead between blocks (the sampler does it on its workers), a block's own
// renders run none of the steps due in it, a note's first cycle among them, as long as the next
// block is as long as the last and shorter than a cycle, and the note still has input (once it
// has not, the engine is flushed before the steps); and the voice sounds bit for bit as when
// each block runs its own.
TEST_F(SampleRendererTest, StepsRunAheadLeaveTheBlocksNoneAndChangeNoBit)
{
    struct Case
    {
        const char* label;
        int blockSize;
        float speed;
        float start = 0.0f;
    };
    const Case cases[] = {
        { "128 frames", 128, 1.0f },
        { "128 frames, speed 0.3", 128, 0.3f },
        { "64 frames, speed 0.45", 64, 0.45f },
        { "37 frames, speed 2", 37, 2.0f },
        { "256 frames, speed 0.7", 256, 0.7f },
        { "128 frames, speed 0.6, the last fifth once", 128, 0.6f, 0.8f },
        { "64 frames, the last fifth once", 64, 1.0f, 0.8f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        std::vector<float> played[2];
        int stepsInBlocks = 0;
        int stepsAhead = 0;
        for (const bool ahead : { false, true })
        {
            auto voice = preparedVoice();
            auto& properties = voice->getTemporaryProperties();
            properties.Speed = c.speed;
            properties.Start = c.start;
            properties.IsLooping = c.start == 0.0f;
            const auto context = playbackContext(k_rate);
            SampleRenderer renderer(*voice);
            renderer.prepare(context);
            renderer.notifyEndOfBuffer(c.blockSize, ahead);
            const SampleRendererCycleProbe probe(renderer);
            juce::AudioBuffer<float> block(2, c.blockSize);
            for (int note = 0; note < 2; ++note)
            {
                renderer.reset(c.blockSize);
                for (int frame = 0; frame < 36000; frame += c.blockSize)
                {
                    const auto before = probe.stepsRun();
                    const bool inputDone = probe.inputDone();
                    const int rendered = renderer.render(block, c.blockSize, context, {});
                    if (ahead && !inputDone)
                        stepsInBlocks += static_cast<int>(probe.stepsRun() - before);
                    for (int channel = 0; channel < 2; ++channel)
                        for (int i = 0; i < c.blockSize; ++i)
                            played[ahead ? 1 : 0].push_back(i < rendered ? block.getSample(channel, i) : 7.0f);
                    renderer.notifyEndOfBuffer(c.blockSize, ahead);
                    if (!ahead)
                        continue;
                    const auto beforeAhead = probe.stepsRun();
                    const int due = renderer.stepsAhead();
                    renderer.runAhead();
                    ASSERT_EQ(static_cast<int>(probe.stepsRun() - beforeAhead), due);
                    stepsAhead += due;
                }
            }
        }
        ASSERT_EQ(played[0].size(), played[1].size());
        size_t differing = 0;
        for (size_t i = 0; i < played[0].size(); ++i)
            differing += std::memcmp(&played[0][i], &played[1][i], sizeof(float)) != 0 ? 1 : 0;
        EXPECT_EQ(differing, 0u) << "of " << played[0].size() << " samples";
        EXPECT_GT(stepsAhead, 100);
        EXPECT_EQ(stepsInBlocks, 0) << "against " << stepsAhead << " run ahead";
    }
}

// Percussive onsets keep their place on the host's grid whatever the stretch: every burst lands
// where it lands unstretched (the voice's constant latency) within 3 ms, rises within 3 ms and
// leaks no more than -30 dB ahead of itself. Tempo ratios, the speed setting and the half- and
// double-time modifiers on top of a tempo ratio all reach the engine as one stretch.
TEST_F(SampleRendererTest, OnsetsStayOnTheGridAtEveryStretch)
{
    struct Case
    {
        const char* label;
        double stretch;
        std::optional<int> bpm = std::nullopt;
        float speed = 1.0f;
        std::optional<ModifierKind> modifier = std::nullopt;
    };
    const Case cases[] = {
        { "unstretched", 1.0 },
        { "quarter", 0.25, std::nullopt, 0.25f },
        { "half", 0.5, std::nullopt, 0.5f },
        { "double time on 150 BPM", 0.625, 150, 1.0f, ModifierKind::DoubleTime },
        { "100 BPM in 120", 100.0 / 120.0, 100 },
        { "0.9", 0.9, std::nullopt, 0.9f },
        { "1.2", 1.2, std::nullopt, 1.2f },
        { "1.5", 1.5, std::nullopt, 1.5f },
        { "half time on 100 BPM", 2.0 * 100.0 / 120.0, 100, 1.0f, ModifierKind::HalfTime },
        { "half time", 2.0, std::nullopt, 1.0f, ModifierKind::HalfTime },
        { "240 BPM in 120", 2.0, 240 },
        { "3", 3.0, std::nullopt, 3.0f },
        { "half time on speed 2", 4.0, std::nullopt, 2.0f, ModifierKind::HalfTime },
    };
    const double referencePower = static_cast<double>(k_burstAmplitude * k_burstAmplitude) / 3.0;
    const int bursts = (k_burstFrames - k_firstBurst) / k_burstSpacing;
    double unstretchedLateness = 0.0;
    for (const auto& c : cases)
    {
        auto voice = preparedBurstVoice(c.bpm);
        auto& properties = voice->getTemporaryProperties();
        properties.IsLooping = false;
        properties.Release = 0.0f;
        properties.Speed = c.speed;
        ModifierState modifiers;
        if (c.modifier)
            modifiers.enable(*c.modifier);
        const auto context = playbackContext(k_rate, 120.0);
        voice->start(context, modifiers, 1);
        const auto out = renderVoice(*voice, context, static_cast<int>(k_burstFrames * c.stretch) + 12000, modifiers);
        const int body = static_cast<int>(std::min(0.02, 0.15 * c.stretch) * k_rate);
        std::vector<double> lateness;
        double worstRise = 0.0;
        double worstEcho = -200.0;
        for (int k = 0; k < bursts; ++k)
        {
            const double expected = (k_firstBurst + k * k_burstSpacing) * c.stretch;
            const auto onset = SignalMeasure::measureOnset(out[0], k_rate, expected, static_cast<int>(0.05 * k_rate),
                                                           static_cast<int>(0.1 * k_rate), referencePower, body);
            ASSERT_TRUE(onset.found) << c.label << ", burst " << k;
            lateness.push_back((onset.position - expected) * 1000.0 / k_rate);
            worstRise = std::max(worstRise, onset.riseFrames * 1000.0 / k_rate);
            worstEcho = std::max(worstEcho, onset.preEchoDb);
        }
        auto sorted = lateness;
        std::sort(sorted.begin(), sorted.end());
        const double median = sorted[sorted.size() / 2];
        if (c.stretch == 1.0 && !c.modifier)
            unstretchedLateness = median;
        double worstOffset = 0.0;
        for (double late : lateness)
            worstOffset = std::max(worstOffset, std::fabs(late - unstretchedLateness));
        std::printf("%-26s x%.4f: lateness median %6.2f ms, first %6.2f ms, worst off grid %6.2f ms, rise %5.2f ms, "
                    "pre-echo %6.1f dB\n",
                    c.label, c.stretch, median, lateness.front(), worstOffset, worstRise, worstEcho);
        EXPECT_LT(worstOffset, 3.0) << c.label;
        EXPECT_LT(worstRise, 3.0) << c.label;
        EXPECT_LE(worstEcho, -30.0) << c.label;
    }
}
// A voice's delay line is built for the shortest stretch its key reaches (Double Time and Speed
// Double on top of the tempo's warp), rounded down onto a step. A note at that stretch, with the
// tempo just above a step so its line needs every frame of the step's, plays bit for bit as
// through the longest line, at the longest block the render answers, at blocks longer than that
// and at the shortest.
TEST_F(SampleRendererTest, TheDelayLineHoldsTheShortestStretchTheKeyReaches)
{
    struct Case
    {
        const char* label;
        int sampleBpm;
        double targetBpm;
        int block;
        float expectedStep;
    };
    const Case cases[] = {
        { "a hair above a quarter, longest blocks", 120, 120.0 / 1.0003, SampleRenderer::k_maxRenderFrames, 0.25f },
        { "a hair above a quarter, blocks longer than a render", 120, 120.0 / 1.0003, 10000, 0.25f },
        { "a hair above 1/16, shortest blocks", 30, 30.0 / (0.25 * 1.00012), 16, 1.0f / 16.0f },
        { "a tenth below a quarter", 120, 120.0 / 0.9, 512, 1.0f / 16.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        const auto context = playbackContext(k_rate, c.targetBpm);
        ModifierState modifiers;
        modifiers.enable(ModifierKind::DoubleTime);
        const auto play = [&](std::optional<float> shortestStretch)
        {
            auto voice = std::make_unique<PlayableSample>(s_files->makeSample("audio/bursts.wav", c.sampleBpm));
            auto& properties = voice->getTemporaryProperties();
            properties.IsLooping = false;
            properties.Release = 0.0f;
            properties.Speed = 0.5f;
            const auto preview = SampleRenderContext::constructForPreview(2, k_rate);
            if (shortestStretch.has_value())
            {
                EXPECT_TRUE(voice->prepare(preview, SampleRenderer::k_minCombinedFactor, *shortestStretch));
            }
            else
            {
                EXPECT_TRUE(voice->prepare(preview));
            }
            voice->start(context, modifiers, 1);
            return renderVoice(*voice, context, k_burstFrames / 4 + 24000, modifiers, c.block);
        };
        auto sample = s_files->makeSample("audio/bursts.wav", c.sampleBpm);
        TemporaryProperties settings;
        settings.Speed = 0.5f;
        const float step = EngineCapacity::stretchStepFor(sample->getProperties(), settings, c.targetBpm);
        ASSERT_FLOAT_EQ(step, c.expectedStep);
        const auto sized = play(step);
        const auto longest = play(std::nullopt);
        ASSERT_GT(rmsOf(longest[0], 0, static_cast<int>(longest[0].size())), 0.01f);
        for (size_t channel = 0; channel < sized.size(); ++channel)
        {
            const auto mismatch = std::mismatch(sized[channel].begin(), sized[channel].end(), longest[channel].begin());
            EXPECT_TRUE(mismatch.first == sized[channel].end())
                << "channel " << channel << " differs from frame " << (mismatch.first - sized[channel].begin());
        }
    }
}

// A modifier's play head that runs out queues the note's run-out (its faded tail and silence)
// for the engine; released at once, the older head resumes behind what is still queued, and
// the next run-out queues behind that. However often that happens, the engine's next request
// always finds room in the ring (a full one would wrap and hand the engine frames of the wrong
// time), and the note plays on.
TEST_F(SampleRendererTest, RunOutsStackedByAModifierNeverOverfillTheInput)
{
    // Ten seconds, so the older head is far from its end all along.
    TestSampleFiles files({ { "audio/long.wav", makeWav(sineWav(440.0, k_rate, 480000)) } });
    auto key = typicalKey(files, "audio/long.wav");
    SampleRenderer& renderer = *key.renderer;
    const auto context = playbackContext(k_rate);
    Verod::Core::Sample::SampleRendererDipProbe probe(renderer);
    const int room = probe.inputCapacity() - 1 - renderer.getMaxFramesNeeded();
    juce::AudioBuffer<float> block(2, 512);
    ModifierState modifiers;
    int runOuts = 0;
    int mostQueued = 0;
    // Double Time pressed, its head taken to the end of the sample, released as it runs out.
    for (int b = 0; b < 600; ++b)
    {
        const int phase = b % 3;
        if (b >= 12 && phase == 0)
            modifiers.enable(ModifierKind::DoubleTime);
        if (b >= 12 && phase == 1)
            probe.bringHeadNearItsEnd(1);
        ASSERT_GT(renderer.render(block, 512, context, modifiers), 0) << "block " << b;
        renderer.notifyEndOfBuffer(512);
        if (b >= 12 && phase == 1)
        {
            runOuts += probe.headEnded() ? 1 : 0;
            modifiers.disable(ModifierKind::DoubleTime);
        }
        mostQueued = std::max(mostQueued, probe.inputQueued());
        ASSERT_LE(probe.inputQueued(), room) << "block " << b << ", after " << runOuts << " run-outs";
        for (int channel = 0; channel < 2; ++channel)
            ASSERT_LE(block.getMagnitude(channel, 0, 512), 1.0f) << "block " << b;
    }
    EXPECT_GE(runOuts, 190);
    EXPECT_GT(mostQueued, room / 2) << "the run-outs stacked up";
    // Left alone, the older head plays on behind what is queued.
    float loudest = 0.0f;
    for (int b = 0; b < 200; ++b)
    {
        ASSERT_GT(renderer.render(block, 512, context, {}), 0);
        renderer.notifyEndOfBuffer(512);
        loudest = std::max(loudest, block.getMagnitude(0, 0, 512));
    }
    EXPECT_GT(loudest, 0.4f);
}

// Double Time pressed and its head taken to the end of the sample: held on, the note plays its
// run-out out. Released while that plays out (the engine already flushing it), the older head
// resumes and plays to its own end, and the note then ends as a single run-out does: in exact
// silence, soon after. A flush begun before the resume must not cut the later end short.
TEST_F(SampleRendererTest, ANoteResumedWhileARunOutPlaysOutEndsInSilence)
{
    struct Case
    {
        int block;
        // Blocks Double Time stays held after its head runs out (0: released before the flush).
        int held;
    };
    const Case cases[] = { { 512, 0 }, { 512, 1 }, { 256, 3 }, { 128, 8 } };
    constexpr int sampleFrames = 96000;
    TestSampleFiles files({ { "audio/two-seconds.wav", makeWav(sineWav(440.0, k_rate, sampleFrames)) } });
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "blocks of " << c.block << ", held " << c.held);
        auto key = typicalKey(files, "audio/two-seconds.wav");
        SampleRenderer& renderer = *key.renderer;
        const auto context = playbackContext(k_rate);
        Verod::Core::Sample::SampleRendererDipProbe probe(renderer);
        // Room for what the renderer reads into it, as a voice's own buffer has.
        juce::AudioBuffer<float> block(2, std::max(c.block, renderer.getMaxFramesNeeded()));
        ModifierState modifiers;
        AudioThreadGuard::clear();
        constexpr int pressAt = 12;
        // The sample, and a quarter of a second for the run-outs to play out.
        const int bound = (sampleFrames + 12000) / c.block;
        float lastPeak = 1.0f;
        int b = 0;
        for (; b < bound; ++b)
        {
            if (b == pressAt)
                modifiers.enable(ModifierKind::DoubleTime);
            if (b == pressAt + 1)
                probe.bringHeadNearItsEnd(1);
            int rendered = 0;
            {
                std::optional<AudioThreadGuard::Scope> audio;
                if (AudioThreadGuard::isAvailable())
                    audio.emplace();
                rendered = renderer.render(block, c.block, context, modifiers);
                renderer.notifyEndOfBuffer(c.block);
            }
            ASSERT_GT(rendered, 0) << "block " << b;
            if (b == pressAt + 1 + c.held)
                modifiers.disable(ModifierKind::DoubleTime);
            lastPeak = block.getMagnitude(0, 0, rendered);
            if (!renderer.isActive())
                break;
        }
        EXPECT_LT(b, bound) << "the note is still playing";
        EXPECT_EQ(lastPeak, 0.0f) << "the note ends at block " << b;
        EXPECT_EQ(AudioThreadGuard::count(), 0u) << AudioThreadGuard::describeAll();
    }
}
} // namespace
