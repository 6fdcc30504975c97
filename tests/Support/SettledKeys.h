#pragma once

#include "Plugin/PluginProcessor.h"
#include "Support/FixtureBank.h"

#include <juce_events/juce_events.h>

#include <cstddef>

namespace Verod::Test
{
// Whether the first numKeys sample keys have each settled on their latest assignment with a
// voice ready to play. A prepared voice alone says too little: while a key's latest assignment
// is still queued on the sampler's worker, a voice built for an earlier one stands in, and the
// worker swaps it out (silencing any note it plays) as soon as the queued one is built.
inline bool keysSettled(Verod::Plugin::PluginAudioProcessor& processor, std::size_t numKeys = 14)
{
    using Status = Verod::Core::Sampler::Sampler::KeyStatus;
    auto& sampler = processor.getSampler();
    for (std::size_t key = 0; key < numKeys; ++key)
    {
        const int note = processor.getMidiNoteFromSampleKeyIndex(key);
        if (sampler.getKeyBinding(note).Status != Status::Ready || !sampler.isAssignedSamplePrepared(note))
            return false;
    }
    return true;
}

// Runs the message loop until the first numKeys keys have settled (false after the fixture's
// timeout), then a little longer so the completions of the last re-preparation run before the
// first note.
inline bool waitForSettledKeys(Verod::Plugin::PluginAudioProcessor& processor, std::size_t numKeys = 14)
{
    for (const double deadline = juce::Time::getMillisecondCounterHiRes() + k_prepareTimeoutMs;
         juce::Time::getMillisecondCounterHiRes() < deadline;)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
        if (keysSettled(processor, numKeys))
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
            return true;
        }
    }
    return false;
}
} // namespace Verod::Test
