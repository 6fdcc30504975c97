#include "Core/Phrase/Phrase.h"
#include "Core/Phrase/PhraseTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
using Verod::Core::Phrase::Phrase;
using Verod::Core::Phrase::PlaybackDirection;
using Verod::Core::Phrase::ReTriggerRate;
using Verod::Core::Phrase::SyncRate;
using Verod::Test::NoteEvent;
using Verod::Test::noteEvents;

constexpr int A = 60;
constexpr int B = 62;
constexpr int C = 64;
const juce::Identifier k_lfo("lfo_vol");

// Unsynced at 1000 Hz with 10 ms steps: step s begins at sample 10 s - 1 (step 0 at sample 0).
void setUpPhrase(Phrase& phrase, const std::vector<int>& steps, double rateMs = 10.0)
{
    phrase.registerLfoState(k_lfo);
    phrase.initialize(1000.0, 4096);
    phrase.setRateMs(rateMs);
    phrase.setSwingPct(0.0f);
    for (size_t i = 0; i < steps.size(); ++i)
        phrase.setKeyForStep(static_cast<int>(i), steps[i]);
    phrase.setNumStepsUsed(static_cast<int>(steps.size()));
}

// Runs the phrase from its start over numSamples in blocks of blockSize; positions are absolute.
std::vector<NoteEvent> play(Phrase& phrase, int numSamples, int blockSize = 4096, double bpm = 120.0)
{
    std::vector<NoteEvent> events;
    phrase.start();
    for (int position = 0; position < numSamples; position += blockSize)
    {
        const int length = std::min(blockSize, numSamples - position);
        juce::MidiBuffer midi;
        const double ppq = position / 1000.0 * bpm / 60.0;
        phrase.process(bpm, ppq, length, 0, length, midi);
        const auto block = noteEvents(midi, position);
        events.insert(events.end(), block.begin(), block.end());
    }
    return events;
}

// Drops note-offs for notes that are not sounding: a pattern waiting for its restart repeats its
// last note-off in every block, so their number depends on the block size.
std::vector<NoteEvent> audible(const std::vector<NoteEvent>& events)
{
    std::vector<NoteEvent> heard;
    std::vector<int> sounding;
    for (const auto& event : events)
    {
        const auto it = std::find(sounding.begin(), sounding.end(), event.Note);
        if (event.IsOn)
            sounding.push_back(event.Note);
        else if (it != sounding.end())
            sounding.erase(it);
        else
            continue;
        heard.push_back(event);
    }
    return heard;
}

// What each 10-sample step did: the note struck, -1 for a release alone, -2 for nothing.
std::vector<int> stepsHeard(const std::vector<NoteEvent>& events, int numSteps)
{
    std::vector<int> steps(static_cast<size_t>(numSteps), Phrase::k_hold);
    for (const auto& event : events)
    {
        const auto step = static_cast<size_t>((event.Position + 1) / 10);
        if (step >= steps.size())
            continue;
        if (event.IsOn)
            steps[step] = event.Note;
        else if (steps[step] == Phrase::k_hold)
            steps[step] = Phrase::k_rest;
    }
    return steps;
}

TEST(PhraseTest, DirectionsAndPendulumKeepNotesBeforeTheirHolds)
{
    const std::vector<int> pattern { A, -2, -2, B, -1, C };
    struct Case
    {
        const char* label;
        PlaybackDirection direction;
        bool pendulum;
        std::vector<int> expected;
    };
    const Case cases[] = {
        { "forward", PlaybackDirection::Forward, false, { A, -2, -2, B, -1, C } },
        { "backward", PlaybackDirection::Backward, false, { C, -1, B, A, -2, -2 } },
        { "pendulum", PlaybackDirection::Forward, true, { A, -2, -2, B, -1, C, C, -1, B, A, -2, -2 } },
        { "backward pendulum", PlaybackDirection::Backward, true, { C, -1, B, A, -2, -2, A, -2, -2, B, -1, C } },
    };
    for (const auto& c : cases)
    {
        Phrase phrase;
        setUpPhrase(phrase, pattern);
        phrase.setPlaybackDirection(c.direction);
        phrase.setIsPendulum(c.pendulum);
        const auto events = play(phrase, 200);
        EXPECT_EQ(stepsHeard(events, static_cast<int>(c.expected.size())), c.expected) << c.label;
        EXPECT_FALSE(events.back().IsOn) << c.label << ": the last note is released";
        EXPECT_EQ(phrase.getPlayState(), Phrase::PlayState::Idle) << c.label;
    }
}

