#include "Core/Sample/SampleOriginalData.h"

#include "Core/Error.h"
#include "Core/Exception.h"
#include "Core/Sampler/SampleBankFileReader.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <system_error>

namespace Verod::Core::Sample
{
namespace
{
// Reads the entry's audio; writes the reason for a failure as one error line and returns null.
std::unique_ptr<juce::AudioBuffer<float>> readEntry(const Model::Sample& record, Sampler::SampleBankFileReader& reader,
                                                    SampleDataProperties& properties)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    const auto bytes = reader.getEntryData(record.Audio);
    std::unique_ptr<juce::AudioFormatReader> audioReader(
        formats.createReaderFor(std::make_unique<juce::MemoryInputStream>(bytes.data(), bytes.size(), true)));
    if (audioReader == nullptr)
    {
        Error() << "No audio format reader can read the audio sample";
        return nullptr;
    }

    properties.SampleRate = audioReader->sampleRate;
    properties.Bpm = record.Bpm ? static_cast<double>(*record.Bpm) : 120.0;
    if (!(properties.SampleRate >= SampleOriginalData::k_minSampleRate
          && properties.SampleRate <= SampleOriginalData::k_maxSampleRate))
    {
        Error() << "Sample rate of sample is invalid";
        return nullptr;
    }

    // A header may declare any length: refuse an empty or implausibly long one before allocating.
    const auto length = audioReader->lengthInSamples;
    if (length <= 0 || length > SampleOriginalData::k_maxFrames)
    {
        Error() << "Length of sample is invalid";
        return nullptr;
    }

    properties.NumSamples = static_cast<std::int32_t>(length);
    properties.NumChannels = static_cast<std::int32_t>(audioReader->numChannels);
    const auto numChannels = juce::jmin(properties.NumChannels, 2);
    if (numChannels <= 0)
    {
        Error() << "Could not read audio data";
        return nullptr;
    }

    auto buffer = std::make_unique<juce::AudioBuffer<float>>(numChannels, properties.NumSamples);
    if (!audioReader->read(buffer.get(), 0, properties.NumSamples, 0, true, true))
    {
        Error() << "Could not read audio data";
        return nullptr;
    }
    SampleOriginalData::makeFiniteAndBounded(*buffer);
    return buffer;
}

// As readEntry, with a failure thrown on the way (a broken entry, or no memory for a huge one)
// reported the same way: the sample stays silent, like after any failed decode.
std::unique_ptr<juce::AudioBuffer<float>> decodeEntry(const Model::Sample& record,
                                                      Sampler::SampleBankFileReader& reader,
                                                      SampleDataProperties& properties)
{
    try
    {
        return readEntry(record, reader, properties);
    }
    catch (const Exception& e)
    {
        Error() << e.getMessage();
    }
    catch (const std::exception&)
    {
        Error() << "Could not read audio data";
    }
    return nullptr;
}
} // namespace

void SampleOriginalData::makeFiniteAndBounded(juce::AudioBuffer<float>& buffer)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        auto* data = buffer.getWritePointer(channel);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            data[i] = finiteAndBounded(data[i]);
    }
}

SampleOriginalData::SampleOriginalData(const Model::Sample& record, Sampler::SampleBankFileReader& reader,
                                       WorkThread workThread)
{
    if (workThread == WorkThread::Caller)
    {
        decode(record, reader);
        return;
    }
    try
    {
        m_thread = std::thread([this, &record, &reader] { decode(record, reader); });
    }
    catch (const std::system_error&)
    {
        // No thread to be had (the process is out of threads or address space): the sample
        // decodes here instead of leaving the whole bank unloaded.
        decode(record, reader);
    }
}

SampleOriginalData::~SampleOriginalData()
{
    if (m_thread.joinable())
        m_thread.join();
}

bool SampleOriginalData::isLoaded() const
{
    return m_isLoaded.load(std::memory_order_acquire);
}

bool SampleOriginalData::isSuccessfullyLoaded() const
{
    return isLoaded() && m_succeeded;
}

void SampleOriginalData::waitUntilLoaded() const
{
    std::unique_lock lock(m_mutex);
    m_loadedCondition.wait(lock, [this] { return m_isLoaded.load(std::memory_order_relaxed); });
}

std::optional<SampleDataProperties> SampleOriginalData::getProperties() const
{
    return isLoaded() ? m_properties : std::nullopt;
}

const juce::AudioBuffer<float>* SampleOriginalData::getBuffer() const
{
    return isLoaded() ? m_buffer.get() : nullptr;
}

void SampleOriginalData::releaseAudio()
{
    std::unique_ptr<juce::AudioBuffer<float>> released;
    {
        std::lock_guard lock(m_mutex);
        released = std::move(m_buffer);
    }
}

bool SampleOriginalData::restoreAudio(const Model::Sample& record, Sampler::SampleBankFileReader& reader)
{
    waitUntilLoaded();
    {
        std::lock_guard lock(m_mutex);
        if (m_buffer != nullptr || !m_succeeded)
            return m_buffer != nullptr;
    }
    SampleDataProperties properties;
    auto buffer = decodeEntry(record, reader, properties);
    // The entry decodes as it did the first time; anything else is refused.
    if (buffer == nullptr || properties.NumSamples != m_properties->NumSamples
        || properties.NumChannels != m_properties->NumChannels || properties.SampleRate != m_properties->SampleRate)
        return false;
    std::lock_guard lock(m_mutex);
    m_buffer = std::move(buffer);
    return true;
}

void SampleOriginalData::decode(const Model::Sample& record, Sampler::SampleBankFileReader& reader)
{
    SampleDataProperties properties;
    auto buffer = decodeEntry(record, reader, properties);
    if (buffer != nullptr)
        publish(properties, std::move(buffer));
    else
        publish(std::nullopt, nullptr);
}

void SampleOriginalData::publish(std::optional<SampleDataProperties> properties,
                                 std::unique_ptr<juce::AudioBuffer<float>> buffer)
{
    {
        std::lock_guard lock(m_mutex);
        m_properties = properties;
        m_buffer = std::move(buffer);
        m_succeeded = m_properties.has_value() && m_buffer != nullptr;
        // Release: whoever sees the flag also sees the properties and the buffer.
        m_isLoaded.store(true, std::memory_order_release);
    }
    m_loadedCondition.notify_all();
}
} // namespace Verod::Core::Sample
