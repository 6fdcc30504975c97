// The instrument's stereo block on whatever channels the device or host hands it.
#include "Plugin/PluginProcessor.h"

#include <algorithm>
#include <utility>

namespace Verod::Plugin
{

void PluginAudioProcessor::processOnDeviceChannels(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi,
                                                   juce::AudioPlayHead* hostPlayHead)
{
    // The player hands the block with the device's channels, whatever layout the processor
    // accepted: a JACK server with one port, or ports connected and disconnected while playing.
    const int channels = buffer.getNumChannels();
    const int n = buffer.getNumSamples();
    if (channels == k_renderChannels)
    {
        processPreparedBlock(buffer, midi, hostPlayHead);
        recordPeaks(buffer);
        return;
    }
    if (channels > k_renderChannels)
    {
        // Left and right on the first two channels; the rest stay silent.
        juce::AudioBuffer<float> stereo(buffer.getArrayOfWritePointers(), k_renderChannels, n);
        processPreparedBlock(stereo, midi, hostPlayHead);
        recordPeaks(stereo);
        clearChannelsPastStereo(buffer);
        return;
    }
    // One channel (or none): the stereo block is made in the instrument's own buffer and one
    // channel gets the mean of left and right, as a voice gives a one-channel output.
    juce::AudioBuffer<float> stereo(m_stereoBlock.getArrayOfWritePointers(), k_renderChannels, n);
    processPreparedBlock(stereo, midi, hostPlayHead);
    if (channels == 0)
        return;
    float* mono = buffer.getWritePointer(0);
    juce::FloatVectorOperations::add(mono, stereo.getReadPointer(0), stereo.getReadPointer(1), n);
    juce::FloatVectorOperations::multiply(mono, 0.5f, n);
    recordPeaks(buffer);
}

void PluginAudioProcessor::clearChannelsPastStereo(juce::AudioBuffer<float>& buffer)
{
    for (int channel = k_renderChannels; channel < buffer.getNumChannels(); ++channel)
        juce::FloatVectorOperations::clear(buffer.getWritePointer(channel), buffer.getNumSamples());
}

void PluginAudioProcessor::recordPeaks(const juce::AudioBuffer<float>& buffer)
{
    auto peaks = OutputStage::measurePeaks(buffer);
    if (!peaks)
        return;
    // The pieces of a long host block add up to the whole block's peak.
    if (m_splittingBlock)
    {
        if (m_splitBlockPeaks)
            peaks = std::pair { std::max(peaks->first, m_splitBlockPeaks->first), std::max(peaks->second, m_splitBlockPeaks->second) };
        m_splitBlockPeaks = peaks;
    }
    setPeaks(peaks->first, peaks->second);
}

} // namespace Verod::Plugin
