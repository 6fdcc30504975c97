#pragma once

#include "Core/Model/Sample.h"
#include "Core/Sample/SampleDataProperties.h"
#include "Core/Sample/SampleOriginalData.h"
#include "Core/Sample/SamplePreProcessedData.h"
#include "Core/Sample/SampleProperties.h"
#include "Core/Sample/SampleRenderContext.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace Verod::Core::Sampler
{
class SampleBankFileReader;
}

namespace Verod::Core::Sample
{
// The runtime form of one bank sample: its record, its musical properties and two lazily built
// holders of audio, each filled by a short-lived thread: the decoded entry and that audio
// resampled for a render context.
//
// Threads: the prepare thread decodes and resamples (loadOriginalData, preProcess); the audio
// thread only reads (hasOriginalData, getOriginalData, getPreProcessedData, getProperties),
// never waiting. The message thread renders previews, on itself.
class Sample
{
public:
    // Samples that the fourteen keys play by default start decoding at once.
    static constexpr int k_maxIdDecodedAtLoad = 14;

    Sample(Model::Sample record, std::shared_ptr<Sampler::SampleBankFileReader> reader);
    // Waits for the resample thread, then for the decode thread.
    ~Sample();

    Sample(const Sample&) = delete;
    Sample& operator=(const Sample&) = delete;

    const SampleProperties& getProperties() const { return m_properties; }
    // The sample as the bank's metadata describes it (name, audio entry).
    const Model::Sample& getRecord() const { return m_record; }

    // Decoding has been started.
    bool hasOriginalData() const;
    // Starts decoding unless it has been started; two callers at once start it once.
    void loadOriginalData();
    // Only after decoding has been started.
    const SampleOriginalData* getOriginalData() const;

    // Starts resampling for the context's rate unless data for that rate exists, and tells
    // whether the resampled data is complete; the decoded audio is given back once it is (and
    // decoded again for another rate). Blocks until decoding has finished. Replacing data
    // for a new rate must not race a reader of the old data (the sampler drops its voices
    // first). Never true for a sample whose audio failed to decode or is too short.
    bool preProcess(const SampleRenderContext& context);
    const SamplePreProcessedData* getPreProcessedData() const;

    // Decodes the entry afresh (and resamples it for `context` when `preProcess`) into
    // `buffer`, on the calling thread, and leaves the sample's own data alone. False, with `buffer` and
    // `properties` untouched, when the audio cannot be delivered.
    bool renderPreview(juce::AudioBuffer<float>& buffer, SampleDataProperties& properties,
                       const SampleRenderContext& context, bool preProcess) const;

private:
    void replacePreProcessedData(std::unique_ptr<SamplePreProcessedData> data);
    SampleOriginalData* ownOriginalData();

    Model::Sample m_record;
    SampleProperties m_properties;
    bool m_isPreProcessing = false;
    std::shared_ptr<Sampler::SampleBankFileReader> m_reader;

    std::mutex m_originalDataMutex;
    std::unique_ptr<SampleOriginalData> m_originalDataOwner;
    std::atomic<SampleOriginalData*> m_originalData{nullptr};

    std::unique_ptr<SamplePreProcessedData> m_preProcessedDataOwner;
    std::atomic<SamplePreProcessedData*> m_preProcessedData{nullptr};
};
} // namespace Verod::Core::Sample