TEST(PhraseTest, LoopingPendulumRepeatsItsTurningNotes)
{
    Phrase phrase;
        setUpPhrase(phrase, { A, B, C });
    phrase.setIsPendulum(true);
    phrase.setIsLooping(true);
    const auto events = play(phrase, 70);
    EXPECT_EQ(stepsHeard(events, 7), (std::vector<int> { A, B, C, C, B, A, A }));
}

TEST(PhraseTest, QuarterSecondStepsAtCdRate)
{
    Phrase phrase;
    phrase.initialize(44100.0, 512);
    phrase.setSwingPct(0.0f);
    phrase.setRateMs(250.0);
    phrase.setKeyForStep(0, A);
    phrase.setKeyForStep(1, B);
    phrase.setNumStepsUsed(2);
    phrase.setIsLooping(true);
    const auto events = play(phrase, 12000, 512);
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[0], (NoteEvent { 0, true, A, 1 }));
    // Step 1 begins where the step position reaches 1: after 11025 samples, give or take the
    // rounding of the phase carried from block to block.
    EXPECT_NEAR(events[1].Position, 11025, 1);
    EXPECT_EQ(events[2].Position, events[1].Position);
    EXPECT_TRUE(events[2].IsOn);
    EXPECT_EQ(events[2].Note, B);
}

TEST(PhraseTest, EventsAreSampleExactWhateverTheBlockSize)
{
    struct Case
    {
        const char* label;
        bool synced;
        bool looping;
        bool reTrigger;
    };
    const Case cases[] = {
        { "unsynced loop", false, true, false },
        { "synced loop", true, true, false },
        { "synced one-shot restarted every half bar", true, false, true },
    };
    for (const auto& c : cases)
    {
        std::vector<NoteEvent> reference;
        for (int blockSize : { 4096, 1, 7, 64, 333 })
        {
            // Lengths chosen so that no step falls exactly on a sample, where rounding could
            // legitimately differ between block sizes.
            Phrase phrase;
        setUpPhrase(phrase, { A, -2, B, -1, C, A, -2, B }, 7.3123);
            phrase.setIsLooping(c.looping);
            phrase.setSwingPct(37.0f);
            phrase.setIsSynced(c.synced);
            phrase.setSyncRate(SyncRate::ThirtySecond);
            phrase.setIsReTrigger(c.reTrigger);
            phrase.setReTriggerRate(ReTriggerRate::HalfBar);
            const auto events = audible(play(phrase, 3000, blockSize, 117.3));
            if (reference.empty())
                reference = events;
            EXPECT_EQ(events, reference) << c.label << ", blocks of " << blockSize;
        }
        EXPECT_GT(reference.size(), 15u) << c.label;
    }
}

TEST(PhraseTest, SwingMovesTheSecondStepOfEachPair)
{
    struct Case
    {
        float swing;
        double ratio;
    };
    for (const auto& c : { Case { 0.0f, 0.5 }, Case { 100.0f, 0.70711 }, Case { -100.0f, 0.18815 } })
    {
        Phrase phrase;
        setUpPhrase(phrase, { A, B, C, A }, 1000.0);
        phrase.setSwingPct(c.swing);
        const auto events = play(phrase, 4000);
        const auto stepOne = std::find_if(events.begin(), events.end(), [](const auto& e) { return e.Note == B; });
        ASSERT_NE(stepOne, events.end());
        EXPECT_NEAR((stepOne->Position + 1) / 2000.0, c.ratio, 0.001) << "swing " << c.swing;
        const auto stepTwo = std::find_if(events.begin(), events.end(), [](const auto& e) { return e.Note == C; });
        EXPECT_EQ(stepTwo->Position, 1999) << "pairs keep their length";
    }
}

