#include "Parameters/ParameterManager.h"

#include "Parameters/ParameterTestFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <random>

using namespace ParameterTest;
using LinkInfo = ParameterManager::LinkInfo;

// The editor thread changes parameters while the audio thread runs its blocks; afterwards every
// callback must have seen its parameter's final value, with no change lost to a full queue.
TEST(ParameterManagerThreads, EditorChangesDuringBlocksAllReachTheirCallbacks)
{
    const juce::StringArray ids { "lo", "hi", "mix", "gain" };

    TestProcessor processor;
    ParameterManager manager;
    manager.addLink(LinkInfo("lo", "hi", {}, LinkInfo::MinGap, LinkInfo::Normalised, 0.1f));

    std::map<juce::String, float> lastCallbackValue; // audio thread only until joined
    juce::Array<ParameterManager::ParamData> params;
    for (const auto& id : ids)
    {
        auto param = floatParam(id, 0.0f, 100.0f, 50.0f);
        lastCallbackValue[id] = -1.0f;
        param.callback = [&lastCallbackValue, id](float value) { lastCallbackValue[id] = value; };
        params.add(param);
    }
    manager.addParams(params, processor, "test_state", nullptr);

    std::atomic<int> listenerCalls { 0 };
    struct CountingListener : ParameterManager::Listener
    {
        std::atomic<int>& calls;
        explicit CountingListener(std::atomic<int>& c) : calls(c) {}
        void parameterChanged(const juce::String&, float) override { calls.fetch_add(1); }
    } listener(listenerCalls);
    manager.addParameterListener("mix", &listener);

    std::atomic<bool> editing { true };
    std::thread editor([&] {
        std::mt19937 random(7);
        std::uniform_real_distribution<float> position(0.0f, 1.0f);
        // Enough changes to overflow the queue between some blocks.
        for (int i = 0; i < 20000; ++i)
            manager.setNormValue(ids[i % ids.size()], position(random), true);
        editing.store(false);
    });

    std::thread audio([&] {
        while (editing.load())
        {
            manager.update();
            std::this_thread::yield();
        }
        manager.update();
    });

    editor.join();
    audio.join();
    // This test's own thread stands in for the message thread that writes the links' results.
    settleLinks(manager);

    for (const auto& id : ids)
        EXPECT_FLOAT_EQ(lastCallbackValue[id], manager.getValue(id)) << id;
    EXPECT_GE(manager.getNormalizedValue("hi") - manager.getNormalizedValue("lo"), 0.1f - 1e-5f);
    EXPECT_GE(listenerCalls.load(), 5000);

    manager.removeParameterListener("mix", &listener);
}

// A state load reads the link offsets on the message thread while the audio thread follows them
// (ThreadSanitizer sees a plain offset here); the audio thread then follows the last one loaded.
TEST(ParameterManagerThreads, LinkOffsetsLoadedDuringBlocksAreFollowed)
{
    TestProcessor processor;
    ParameterManager manager;
    manager.addLink(LinkInfo("up", "down", "offset", LinkInfo::Offset, LinkInfo::Plain, 0.0f));
    juce::Array<ParameterManager::ParamData> params { floatParam("up", 0.0f, 1.0f, 0.5f),
                                                     floatParam("down", -1.0f, 1.0f, 0.0f), boolParam("offset") };
    manager.addParams(params, processor, "test_state", nullptr);
    manager.setValue("offset", 1.0f, true);
    updateOnAudioThread(manager); // the lock engages before the loads begin

    const std::array<float, 2> offsets { 0.25f, 0.75f };
    std::atomic<bool> loading { true };
    std::atomic<bool> audioRunning { false };
    std::thread message([&] {
        while (!audioRunning.load())
            std::this_thread::yield();
        for (int i = 0; i < 2000; ++i)
        {
            manager.getAPVTS().state.setProperty("offset_delta", offsets[static_cast<size_t>(i % 2)], nullptr);
            manager.loadLinkDeltas();
        }
        loading.store(false);
    });
    std::thread audio([&] {
        for (int step = 0; loading.load(); ++step)
        {
            audioRunning.store(true);
            manager.update();
            manager.setValue("up", static_cast<float>(step % 50) / 50.0f, false);
        }
    });
    message.join();
    audio.join();

    // No message-thread write ran during the loop: the last block's result must still win.
    std::thread lastBlock([&] {
        manager.update();
        manager.setValue("down", -0.5f, false); // leaves a result for "up" waiting
        manager.setValue("up", 0.99f, false);   // a value the loop never wrote, so the link runs
    });
    lastBlock.join();
    // This test's own thread stands in for the message thread that writes the links' results.
    manager.applyPendingAudioWrites();
    EXPECT_NEAR(manager.getValue("down"), 0.99f - offsets[1], 1e-6f);
    // The result waiting for "up" is older than the block's own change and must not undo it.
    EXPECT_NEAR(manager.getValue("up"), 0.99f, 1e-6f);
}
