#pragma once

#include "Core/Sample/SampleDataProperties.h"
#include "Core/Sample/SampleOriginalData.h"
#include "Core/Sample/SampleRenderContext.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace Verod::Core::Sample
{
// A sample's decoded audio resampled, on a thread of its own (or on its maker's), to the channel
// count and rate of a render context. Published once like the decoded data; the audio thread reads it lock-free.
class SamplePreProcessedData
{
public:
    // Frames that `source` yields at `targetSampleRate`; 0 when it is too short for the rate or
    // either rate is not a positive finite number.
    static int targetLength(const SampleDataProperties& source, double targetSampleRate);

    // Starts resampling at once, or with WorkThread::Caller resamples before returning. `source`
    // must have decoded successfully and outlive this holder.
    SamplePreProcessedData(SampleRenderContext context, const SampleOriginalData& source,
                           WorkThread workThread = WorkThread::Own);
    ~SamplePreProcessedData();

    SamplePreProcessedData(const SamplePreProcessedData&) = delete;
    SamplePreProcessedData& operator=(const SamplePreProcessedData&) = delete;

    const SampleRenderContext& getContext() const { return m_context; }

    // Lock-free; safe on the audio thread.
    bool isDone() const;
    // Null until the resampled audio is published (and for good if resampling failed).
    const juce::AudioBuffer<float>* getBuffer() const;
    std::optional<SampleDataProperties> getProperties() const;

    void waitUntilDone() const;

private:
    void resample(const SampleOriginalData& source);
    void publish(std::optional<SampleDataProperties> properties, std::unique_ptr<juce::AudioBuffer<float>> buffer);

    SampleRenderContext m_context;
    std::optional<SampleDataProperties> m_properties;
    std::unique_ptr<juce::AudioBuffer<float>> m_buffer;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_doneCondition;
    std::atomic<bool> m_isDone{false};
    std::thread m_thread;
};
} // namespace Verod::Core::Sample
