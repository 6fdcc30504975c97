#include "Core/Sample/SamplePreProcessedData.h"

#include "Core/Error.h"
#include "Core/Sample/SampleOriginalData.h"

#include <cmath>
#include <limits>
#include <system_error>

namespace Verod::Core::Sample
{
int SamplePreProcessedData::targetLength(const SampleDataProperties& source, double targetSampleRate)
{
    const auto ratio = source.SampleRate / targetSampleRate;
    if (!(ratio > 0.0) || !std::isfinite(ratio))
        return 0;
    // The quotient, truncated: 96000 frames from 48 kHz to 44.1 kHz give 88199, not 88200.
    const auto length = static_cast<double>(source.NumSamples) / ratio;
    // Never longer than a decoded sample may be: the source rate is bounded, this keeps any
    // caller-supplied properties bounded too.
    if (!(length >= 1.0) || length > static_cast<double>(SampleOriginalData::k_maxFrames))
        return 0;
    return static_cast<int>(length);
}

SamplePreProcessedData::SamplePreProcessedData(SampleRenderContext context, const SampleOriginalData& source,
                                               WorkThread workThread)
    : m_context(std::move(context))
{
    if (workThread == WorkThread::Caller)
    {
        resample(source);
        return;
    }
    try
    {
        m_thread = std::thread([this, &source] { resample(source); });
    }
    catch (const std::system_error&)
    {
        // No thread to be had: the sample is resampled here, on the preparing thread.
        resample(source);
    }
}

SamplePreProcessedData::~SamplePreProcessedData()
{
    if (m_thread.joinable())
        m_thread.join();
}

bool SamplePreProcessedData::isDone() const
{
    return m_isDone.load(std::memory_order_acquire);
}

const juce::AudioBuffer<float>* SamplePreProcessedData::getBuffer() const
{
    return isDone() ? m_buffer.get() : nullptr;
}

std::optional<SampleDataProperties> SamplePreProcessedData::getProperties() const
{
    return isDone() ? m_properties : std::nullopt;
}

void SamplePreProcessedData::waitUntilDone() const
{
    std::unique_lock lock(m_mutex);
    m_doneCondition.wait(lock, [this] { return m_isDone.load(std::memory_order_relaxed); });
}

void SamplePreProcessedData::resample(const SampleOriginalData& source)
{
    const auto published = source.getProperties();
    const auto* sourceProperties = published ? &*published : nullptr;
    CORE_ASSERT(sourceProperties != nullptr);
    const auto* data = source.getBuffer();
    CORE_ASSERT(data != nullptr);

    // Callers check the length first; a context that slips through leaves the data empty
    // rather than ending the process.
    const auto length = targetLength(*sourceProperties, m_context.CurrentSampleRate);
    if (length <= 0 || m_context.CurrentNumChannels <= 0)
    {
        publish(std::nullopt, nullptr);
        return;
    }

    const auto ratio = sourceProperties->SampleRate / m_context.CurrentSampleRate;
    std::unique_ptr<juce::AudioBuffer<float>> output;
    try
    {
        output = std::make_unique<juce::AudioBuffer<float>>(m_context.CurrentNumChannels, length);
    }
    catch (const std::bad_alloc&)
    {
        Error() << "Could not allocate resampled audio";
        publish(std::nullopt, nullptr);
        return;
    }

    for (int channel = 0; channel < m_context.CurrentNumChannels; ++channel)
    {
        if (channel < data->getNumChannels())
        {
            juce::LagrangeInterpolator interpolator;
            // Told how many input frames exist, the interpolator feeds zeros rather than read
            // past the end when rounding asks for one frame more.
            interpolator.process(ratio, data->getReadPointer(channel), output->getWritePointer(channel), length,
                                 data->getNumSamples(), 0);
        }
        else
        {
            output->copyFrom(channel, 0, *output, 0, 0, length);
        }
    }

    publish(SampleDataProperties{m_context.CurrentSampleRate, length, m_context.CurrentNumChannels,
                                 sourceProperties->Bpm},
            std::move(output));
}

void SamplePreProcessedData::publish(std::optional<SampleDataProperties> properties,
                                     std::unique_ptr<juce::AudioBuffer<float>> buffer)
{
    {
        std::lock_guard lock(m_mutex);
        m_properties = properties;
        m_buffer = std::move(buffer);
        m_isDone.store(true, std::memory_order_release);
    }
    m_doneCondition.notify_all();
}
} // namespace Verod::Core::Sample
