/*
 * Renders a sample of the active bank into a buffer and mixes it into audio blocks, one stretch
 * per call. Starting, stopping and mixing share the buffer, position and flags under m_mutex. A
 * stop only clears the playing flag; the next mixing call that gets the lock plays one last faded
 * stretch.
 */
#include "Plugin/SamplePreviewPlayer.h"

#include "Core/Sample/Sample.h"
#include "Core/Sampler/SampleBank.h"

#include <algorithm>

namespace Verod::Plugin
{
bool SamplePreviewPlayer::startSample(const Verod::Core::Sampler::SampleBankManager& bankManager, int sampleId,
                                      int numChannels, double sampleRate)
{
    const auto bank = bankManager.getSampleBank(bankManager.getActiveSampleBankId());
    if (bank == nullptr)
        return false;
    const auto& samples = bank->getSamples();
    const auto found = samples.find(sampleId);
    if (found == samples.end() || found->second == nullptr)
        return false;

    const auto context = Verod::Core::Sample::SampleRenderContext::constructForPreview(numChannels, sampleRate);
    juce::AudioBuffer<float> rendered;
    Verod::Core::Sample::SampleDataProperties properties;
    if (!found->second->renderPreview(rendered, properties, context, true))
        return false;
    // Rendering is finished before the lock is taken, so mixing is held up only for the swap.
    startPreview(rendered);
    return true;
}

void SamplePreviewPlayer::startPreview(juce::AudioBuffer<float>& rendered)
{
    const std::lock_guard lock(m_mutex);
    // The caller gets the previous buffer back, so its memory is freed after the lock is released.
    std::swap(m_buffer, rendered);
    m_position = 0;
    m_isPlaying = true;
}

void SamplePreviewPlayer::stopPreview()
{
    const std::lock_guard lock(m_mutex);
    m_isPlaying = false;
}

bool SamplePreviewPlayer::isPlaying() const
{
    const std::lock_guard lock(m_mutex);
    return m_isPlaying;
}

void SamplePreviewPlayer::addToBlock(juce::AudioBuffer<float>& block)
{
    // Never waits: if the lock is taken, the block stays unchanged and the position does not
    // advance.
    const std::unique_lock lock(m_mutex, std::try_to_lock);
    if (!lock.owns_lock())
        return;

    const int remaining = m_buffer.getNumSamples() - m_position;
    if (remaining <= 0)
        return;

    const int count = std::min(block.getNumSamples(), remaining);
    if (m_isPlaying)
    {
        // Remembers that sound was mixed, so the first call after a stop fades out instead of
        // cutting off.
        m_isFadePending = true;
    }
    else if (m_isFadePending)
    {
        m_isFadePending = false;
        // Linear fade over the end of this last stretch, stopping one step short of silence.
        const int fadeLength = std::min(count, k_stopFadeLength);
        if (m_buffer.getNumChannels() > 0 && !m_buffer.hasBeenCleared() && count > 0)
        {
            // With position 1000, count 512 and fade length 64, the fade covers samples 1448 to
            // 1511.
            const int fadeStart = m_position + count - fadeLength;
            for (int channel = 0; channel < m_buffer.getNumChannels(); ++channel)
            {
                auto* data = m_buffer.getWritePointer(channel, fadeStart);
                for (int i = 0; i < fadeLength; ++i)
                    data[i] *= 1.0f - static_cast<float>(i) / static_cast<float>(fadeLength);
            }
        }
    }
    else
    {
        return;
    }

    if (count > 0 && !m_buffer.hasBeenCleared())
    {
        const int channels = std::min(block.getNumChannels(), m_buffer.getNumChannels());
        // Adds to what the block already holds; surplus channels on either side are skipped.
        for (int channel = 0; channel < channels; ++channel)
            block.addFrom(channel, 0, m_buffer, channel, m_position, count);
    }
    m_position += count;
    if (m_position >= m_buffer.getNumSamples() && m_isPlaying)
        m_isPlaying = false;
}
} // namespace Verod::Plugin
