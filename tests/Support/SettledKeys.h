#pragma once

#include "Plugin/PluginProcessor.h"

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
} // namespace Verod::Test
