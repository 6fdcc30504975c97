#pragma once

#include "Core/Sample/TestSamples.h"
#include "Core/Sample/VoiceTestSupport.h"
#include "Core/Sampler/SampleBankManager.h"
#include "Core/Sampler/Sampler.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace Verod::Test
{
// The events of one block for the sampler.
struct BlockEvent
{
    int Position;
    juce::MidiMessage Message;
};

inline juce::MidiBuffer midiOf(const std::vector<BlockEvent>& events)
{
    juce::MidiBuffer midi;
    for (const auto& event : events)
        midi.addEvent(event.Message, event.Position);
    return midi;
}

// Runs the message loop until done() holds or the timeout passes; false on timeout.
// The default waits as long as a busy sanitizer run may need to prepare voices.
inline bool pumpMessagesUntil(const std::function<bool()>& done, int timeoutMs = static_cast<int>(k_prepareTimeoutMs))
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    }
    return true;
}

// A 16-sample bank of one-second stereo sines at 48 kHz whose sample 15 does not decode.
inline BankDescription samplerBankDescription()
{
    auto description = makeBankDescription(16);
    description.Samples[14].Audio = "audio/corrupt.wav";
    return description;
}

inline juce::MemoryBlock corruptAudio()
{
    juce::MemoryBlock corrupt;
    corrupt.append("RIFF0000WAVEnot really audio", 28);
    return corrupt;
}

// Changes the key's settings as the processor does: the change only tries the sampler's mutex,
// which the worker holds while it builds or lets go of a voice, so Busy is tried again.
template <typename Change>
Core::Sampler::Sampler::VoiceAccess changeKeySettings(Core::Sampler::Sampler& sampler, int note, const Change& change)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;)
    {
        const auto access = sampler.tryChangeKeySettings(note, [&](auto& settings, auto*) { change(settings); });
        if (access != Core::Sampler::Sampler::VoiceAccess::Busy || std::chrono::steady_clock::now() > deadline)
            return access;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Holds the sampler's prepare worker before each voice it builds for an assignment until the test
// lets that build through, so a state that otherwise depends on when the worker runs is reached
// every time. Open once it goes, so a test that stops early never leaves the worker held.
class HeldBuilds
{
public:
    // Installed while no assignment is queued; closed at first.
    explicit HeldBuilds(Core::Sampler::Sampler& sampler) : m_gate(std::make_shared<Gate>())
    {
        sampler.setBeforeBuild([gate = m_gate](int, int sampleId) { gate->pass(sampleId); });
    }
    ~HeldBuilds() { open(); }
    HeldBuilds(const HeldBuilds&) = delete;
    HeldBuilds& operator=(const HeldBuilds&) = delete;

    // Whether the worker is (or comes to be, before the prepare timeout) held before building the
    // sample's voice.
    bool waitUntilHolding(int sampleId)
    {
        std::unique_lock<std::mutex> lock(m_gate->Mutex);
        return m_gate->Changed.wait_for(lock, std::chrono::milliseconds(static_cast<long long>(k_prepareTimeoutMs)),
                                        [&] { return m_gate->Holding == sampleId; });
    }
    // Lets as many more builds through, the one held first.
    void letThrough(int builds)
    {
        const std::lock_guard<std::mutex> lock(m_gate->Mutex);
        m_gate->Passes += builds;
        m_gate->Changed.notify_all();
    }
    // Lets every build through until closed again.
    void open()
    {
        const std::lock_guard<std::mutex> lock(m_gate->Mutex);
        m_gate->Open = true;
        m_gate->Changed.notify_all();
    }
    void close()
    {
        const std::lock_guard<std::mutex> lock(m_gate->Mutex);
        m_gate->Open = false;
        m_gate->Passes = 0;
    }
    // Builds the worker has come to, held or not.
    int builds()
    {
        const std::lock_guard<std::mutex> lock(m_gate->Mutex);
        return m_gate->Builds;
    }

private:
    // Shared with the hook, which the sampler keeps.
    struct Gate
    {
        std::mutex Mutex;
        std::condition_variable Changed;
        bool Open = false;
        int Passes = 0;
        int Builds = 0;
        // The sample whose build the worker is held before.
        std::optional<int> Holding;

        void pass(int sampleId)
        {
            std::unique_lock<std::mutex> lock(Mutex);
            ++Builds;
            if (Open)
                return;
            Holding = sampleId;
            Changed.notify_all();
            Changed.wait(lock, [this] { return Open || Passes > 0; });
            if (!Open)
                --Passes;
            Holding.reset();
        }
    };
    std::shared_ptr<Gate> m_gate;
};
} // namespace Verod::Test
