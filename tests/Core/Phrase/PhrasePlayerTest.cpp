#include "Core/Phrase/PhrasePlayer.h"
#include "Core/Phrase/PhraseTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using Verod::Core::Phrase::Phrase;
using Verod::Core::Phrase::PhrasePlayer;
using Verod::Test::NoteEvent;
using Verod::Test::noteEvents;

constexpr int k_block = 512;
const juce::Identifier k_lfo("lfo_pitch");

class RecordingListener : public PhrasePlayer::Listener
{
public:
    void phraseStarted(int phraseIndex) override { calls.push_back("started " + std::to_string(phraseIndex)); }
    void phraseEnded(int phraseIndex) override { calls.push_back("ended " + std::to_string(phraseIndex)); }
    std::vector<std::string> calls;
};

// Five phrases on the usual trigger notes; phrase p plays note 40 + p on every 100-sample step.
class PhrasePlayerTest : public ::testing::Test
{
protected:
    PhrasePlayerTest()
    {
        const int notes[] = { 61, 63, 66, 68, 70 };
        player.registerLfoState(k_lfo);
        player.initialize(1000.0, k_block);
        for (int p = 0; p < 5; ++p)
        {
            player.setPhraseNote(p, notes[p]);
            auto& phrase = player.getPhrase(p);
            phrase.setRateMs(100.0);
            phrase.setSwingPct(0.0f);
            phrase.setIsLooping(true);
            phrase.setKeyForStep(0, 40 + p);
            phrase.setNumStepsUsed(1);
        }
        player.addListener(&listener);
    }

    // One block with the given trigger events; returns the phrase notes it added.
    std::vector<NoteEvent> block(std::vector<std::pair<int, juce::MidiMessage>> triggers, bool hostPlaying = false)
    {
        juce::MidiBuffer midi;
        for (const auto& [position, message] : triggers)
            midi.addEvent(message, position);
        player.setBpmPpq(120.0, 0.0, hostPlaying);
        player.processMidi(midi, k_block);
        std::vector<NoteEvent> added;
        for (const auto& event : noteEvents(midi))
            if (event.Note < 61)
                added.push_back(event);
        return added;
    }

    static juce::MidiMessage on(int note, float velocity = 1.0f) { return juce::MidiMessage::noteOn(1, note, velocity); }
    static juce::MidiMessage off(int note) { return juce::MidiMessage::noteOff(1, note); }

    PhrasePlayer player;
    RecordingListener listener;
};

TEST_F(PhrasePlayerTest, PressStartsAtThePressAndReleaseEndsAtTheBlockStart)
{
    EXPECT_EQ(block({ { 100, on(61) } }), (std::vector<NoteEvent> { { 100, true, 40, 1 }, { 199, false, 40, 1 },
                                                                     { 199, true, 40, 1 }, { 299, false, 40, 1 },
                                                                     { 299, true, 40, 1 }, { 399, false, 40, 1 },
                                                                     { 399, true, 40, 1 }, { 499, false, 40, 1 },
                                                                     { 499, true, 40, 1 } }));
    EXPECT_EQ(player.getPhraseIndexPlaying(), 0);
    EXPECT_EQ(block({ { 300, off(61) } }), (std::vector<NoteEvent> { { 0, false, 40, 1 } }));
    EXPECT_EQ(player.getPhraseIndexPlaying(), -1);
    EXPECT_EQ(listener.calls, (std::vector<std::string> { "started 0", "ended 0" }));
}

TEST_F(PhrasePlayerTest, OnlyTheLastTriggerOfABlockCounts)
{
    EXPECT_TRUE(block({ { 10, on(63) }, { 20, off(63) } }).empty());
    EXPECT_EQ(player.getPhraseIndexPlaying(), -1);
    EXPECT_TRUE(listener.calls.empty());
}

TEST_F(PhrasePlayerTest, AnotherTriggerTakesOver)
{
    block({ { 0, on(61) } });
    const auto added = block({ { 250, on(63) } });
    ASSERT_GE(added.size(), 2u);
    EXPECT_EQ(added[0], (NoteEvent { 0, false, 40, 1 }));
    EXPECT_EQ(added[1], (NoteEvent { 250, true, 41, 1 }));
    EXPECT_EQ(player.getPhraseIndexPlaying(), 1);
    EXPECT_EQ(listener.calls, (std::vector<std::string> { "started 0", "ended 0", "started 1" }));
}

TEST_F(PhrasePlayerTest, ReleaseEndsAndRepressRestarts)
{
    struct Case
    {
        const char* label;
        juce::MidiMessage second;
        int playingAfter;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        { "velocity-0 note-on", on(61, 0.0f), -1, { "started 0", "ended 0" } },
        { "press again", on(61), 0, { "started 0", "ended 0", "started 0" } },
        { "release of another trigger", off(66), 0, { "started 0" } },
    };
    for (const auto& c : cases)
    {
        listener.calls.clear();
        block({ { 0, on(61) } });
        block({ { 50, c.second } });
        EXPECT_EQ(player.getPhraseIndexPlaying(), c.playingAfter) << c.label;
        EXPECT_EQ(listener.calls, c.calls) << c.label;
        block({ { 0, off(61) } });
    }
}

TEST_F(PhrasePlayerTest, LatchedPhraseIgnoresReleaseAndEndsOnSecondPressOrHostStop)
{
    player.getPhrase(2).setIsLatched(true);
    block({ { 0, on(66) } }, true);
    EXPECT_FALSE(block({ { 0, off(66) } }, true).empty()) << "still playing";
    block({ { 0, on(66) } }, true);
    EXPECT_EQ(player.getPhraseIndexPlaying(), -1);

    block({ { 0, on(66) } }, true);
    block({}, false);
    EXPECT_EQ(player.getPhraseIndexPlaying(), -1) << "the host stopped";
    EXPECT_EQ(listener.calls,
              (std::vector<std::string> { "started 2", "ended 2", "started 2", "ended 2" }));
}

TEST_F(PhrasePlayerTest, ForcedStopAppliesOnlyToThePlayingPhrase)
{
    block({ { 0, on(66) } });
    player.forcePhraseStop(3);
    block({});
    EXPECT_EQ(player.getPhraseIndexPlaying(), 2);
    player.forcePhraseStop(2);
    EXPECT_EQ(block({}), (std::vector<NoteEvent> { { 0, false, 42, 1 } }));
    EXPECT_EQ(player.getPhraseIndexPlaying(), -1);
}

TEST_F(PhrasePlayerTest, LfoValuesOnlyWhileAPhrasePlays)
{
    for (int p = 0; p < 5; ++p)
        player.getPhrase(p).setLfoEnabled(k_lfo, true);
    EXPECT_FALSE(player.getLfoValForSampleIndex(k_lfo, 0).has_value());
    block({ { 0, on(61) } });
    EXPECT_TRUE(player.getLfoValForSampleIndex(k_lfo, 10).has_value());
}
} // namespace
