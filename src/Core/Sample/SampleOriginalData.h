#pragma once

#include "Core/Model/Sample.h"
#include "Core/Sample/FiniteSample.h"
#include "Core/Sample/SampleDataProperties.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace Verod::Core::Sampler
{
class SampleBankFileReader;
}

namespace Verod::Core::Sample
{
// Where a holder of sample audio does its work: on a thread of its own, joined by the holder's
// destructor, or at once on the thread that makes the holder, for a caller that would only wait.
enum class WorkThread
{
    Own,
    Caller,
};

// A sample's audio entry, decoded on a thread of its own (or on its maker's): at most two
// channels at the file's own rate. The properties, the buffer and the loaded flag are published
// together, once; after that the properties and flags never change, so they may be read without a
// lock. The audio has one reader, the sample's resampling: once that is done the sample gives it
// back (releaseAudio), and decodes it again for the next (restoreAudio).
class SampleOriginalData
{
public:
    // Longest audio accepted, in frames: a header may declare anything.
    static constexpr std::int64_t k_maxFrames = std::int64_t{1} << 25;
    // Rates the time-stretch engine accepts; anything else would also make resampling to the
    // output rate multiply the length without bound (1 Hz to 48 kHz is x48000).
    static constexpr double k_minSampleRate = 8000.0;
    static constexpr double k_maxSampleRate = 384000.0;
    static constexpr float k_maxMagnitude = k_maxDecodedMagnitude;

    // Non-finite values become silence, the rest is clipped to k_maxMagnitude.
    static void makeFiniteAndBounded(juce::AudioBuffer<float>& buffer);

    // Starts decoding at once, or with WorkThread::Caller decodes before returning. The record and
    // the reader must outlive this holder.
    SampleOriginalData(const Model::Sample& record, Sampler::SampleBankFileReader& reader,
                       WorkThread workThread = WorkThread::Own);
    ~SampleOriginalData();

    SampleOriginalData(const SampleOriginalData&) = delete;
    SampleOriginalData& operator=(const SampleOriginalData&) = delete;

    // Lock-free; safe on the audio thread.
    bool isLoaded() const;
    bool isSuccessfullyLoaded() const;

    // Blocks until decoding has finished, successfully or not.
    void waitUntilLoaded() const;

    // Empty until decoding succeeded.
    std::optional<SampleDataProperties> getProperties() const;
    // Null until decoding succeeded, and between releaseAudio and restoreAudio.
    const juce::AudioBuffer<float>* getBuffer() const;

    // Gives the decoded audio back. Only while nothing reads it.
    void releaseAudio();
    // Decodes the audio again on the calling thread after releaseAudio; true when it is there.
    // Only while nothing reads it.
    bool restoreAudio(const Model::Sample& record, Sampler::SampleBankFileReader& reader);

private:
    void decode(const Model::Sample& record, Sampler::SampleBankFileReader& reader);
    void publish(std::optional<SampleDataProperties> properties, std::unique_ptr<juce::AudioBuffer<float>> buffer);

    std::optional<SampleDataProperties> m_properties;
    std::unique_ptr<juce::AudioBuffer<float>> m_buffer;
    // Decoding succeeded; kept when the audio is given back.
    bool m_succeeded = false;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_loadedCondition;
    std::atomic<bool> m_isLoaded{false};
    std::thread m_thread;
};
} // namespace Verod::Core::Sample
