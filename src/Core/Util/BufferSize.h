#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace Verod::Core::Util
{

// AudioBuffer::setSize for a preparation that may run out of memory. The framework's buffer
// records its new size before it allocates, so a failed allocation would leave it claiming
// storage it has not got, which the next size that avoids reallocating writes to: such a buffer
// is emptied before the failure goes on.
template <typename Sample>
void setSizeOrEmpty(juce::AudioBuffer<Sample>& buffer, int numChannels, int numSamples, bool avoidReallocating)
{
    try
    {
        buffer.setSize(numChannels, numSamples, false, false, avoidReallocating);
    }
    catch (...)
    {
        buffer = juce::AudioBuffer<Sample>();
        throw;
    }
}

} // namespace Verod::Core::Util