TEST(PhraseTest, SyncedPhraseWaitsForTheHostGrid)
{
    Phrase phrase;
    phrase.initialize(44100.0, 512);
    phrase.setSwingPct(0.0f);
    phrase.setIsSynced(true);
    phrase.setSyncRate(SyncRate::Sixteenth);
    phrase.setKeyForStep(0, A);
    phrase.setNumStepsUsed(1);
    phrase.start();
    juce::MidiBuffer midi;
    // Host at quarter 0.3: the next sixteenth is 0.2 quarters (2205 samples at 120 BPM) away.
    phrase.process(120.0, 0.3, 8192, 0, 8192, midi);
    const auto events = noteEvents(midi);
    ASSERT_FALSE(events.empty());
    EXPECT_NEAR(events[0].Position, 0.8 * 5512.5 - 1.0, 1.0);
}

TEST(PhraseTest, PatternEndReleasesANoteStruckInTheSameBlock)
{
    Phrase phrase;
        setUpPhrase(phrase, { A, B });
    const auto events = play(phrase, 64);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[2], (NoteEvent { 9, true, B, 1 }));
    EXPECT_EQ(events[3], (NoteEvent { 19, false, B, 1 })) << "after the note-on, where the pattern ran out";
}

TEST(PhraseTest, DisabledSampleStepsReleaseAtOnce)
{
    Phrase phrase;
        setUpPhrase(phrase, { A, B });
    phrase.setSampleStepsEnabled(false);
    const auto events = play(phrase, 30);
    EXPECT_EQ(events, (std::vector<NoteEvent> { { 0, true, A, 1 }, { 0, false, A, 1 }, { 9, true, B, 1 },
                                                { 9, false, B, 1 } }));
}

TEST(PhraseTest, ReTriggerRestartsAtEveryBarAndWaitsSilently)
{
    Phrase phrase;
    phrase.registerLfoState(k_lfo);
    phrase.initialize(1000.0, 4000);
    phrase.setSwingPct(0.0f);
    phrase.setIsSynced(true);
    phrase.setSyncRate(SyncRate::Sixteenth); // 125 samples at 120 BPM and 1000 Hz
    phrase.setIsReTrigger(true);
    phrase.setReTriggerRate(ReTriggerRate::OneBar); // 2000 samples
    phrase.setLfoEnabled(k_lfo, true);
    for (int i = 0; i < 4; ++i)
        phrase.setKeyForStep(i, A + i);
    phrase.setNumStepsUsed(4);
    const auto events = play(phrase, 6000, 4000);
    std::vector<int> starts;
    for (const auto& e : events)
        if (e.IsOn && e.Note == A)
            starts.push_back(e.Position);
    EXPECT_EQ(starts, (std::vector<int> { 0, 1999, 3999, 5999 }));
    EXPECT_FALSE(phrase.getLfoValForSampleIndex(k_lfo, 1500).has_value()) << "silent for the rest of the bar";
}

// A stop ends a run that was waiting for its restart: started again mid-bar, the pattern plays
// from its first step at once, whether Retrig stayed on or was switched off while it waited.
TEST(PhraseTest, StopEndsTheWaitForTheRestart)
{
    struct Case
    {
        const char* label;
        bool reTriggerOnRestart;
    };
    for (const Case c : { Case { "Retrig on", true }, Case { "Retrig switched off while waiting", false } })
    {
        Phrase phrase;
        setUpPhrase(phrase, { A, B });
        phrase.setIsReTrigger(true);
        phrase.setReTriggerRate(ReTriggerRate::OneBar); // 2000 samples at 120 BPM
        play(phrase, 100, 100); // runs out at sample 19 and waits for the bar
        phrase.stop();
        juce::MidiBuffer stopBlock;
        phrase.process(120.0, 0.2, 16, 0, 16, stopBlock);
        phrase.setIsReTrigger(c.reTriggerOnRestart);

        // Half a bar in: the next restart boundary is 1000 samples away.
        phrase.start();
        juce::MidiBuffer midi;
        phrase.process(120.0, 2.0, 30, 0, 30, midi);
        EXPECT_EQ(stepsHeard(noteEvents(midi), 2), (std::vector<int> { A, B })) << c.label;
    }
}

