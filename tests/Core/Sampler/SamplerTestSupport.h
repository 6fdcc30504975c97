#pragma once

#include "Core/Sample/TestSamples.h"
#include "Core/Sample/VoiceTestSupport.h"
#include "Core/Sampler/SampleBankManager.h"
#include "Core/Sampler/Sampler.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <functional>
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
} // namespace Verod::Test
