/*
 * Drives the phrase player block by block with trigger notes, then checks the notes it adds, the
 * phrase it reports as playing and the order of its listener calls. A rig sets up five phrases
 * whose note numbers tell them apart. Each block sets the tempo and host state first and then
 * processes the MIDI buffer, from which the phrase notes are filtered. Tests that need a clean
 * state per case build their own rig, while the others use the one inherited by the fixture.
 * Presses act at their own sample, whereas releases and stops take effect at the start of a block.
 */
#include "Core/Phrase/PhrasePlayer.h"
#include "Core/Phrase/PhraseTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// Keeps the callbacks as text in arrival order, so a test can compare the whole sequence and catch
// missing, extra or swapped calls.
class RecordingListener : public PhrasePlayer::Listener
{
public:
    void phraseStarted(int phraseIndex) override { calls.push_back("started " + std::to_string(phraseIndex)); }
    void phraseEnded(int phraseIndex) override { calls.push_back("ended " + std::to_string(phraseIndex)); }
    std::vector<std::string> calls;
};

// Five phrases on the usual trigger notes; phrase p plays note 40 + p on every 100-sample step.
struct PhraseRig
{
    PhraseRig()
    {
        const int notes[] = { 61, 63, 66, 68, 70 };
        player.registerLfoState(k_lfo);
        // At 1000 samples per second one millisecond is one sample, so the 100 ms rate below gives
        // the 100-sample steps.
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
        // The tests run at a fixed tempo and position, and hostPlaying defaults to false. Only the
        // latch test changes it.
        player.setBpmPpq(120.0, 0.0, hostPlaying);
        player.processMidi(midi, k_block);
        std::vector<NoteEvent> added;
        // The processed buffer may hold trigger notes as well. Triggers start at 61 and phrase
        // notes run from 40 to 44, so the comparison below separates them.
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

// Inheriting the rig gives each test a new player and listener and lets its body call block, on
// and off directly.
class PhrasePlayerTest : public ::testing::Test, protected PhraseRig
{
};

TEST_F(PhrasePlayerTest, PressStartsAtThePressAndReleaseEndsAtTheBlockStart)
{
    // The press at 100 sounds at once and the next steps fall at 199, 299, 399 and 499. At a
    // shared sample the note-off comes before the new note-on. The last note is still sounding
    // when the block ends at 512.
    EXPECT_EQ(block({ { 100, on(61) } }), (std::vector<NoteEvent> { { 100, true, 40, 1 }, { 199, false, 40, 1 },
                                                                     { 199, true, 40, 1 }, { 299, false, 40, 1 },
                                                                     { 299, true, 40, 1 }, { 399, false, 40, 1 },
                                                                     { 399, true, 40, 1 }, { 499, false, 40, 1 },
                                                                     { 499, true, 40, 1 } }));
    EXPECT_EQ(player.getPhraseIndexPlaying(), 0);
    // The release sits at 300, but the note left sounding is ended at 0 and no further step plays.
    EXPECT_EQ(block({ { 300, off(61) } }), (std::vector<NoteEvent> { { 0, false, 40, 1 } }));
    EXPECT_EQ(player.getPhraseIndexPlaying(), -1);
    EXPECT_EQ(listener.calls, (std::vector<std::string> { "started 0", "ended 0" }));
}

// A press the block cannot hold, before its start or past its end (a host's), or in a block of
// no samples (the on-screen keyboard's), starts the phrase with its LFO on at the block's nearest
// sample; after a block of no samples the next block plays from its start.
TEST(PhrasePlayerPositions, APressOutsideTheBlockStartsAtItsNearestSample)
{
    struct Case
    {
        const char* label;
        int blockSize;
        int position;
        int firstNote;
    };
    // The last field is the expected position of the first phrase note, and -1 means the block
    // itself can hold none. A press at 300 in a block of 100 samples moves to 99, the last sample
    // there is.
    const Case cases[] = {
        { "just before the block", k_block, -1, 0 },
        { "far before the block", k_block, -1000000, 0 },
        { "at the block's end", k_block, k_block, k_block - 1 },
        { "past a shorter block's end", 100, 300, 99 },
        { "in a block of no samples", 0, -1, -1 },
    };
    for (const auto& test : cases)
    {
        PhraseRig rig;
        rig.player.getPhrase(0).setLfoEnabled(k_lfo, true);
        juce::MidiBuffer midi;
        midi.addEvent(PhraseRig::on(61), test.position);
        rig.player.setBpmPpq(120.0, 0.0, false);
        rig.player.processMidi(midi, test.blockSize);
        EXPECT_EQ(rig.player.getPhraseIndexPlaying(), 0) << test.label;
        std::vector<NoteEvent> notes;
        for (const auto& event : noteEvents(midi))
            if (event.Note < 61)
                notes.push_back(event);
        if (test.firstNote < 0)
        {
            EXPECT_TRUE(notes.empty()) << test.label;
            // An empty block of normal size follows, and the pending phrase must sound from its
            // first sample.
            notes = rig.block({});
            ASSERT_FALSE(notes.empty()) << test.label;
            EXPECT_EQ(notes.front().Position, 0) << test.label;
        }
        else
        {
            ASSERT_FALSE(notes.empty()) << test.label;
            EXPECT_EQ(notes.front().Position, test.firstNote) << test.label;
        }
        // Index of the last sample in the block that was played last: 99 for the block of 100, and
        // 511 for the empty one, because a block of k_block samples followed it.
        const int lastPlayed = (test.blockSize > 0 ? test.blockSize : k_block) - 1;
        EXPECT_TRUE(rig.player.getLfoValForSampleIndex(k_lfo, lastPlayed).has_value()) << test.label;
    }
}

// Trigger events at frames counted from the first block, played in blocks of blockSize until
// frame `until`; returns the phrase notes at their frames.
std::vector<NoteEvent> playFrames(PhrasePlayer& player, int blockSize, std::vector<std::pair<int, juce::MidiMessage>> triggers,
                                  int until)
{
    std::vector<NoteEvent> added;
    // Blocks are played whole, so when until is not a multiple of blockSize the run goes on past
    // it.
    for (int start = 0; start < until; start += blockSize)
    {
        juce::MidiBuffer midi;
        for (const auto& [frame, message] : triggers)
            if (frame >= start && frame < start + blockSize)
                midi.addEvent(message, frame - start);
        player.setBpmPpq(120.0, 0.0, false);
        player.processMidi(midi, blockSize);
        // Passing start shifts the positions from block-relative to frames counted from the first
        // block.
        for (const auto& event : noteEvents(midi, start))
            if (event.Note < 61)
                added.push_back(event);
    }
    return added;
}

// A tap of a phrase key plays whether its release lands in the press's block or a later one: the
// phrase starts at the press; latched, it plays on; not latched, it ends at the start of the
// release's block, or of the next block when the release came in the press's own, as it would
// had the release come there.
TEST_F(PhrasePlayerTest, EveryTapPlaysHoweverShort)
{
    struct Case
    {
        const char* label;
        int blockSize;
        int press;
        int release;
    };
    const Case cases[] = {
        { "3 frames inside one 64-frame block", 64, 10, 13 },
        { "3 frames across two 64-frame blocks", 64, 62, 65 },
        { "press and release at one frame", 64, 20, 20 },
        { "3 frames inside one 256-frame block", 256, 250, 253 },
        { "200 frames inside one 512-frame block", 512, 100, 300 },
        { "300 frames across two 256-frame blocks", 256, 100, 400 },
    };
    for (const bool latched : { true, false })
        for (const auto& c : cases)
        {
            const std::string label = std::string(c.label) + (latched ? ", latched" : ", not latched");
            PhraseRig fresh;
            fresh.player.getPhrase(1).setIsLatched(latched);
            // Frame where an unlatched phrase must end: the start of the release's block, but no
            // earlier than the block after the press. Press 10 and release 13 in 64-frame blocks
            // give max(0, 1) * 64 = 64, and press 100 and release 400 in 256-frame blocks give
            // max(1, 1) * 256 = 256.
            const int end = std::max(c.release / c.blockSize, c.press / c.blockSize + 1) * c.blockSize;
            const auto added = playFrames(fresh.player, c.blockSize, { { c.press, on(63) }, { c.release, off(63) } },
                                          end + 2 * c.blockSize);
            // The checks below call front and back, which are undefined on an empty vector, so
            // this case is skipped and the others still run.
            if (added.empty())
            {
                ADD_FAILURE() << label << ": nothing played";
                continue;
            }
            EXPECT_EQ(added.front(), (NoteEvent { c.press, true, 41, 1 })) << label;
            if (latched)
            {
                EXPECT_EQ(fresh.player.getPhraseIndexPlaying(), 1) << label;
                EXPECT_GT(added.back().Position, end) << label << ": plays on";
                EXPECT_EQ(fresh.listener.calls, (std::vector<std::string> { "started 1" })) << label;
            }
            else
            {
                EXPECT_EQ(fresh.player.getPhraseIndexPlaying(), -1) << label;
                EXPECT_EQ(added.back(), (NoteEvent { end, false, 41, 1 })) << label << ": ends there";
                EXPECT_EQ(fresh.listener.calls, (std::vector<std::string> { "started 1", "ended 1" })) << label;
            }
        }
}

// A latched phrase tapped on and off, each tap inside one block: the second tap ends it.
TEST_F(PhrasePlayerTest, ASecondShortTapEndsALatchedPhrase)
{
    player.getPhrase(1).setIsLatched(true);
    // The second press at 200 falls in the block that starts at 3 * 64 = 192, so the phrase has to
    // end there. Running on to 640 would expose a restart caused by either release.
    const auto added = playFrames(player, 64, { { 10, on(63) }, { 12, off(63) }, { 200, on(63) }, { 203, off(63) } }, 640);
    ASSERT_FALSE(added.empty());
    EXPECT_EQ(added.front(), (NoteEvent { 10, true, 41, 1 }));
    EXPECT_EQ(added.back(), (NoteEvent { 192, false, 41, 1 })) << "ends at the start of the second tap's block";
    EXPECT_EQ(player.getPhraseIndexPlaying(), -1);
    EXPECT_EQ(listener.calls, (std::vector<std::string> { "started 1", "ended 1" }));
}

// Releases in a block without a press: only one of the playing phrase ends it (unlatched), and one
// of another key leaves the playing phrase to run on as in a block without any.
TEST_F(PhrasePlayerTest, OnlyAReleaseOfThePlayingPhraseCounts)
{
    struct Case
    {
        const char* label;
        std::vector<std::pair<int, juce::MidiMessage>> releases;
        bool endsThePhrase;
    };
    const Case cases[] = {
        { "release of another key", { { 50, off(66) } }, false },
        { "the playing key's release, then another's", { { 50, off(61) }, { 60, off(66) } }, true },
    };
    // Serves as the reference: the same press and then a block without triggers. A release of
    // another key has to give exactly these notes.
    PhraseRig untouched;
    untouched.block({ { 0, on(61) } });
    const auto runningOn = untouched.block({});
    ASSERT_FALSE(runningOn.empty());
    for (const auto& c : cases)
    {
        PhraseRig fresh;
        // The press goes in a block of its own, so the releases under test arrive in a block
        // without one.
        fresh.block({ { 0, on(61) } });
        const auto added = fresh.block(c.releases);
        EXPECT_EQ(fresh.player.getPhraseIndexPlaying(), c.endsThePhrase ? -1 : 0) << c.label;
        const std::vector<NoteEvent> ended { { 0, false, 40, 1 } };
        EXPECT_EQ(added, c.endsThePhrase ? ended : runningOn) << c.label;
    }
}

TEST_F(PhrasePlayerTest, AnotherTriggerTakesOver)
{
    block({ { 0, on(61) } });
    // The old phrase ends at the start of the block although the new press comes at 250, so
    // nothing of either phrase sounds between 0 and 250.
    const auto added = block({ { 250, on(63) } });
    ASSERT_GE(added.size(), 2u);
    EXPECT_EQ(added[0], (NoteEvent { 0, false, 40, 1 }));
    EXPECT_EQ(added[1], (NoteEvent { 250, true, 41, 1 }));
    EXPECT_EQ(player.getPhraseIndexPlaying(), 1);
    // The end of the old phrase is reported before the start of the new one.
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
    // MIDI treats a note-on with velocity 0 as a release, so the first case ends the phrase. A
    // second real press restarts an unlatched phrase, which the listener sees as an end followed
    // by a start.
    const Case cases[] = {
        { "velocity-0 note-on", on(61, 0.0f), -1, { "started 0", "ended 0" } },
        { "press again", on(61), 0, { "started 0", "ended 0", "started 0" } },
        { "release of another trigger", off(66), 0, { "started 0" } },
    };
    for (const auto& c : cases)
    {
        // The cases share one rig, so this also drops the end reported by the previous case's
        // closing release.
        listener.calls.clear();
        block({ { 0, on(61) } });
        block({ { 50, c.second } });
        EXPECT_EQ(player.getPhraseIndexPlaying(), c.playingAfter) << c.label;
        EXPECT_EQ(listener.calls, c.calls) << c.label;
        // Ends a phrase that is still playing, so the next case starts from silence.
        block({ { 0, off(61) } });
    }
}

TEST_F(PhrasePlayerTest, LatchedPhraseIgnoresReleaseAndEndsOnSecondPressOrHostStop)
{
    player.getPhrase(2).setIsLatched(true);
    block({ { 0, on(66) } }, true);
    EXPECT_FALSE(block({ { 0, off(66) } }, true).empty()) << "still playing";
    // For a latched phrase a second press is a stop and not a restart, unlike the unlatched case
    // above.
    block({ { 0, on(66) } }, true);
    EXPECT_EQ(player.getPhraseIndexPlaying(), -1);

    block({ { 0, on(66) } }, true);
    // What ends the phrase is the host going from playing to stopped. A latched phrase begun while
    // the host was stopped plays on, as the latched taps above show.
    block({}, false);
    EXPECT_EQ(player.getPhraseIndexPlaying(), -1) << "the host stopped";
    EXPECT_EQ(listener.calls,
              (std::vector<std::string> { "started 2", "ended 2", "started 2", "ended 2" }));
}

TEST_F(PhrasePlayerTest, ForcedStopAppliesOnlyToThePlayingPhrase)
{
    block({ { 0, on(66) } });
    // Phrase 3 is idle, so the request must not touch phrase 2, which is still playing after the
    // next block.
    player.forcePhraseStop(3);
    block({});
    EXPECT_EQ(player.getPhraseIndexPlaying(), 2);
    player.forcePhraseStop(2);
    // The stop shows in the block after the request: the sounding note ends at its first sample
    // and no new step follows.
    EXPECT_EQ(block({}), (std::vector<NoteEvent> { { 0, false, 42, 1 } }));
    EXPECT_EQ(player.getPhraseIndexPlaying(), -1);
}

TEST_F(PhrasePlayerTest, LfoValuesOnlyWhileAPhrasePlays)
{
    // With the LFO enabled in all five phrases, the missing value below can only come from no
    // phrase playing.
    for (int p = 0; p < 5; ++p)
        player.getPhrase(p).setLfoEnabled(k_lfo, true);
    EXPECT_FALSE(player.getLfoValForSampleIndex(k_lfo, 0).has_value());
    block({ { 0, on(61) } });
    EXPECT_TRUE(player.getLfoValForSampleIndex(k_lfo, 10).has_value());
}
} // namespace
