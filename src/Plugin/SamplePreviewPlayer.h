#pragma once

#include "Core/Sampler/SampleBankManager.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <mutex>

namespace Verod::Plugin
{
// Auditions one whole sample of the active bank, independent of the keys: rendered completely on
// the message thread, then added once into the output blocks. Stopping plays one more stretch of
// at most a block with a short linear fade at its end.
//
// Threads: startSample, startPreview and stopPreview on the message thread; addToBlock on the
// audio thread. The render runs without a lock; the mutex guards only the exchange of buffers
// and flags, and the audio thread only tries it: a block that finds it taken plays no preview
// and the next block carries on where it would have.
class SamplePreviewPlayer
{
public:
    static constexpr int k_stopFadeLength = 512;

    // Renders sample sampleId of the active bank for the given output format and starts it.
    // False, leaving any running preview alone, when there is no such sample or it fails to render.
    bool startSample(const Verod::Core::Sampler::SampleBankManager& bankManager, int sampleId, int numChannels,
                     double sampleRate);
    // Takes over a rendered preview's storage (the previous preview's goes back in `rendered`,
    // to be released by the caller outside the lock) and plays it from its start.
    void startPreview(juce::AudioBuffer<float>& rendered);
    void stopPreview();

    // Audio thread: adds the next stretch of the preview to the start of `block`.
    void addToBlock(juce::AudioBuffer<float>& block);

    bool isPlaying() const;

private:
    mutable std::mutex m_mutex;
    juce::AudioBuffer<float> m_buffer;
    int m_position = 0;
    bool m_isPlaying = false;
    // Played in an earlier block and not faded out yet.
    bool m_isFadePending = false;
};
} // namespace Verod::Plugin
