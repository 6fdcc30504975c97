// The keyboard joins and leaves the phrase player's listeners on the message thread while the
// audio thread starts and ends phrases: no call may reach a listener after its removal returned.
#include "Core/Phrase/PhrasePlayer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using Verod::Core::Phrase::PhrasePlayer;

namespace
{
struct CountingListener : PhrasePlayer::Listener
{
    void phraseStarted(int) override { note(); }
    void phraseEnded(int) override { note(); }
    void note()
    {
        calls.fetch_add(1);
        if (!registered.load())
            callsAfterRemoval.fetch_add(1);
    }

    std::atomic<bool> registered { false };
    std::atomic<int> calls { 0 };
    std::atomic<int> callsAfterRemoval { 0 };
};
} // namespace

TEST(PhrasePlayerListenerThreadTest, RemovedListenersAreNeverCalled)
{
    constexpr int k_block = 64;
    PhrasePlayer player;
    player.initialize(48000.0, k_block);
    const int notes[] = { 61, 63, 66, 68, 70 };
    for (int p = 0; p < 5; ++p)
    {
        player.setPhraseNote(p, notes[p]);
        auto& phrase = player.getPhrase(p);
        phrase.setRateMs(10.0);
        phrase.setIsLooping(true);
        phrase.setKeyForStep(0, 48);
        phrase.setNumStepsUsed(1);
    }

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread audio([&] {
        juce::MidiBuffer midi;
        for (int i = 0; !stop.load(); ++i)
        {
            midi.clear();
            // Even blocks press a phrase key, odd ones release it: every block starts or ends one.
            const int note = notes[(i / 2) % 5];
            if (i % 2 == 0)
                midi.addEvent(juce::MidiMessage::noteOn(1, note, 1.0f), 0);
            else
                midi.addEvent(juce::MidiMessage::noteOff(1, note), 0);
            player.setBpmPpq(120.0, 0.0, false);
            player.processMidi(midi, k_block);
            blocks.fetch_add(1);
        }
    });

    CountingListener listeners[2];
    for (int round = 0; round < 10000; ++round)
    {
        auto& listener = listeners[round % 2];
        listener.registered.store(true);
        player.addListener(&listener);
        // Let at least one block run while registered, then remove while the next one runs.
        const int seen = blocks.load();
        while (blocks.load() == seen)
            std::this_thread::yield();
        player.removeListener(&listener);
        listener.registered.store(false);
    }
    stop.store(true);
    audio.join();

    for (const auto& listener : listeners)
    {
        EXPECT_GT(listener.calls.load(), 0);
        EXPECT_EQ(listener.callsAfterRemoval.load(), 0);
    }
}