TEST(PhraseTest, LfoFollowsItsCurveAndHoldsItsLastValue)
{
    Phrase phrase;
        setUpPhrase(phrase, { A, B, C, A }, 100.0);
    std::array<Phrase::LfoPosInfo, Phrase::k_numLfoNodes> nodes {};
    nodes[0] = { true, 0.0f, 0.0f, 0.5f };
    nodes[1] = { true, 0.25f, 1.0f, 0.5f };
    phrase.setLfoNodeInfo(k_lfo, nodes);
    EXPECT_FALSE(phrase.getLfoValForSampleIndex(k_lfo, 0).has_value()) << "disabled";
    phrase.setLfoEnabled(k_lfo, true);

    phrase.start();
    juce::MidiBuffer midi;
    phrase.process(120.0, 0.0, 200, 0, 4096, midi);
    // Position 0.25 spans the four steps of 100 samples: sample 199 has q = 2, x = 0.125.
    EXPECT_NEAR(*phrase.getLfoValForSampleIndex(k_lfo, 199), 0.5f, 1e-5f);
    EXPECT_FALSE(phrase.getLfoValForSampleIndex(k_lfo, 300).has_value()) << "no value beyond the samples run";

    phrase.process(120.0, 0.0, 4096, 0, 4096, midi); // runs out at step 4
    EXPECT_EQ(phrase.getPlayState(), Phrase::PlayState::Idle);
    EXPECT_NEAR(*phrase.getLfoValForSampleIndex(k_lfo, 0), 1.0f, 1e-5f) << "holds the final value";
}

