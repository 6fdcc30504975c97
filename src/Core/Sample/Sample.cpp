#include "Core/Sample/Sample.h"

#include "Core/Error.h"
#include "Core/Sampler/SampleBankFileReader.h"

#include <cfloat>
#include <cmath>
#include <utility>

namespace Verod::Core::Sample
{
namespace
{
SampleProperties makeProperties(const Model::Sample& record)
{
    SampleProperties properties;
    if (record.Bpm)
        properties.Bpm = static_cast<double>(*record.Bpm);
    if (record.Key)
        properties.Key = Music::Key(*record.Key);
    properties.IsPercussive = record.Percussive;
    return properties;
}

// Audio shorter than one output frame, or an output rate that is not a positive finite number,
// cannot be resampled; such a sample stays silent instead of ending the process.
bool canResample(const SampleDataProperties& source, const SampleRenderContext& context)
{
    if (context.CurrentNumChannels > 0 && SamplePreProcessedData::targetLength(source, context.CurrentSampleRate) > 0)
        return true;
    Error() << "Audio sample cannot be resampled to the output sample rate";
    return false;
}
} // namespace

Sample::Sample(Model::Sample record, std::shared_ptr<Sampler::SampleBankFileReader> reader)
    : m_record(std::move(record))
    , m_properties(makeProperties(m_record))
    , m_reader(std::move(reader))
{
    if (m_record.Id <= k_maxIdDecodedAtLoad)
        loadOriginalData();
}

Sample::~Sample()
{
    // The resample thread reads the decoded audio, so it ends first; the decode thread reads
    // the record and the reader, which go last.
    replacePreProcessedData(nullptr);
    m_originalData.store(nullptr, std::memory_order_release);
    m_originalDataOwner.reset();
}

bool Sample::hasOriginalData() const
{
    return m_originalData.load(std::memory_order_acquire) != nullptr;
}

void Sample::loadOriginalData()
{
    std::lock_guard lock(m_originalDataMutex);
    if (m_originalDataOwner != nullptr)
        return;
    m_originalDataOwner = std::make_unique<SampleOriginalData>(m_record, *m_reader);
    m_originalData.store(m_originalDataOwner.get(), std::memory_order_release);
}

SampleOriginalData* Sample::ownOriginalData()
{
    std::lock_guard lock(m_originalDataMutex);
    return m_originalDataOwner.get();
}

const SampleOriginalData* Sample::getOriginalData() const
{
    CORE_ASSERT(m_originalData != nullptr);
    return m_originalData.load(std::memory_order_acquire);
}

bool Sample::preProcess(const SampleRenderContext& context)
{
    const auto* existing = m_preProcessedData.load(std::memory_order_acquire);
    const auto sameRate = existing != nullptr
                          && std::abs(existing->getContext().CurrentSampleRate - context.CurrentSampleRate) < DBL_EPSILON;
    if (!sameRate)
    {
        m_isPreProcessing = true;
        // Samples past the first fourteen are decoded on first use; resampling one is such a use.
        if (!hasOriginalData())
            loadOriginalData();
        const auto* original = getOriginalData();
        original->waitUntilLoaded();

        const auto sourceProperties = original->getProperties();
        if (!sourceProperties)
            return false;

        if (!canResample(*sourceProperties, context))
        {
            // Data for the previous rate would play at the wrong speed: drop it.
            replacePreProcessedData(nullptr);
            m_isPreProcessing = false;
            return false;
        }
        // The audio a finished resampling gave back is decoded again (one still running has
        // not given it back). When that fails the data for the previous rate goes too, so no
        // caller waits on it as if it were this rate's still being made.
        if (!ownOriginalData()->restoreAudio(m_record, *m_reader))
        {
            replacePreProcessedData(nullptr);
            m_isPreProcessing = false;
            return false;
        }
        replacePreProcessedData(std::make_unique<SamplePreProcessedData>(context, *original));
    }

    const auto* data = m_preProcessedData.load(std::memory_order_acquire);
    if (m_isPreProcessing)
    {
        if (!data->isDone())
            return false;
        m_isPreProcessing = false;
        // Nothing else reads the decoded audio: voices play the resampled data, previews and
        // the waveform decode their own.
        ownOriginalData()->releaseAudio();
    }
    return data->getBuffer() != nullptr;
}

const SamplePreProcessedData* Sample::getPreProcessedData() const
{
    return m_preProcessedData.load(std::memory_order_acquire);
}

void Sample::replacePreProcessedData(std::unique_ptr<SamplePreProcessedData> data)
{
    auto previous = std::exchange(m_preProcessedDataOwner, std::move(data));
    m_preProcessedData.store(m_preProcessedDataOwner.get(), std::memory_order_release);
    previous.reset(); // waits for its resample thread
}

bool Sample::renderPreview(juce::AudioBuffer<float>& buffer, SampleDataProperties& properties,
                           const SampleRenderContext& context, bool preProcess) const
{
    // Decoded and resampled right here: the caller waits for the audio anyway, and a thread per
    // preview would start and end on every key chosen on the edit page, while notes sound.
    SampleOriginalData original(m_record, *m_reader, WorkThread::Caller);

    auto resultProperties = original.getProperties();
    const auto* source = original.getBuffer();
    if (!resultProperties || source == nullptr)
        return false;

    // Declared after the decoded data, which it reads, so it is destroyed first.
    std::unique_ptr<SamplePreProcessedData> resampled;
    if (preProcess)
    {
        if (!canResample(*resultProperties, context))
            return false;
        resampled = std::make_unique<SamplePreProcessedData>(context, original, WorkThread::Caller);
        resultProperties = resampled->getProperties();
        source = resampled->getBuffer();
        if (!resultProperties || source == nullptr)
            return false;
    }

    buffer.setSize(source->getNumChannels(), source->getNumSamples(), false, false, true);
    for (int channel = 0; channel < source->getNumChannels(); ++channel)
        buffer.copyFrom(channel, 0, *source, channel, 0, source->getNumSamples());
    properties = *resultProperties;
    return true;
}
} // namespace Verod::Core::Sample
