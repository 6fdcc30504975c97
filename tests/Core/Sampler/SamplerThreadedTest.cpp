#include "Core/Sampler/Sampler.h"
#include "Core/Sampler/SamplerTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

namespace
{
using Verod::Core::ModifierKind;
using Verod::Core::Sampler::SampleBankManager;
using Verod::Core::Sampler::Sampler;
using namespace Verod::Test;

// The audio thread starts notes block after block while the message thread keeps re-assigning
// keys, so voices are swapped in by the worker under the audio thread's feet.
TEST(SamplerThreadedTest, NoteStartsRaceWithAssignments)
{
    constexpr double rate = 48000.0;
    constexpr int numNoteStarts = 10000;
    const int whiteKeys[] = { 48, 50, 52, 53, 55, 57, 59, 60, 62, 64, 65, 67, 69, 71 };
    TestSampleFiles files({ { "audio/corrupt.wav", corruptAudio() } }, samplerBankDescription(),
                          sineWav(330.0, rate, 4800));
    SampleBankManager manager;
    Sampler sampler;
    sampler.prepareActiveSamples(2, rate);
    manager.registerListener(&sampler);
    ASSERT_TRUE(manager.setActiveSampleBank(manager.loadFile(files.path())));
    for (int key = 0; key < 14; ++key)
        ASSERT_TRUE(sampler.assignSample(whiteKeys[key], key + 1, {}));

    ASSERT_TRUE(pumpMessagesUntil([&] { return sampler.getAssignedSample(71) != nullptr; }));

    std::atomic<bool> done { false };
    std::atomic<int> audibleBlocks { 0 };
    // The audio thread keeps starting notes until the message thread has re-assigned keys often
    // enough, however fast it renders.
    constexpr int minAssignments = 50;
    std::atomic<int> assignments { 0 };
    std::thread audio(
        [&]
        {
            std::mt19937 random(3);
            juce::AudioBuffer<float> buffer(2, 16);
            const auto context = playbackContext(rate);
            for (int started = 0; started < numNoteStarts || assignments.load() < minAssignments;)
            {
                juce::MidiBuffer midi;
                const int note = whiteKeys[random() % 14];
                const int channel = 1 + static_cast<int>(random() % 16);
                midi.addEvent(juce::MidiMessage::noteOn(channel, note, 1.0f), 0);
                midi.addEvent(juce::MidiMessage::noteOff(channel, note), 8);
                if (random() % 50 == 0)
                    midi.addEvent(juce::MidiMessage::noteOn(1, 49, 1.0f), 10);
                ++started;
                buffer.clear();
                sampler.renderNextBlock(buffer, midi, 0, 16, context);
                if (buffer.getMagnitude(0, 16) > 0.0f)
                    ++audibleBlocks;
                if (random() % 200 == 0)
                    sampler.stopLatchedSamples();
            }
            done = true;
        });

    std::mt19937 random(5);
    while (!done)
    {
        const int note = whiteKeys[random() % 14];
        switch (random() % 8)
        {
        case 0:
            sampler.unassignSample(note);
            break;
        case 1:
            sampler.assignModifier(49, ModifierKind::HalfTime);
            break;
        default:
            sampler.assignSample(note, 1 + static_cast<int>(random() % 16), {});
            ++assignments;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    audio.join();
    manager.unregisterListener(&sampler);
    juce::MessageManager::deleteInstance();
    EXPECT_GE(assignments.load(), minAssignments);
    // How many blocks sound depends on how fast the worker swaps voices in; some must.
    EXPECT_GT(audibleBlocks.load(), 0) << "voices played while they were swapped";
}
} // namespace
