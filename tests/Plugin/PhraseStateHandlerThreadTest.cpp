/*
 * Races edits of a phrase state tree on the test thread against a second thread that keeps passing
 * them on to the player, then plays each phrase to see what arrived. The handler sits between the
 * two: its setters and the replaced tree feed it, and audioThreadUpdate hands the content over.
 * The phrases are played only after the second thread has been joined.
 */
#include "Plugin/PhraseStateHandler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using Verod::Core::Phrase::PhrasePlayer;
using Verod::Plugin::PhraseStateHandler;

namespace
{
int firstNotePlayed(PhrasePlayer& player, int phraseIndex)
{
    auto& phrase = player.getPhrase(phraseIndex);
    phrase.start();
    // Gives up after 200 blocks of 512 samples, about 2.1 s at 48 kHz; -1 can then match no
    // expected note.
    for (int block = 0; block < 200; ++block)
    {
        juce::MidiBuffer midi;
        phrase.process(120.0, 0.0, 512, 0, 512, midi);
        for (const auto event : midi)
            if (event.getMessage().isNoteOn())
                return event.getMessage().getNoteNumber();
    }
    return -1;
}

// Step edits, node edits and whole-state loads (which overflow the queue now and then) race
// the audio thread's updates; afterwards the audio side holds the last content.
TEST(PhraseStateHandlerThreadTest, AudioThreadEndsWithTheNewestContentWhileTheStateChanges)
{
    juce::ValueTree state { "verod_state" };
    PhrasePlayer player;
    player.registerLfoState("lfo_vol");
    player.initialize(48000.0, 512);
    PhraseStateHandler handler { state, player };
    handler.registerLfoState("lfo_vol", 1.0f);
    handler.initialUpdate();

    std::atomic<bool> done { false };
    std::thread audio { [&]
                        {
                            while (!done.load())
                                handler.audioThreadUpdate();
                        } };

    int lastNote = 0;
    for (int round = 0; round < 400; ++round)
    {
        lastNote = 20 + round % 100;
        for (int step = 0; step < 16; ++step)
            handler.setKeyStepMidiNote(round % 5, step, lastNote);
        handler.setLfoNodeValues("lfo_vol", round % 5, 1, 1.0f, static_cast<float>(round % 10) / 10.0f, 0.5f);
        if (round % 25 == 0)
            for (int load = 0; load < 20; ++load)
                state = state.createCopy();
    }
    // A round edits one phrase only, so phrase 0 still holds 115 from round 395 while phrase 4
    // holds 119 from round 399. This pass gives all five the same last note, 119.
    for (int phrase = 0; phrase < 5; ++phrase)
        for (int step = 0; step < 16; ++step)
            handler.setKeyStepMidiNote(phrase, step, lastNote);

    done = true;
    audio.join();
    handler.audioThreadUpdate();
    handler.audioThreadUpdate();

    for (int phrase = 0; phrase < 5; ++phrase)
        EXPECT_EQ(firstNotePlayed(player, phrase), lastNote) << "phrase " << phrase;
}
} // namespace