// The pattern runs out at sample 399. Ending on a call's last sample leaves the rest of the
// buffer without values: the held value is still the curve's final one, never "no value" read
// as a level (the output stage would play it as volume -1, the sound inverted).
TEST(PhraseTest, APhraseThatRunsOutHoldsItsFinalValueWhereverTheCallEnds)
{
    struct Case
    {
        const char* name;
        int firstCall;
        int endingCall;
    };
    const Case cases[] = {
        { "ends mid-call", 200, 4096 },
        { "ends on the call's last sample", 200, 200 },
        { "ends on the last sample of a one-sample call", 399, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Phrase phrase;
        setUpPhrase(phrase, { A, B, C, A }, 100.0);
        std::array<Phrase::LfoPosInfo, Phrase::k_numLfoNodes> nodes {};
        nodes[0] = { true, 0.0f, 0.0f, 0.5f };
        nodes[1] = { true, 0.25f, 0.8f, 0.5f };
        phrase.setLfoNodeInfo(k_lfo, nodes);
        phrase.setLfoEnabled(k_lfo, true);
        phrase.start();
        juce::MidiBuffer midi;
        phrase.process(120.0, 0.0, c.firstCall, 0, c.firstCall, midi);
        ASSERT_NE(phrase.getPlayState(), Phrase::PlayState::Idle);
        phrase.process(120.0, 0.0, c.endingCall, 0, c.endingCall, midi);
        ASSERT_EQ(phrase.getPlayState(), Phrase::PlayState::Idle);
        // Every sample of the blocks after, however long, gets the same value.
        phrase.process(120.0, 0.0, 512, 0, 512, midi);
        for (const int index : { 0, 1, 199, 200, 511 })
            EXPECT_NEAR(phrase.getLfoValForSampleIndex(k_lfo, index).value_or(-1.0f), 0.8f, 1e-5f) << index;
    }
}

// What the instrument sizes the keys' engines by: no value the LFO produces over a whole run is
// below its lowest, and the lowest is reached; a node after the first inactive one never plays.
TEST(PhraseTest, TheLowestLfoValueBoundsEveryValueItProduces)
{
    Phrase phrase;
    setUpPhrase(phrase, { A, B, C, A }, 100.0);
    std::array<Phrase::LfoPosInfo, Phrase::k_numLfoNodes> nodes {};
    nodes[0] = { true, 0.0f, 0.6f, 0.9f };
    nodes[1] = { true, 0.1f, 0.3f, 0.1f };
    nodes[2] = { true, 0.25f, 0.8f, 0.5f };
    nodes[3] = { false, 0.3f, 0.0f, 0.5f };
    nodes[4] = { true, 0.4f, 0.05f, 0.5f };
    phrase.setLfoNodeInfo(k_lfo, nodes);
    EXPECT_FALSE(phrase.getLowestLfoValue(k_lfo).has_value()) << "disabled";
    phrase.setLfoEnabled(k_lfo, true);
    const auto lowest = phrase.getLowestLfoValue(k_lfo);
    ASSERT_TRUE(lowest.has_value());

    phrase.start();
    juce::MidiBuffer midi;
    float produced = 1.0f;
    for (int block = 0; block < 4 && phrase.getPlayState() != Phrase::PlayState::Idle; ++block)
    {
        phrase.process(120.0, 0.0, 100, 0, 4096, midi);
        if (phrase.getPlayState() == Phrase::PlayState::Idle)
            break;
        for (int sample = 0; sample < 100; ++sample)
            if (const auto value = phrase.getLfoValForSampleIndex(k_lfo, sample))
                produced = std::min(produced, *value);
    }
    EXPECT_LE(*lowest, produced);
    EXPECT_NEAR(*lowest, produced, 0.01f);
}

TEST(PhraseTest, CurveShapes)
{
    struct Case
    {
        double curve;
        double t;
        double expected;
    };
    for (const auto& c : { Case { 0.5, 0.3, 0.3 }, Case { 1.0, 0.5, std::pow(0.5, 32.0) },
                           Case { 0.0, 0.5, 1.0 - std::pow(0.5, 32.0) }, Case { 0.75, 0.5, std::pow(0.5, std::pow(2.0, 2.5)) } })
        EXPECT_NEAR(Phrase::calcYNormForCurve(0.2, 0.8, c.t, c.curve), 0.2 + 0.6 * c.expected, 1e-12) << c.curve;
}

TEST(PhraseTest, RandomSettingsNeverEndTheProcess)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int round = 0; round < 200; ++round)
    {
        Phrase phrase;
        setUpPhrase(phrase, { A, -2, B, -1 }, 1.0 + 50.0 * static_cast<double>(unit(random)));
        std::array<Phrase::LfoPosInfo, Phrase::k_numLfoNodes> nodes {};
        for (auto& node : nodes)
            node = { unit(random) < 0.8f, unit(random) < 0.2f ? 0.5f : unit(random), unit(random), unit(random) };
        phrase.setLfoNodeInfo(k_lfo, nodes);
        phrase.setLfoEnabled(k_lfo, true);
        phrase.setNumStepsUsed(static_cast<int>(unit(random) * 16.99f));
        phrase.setIsPendulum(unit(random) < 0.5f);
        phrase.setIsLooping(unit(random) < 0.5f);
        phrase.setIsReTrigger(unit(random) < 0.3f);
        phrase.setIsSynced(unit(random) < 0.5f);
        phrase.setSyncRate(static_cast<SyncRate>(static_cast<int>(unit(random) * 17.0f)));
        phrase.setPlaybackDirection(unit(random) < 0.5f ? PlaybackDirection::Forward : PlaybackDirection::Backward);
        phrase.setSwingPct(unit(random) * 200.0f - 100.0f);
        play(phrase, 3000, 512, 60.0 + 120.0 * static_cast<double>(unit(random)));
        const auto value = phrase.getLfoValForSampleIndex(k_lfo, 100);
        EXPECT_TRUE(!value.has_value() || std::isfinite(*value));
    }
}

TEST(PhraseTest, DisplayPositionFoldsThePendulum)
{
    Phrase phrase;
        setUpPhrase(phrase, { A, B, C, A });
    phrase.setIsPendulum(true);
    phrase.setIsLooping(true);
    phrase.start();
    juce::MidiBuffer midi;
    phrase.process(120.0, 0.0, 60, 0, 60, midi); // q = 6 at the 60th sample
    EXPECT_TRUE(phrase.isRunning());
    EXPECT_NEAR(phrase.getCurrentStep(), 2.0, 1e-9) << "back from the far end: 8 - 6";
}
} // namespace
