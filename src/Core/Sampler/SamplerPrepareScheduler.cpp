#include "Core/Error.h"
#include "Core/Sampler/Sampler.h"

#include <juce_events/juce_events.h>

#include <system_error>

namespace Verod::Core::Sampler
{
Sampler::PrepareScheduler::PrepareScheduler(Sampler& sampler) : m_sampler(sampler)
{
    try
    {
        m_worker = std::thread([this] { run(); });
    }
    catch (const std::system_error& error)
    {
        throw std::system_error(error.code(), "thread constructor failed");
    }
}

Sampler::PrepareScheduler::~PrepareScheduler()
{
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_stop.store(true);
    }
    m_wakeUp.notify_all();
    if (m_worker.joinable())
        m_worker.join();
}

void Sampler::PrepareScheduler::schedule(int midiNote, int sampleId, std::function<void(bool)> onDone,
                                         std::optional<Sample::TemporaryProperties> properties)
{
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_queue.push_back(Task { midiNote, sampleId, std::move(onDone), std::move(properties) });
    }
    m_wakeUp.notify_one();
}

void Sampler::PrepareScheduler::report(std::function<void(bool)>& onDone, bool success)
{
    if (!onDone)
        return;
    juce::MessageManager::callAsync([callback = std::move(onDone), success] { callback(success); });
}

void Sampler::PrepareScheduler::run()
{
    while (true)
    {
        Task task;
        {
            std::unique_lock<std::mutex> lock(m_queueMutex);
            m_wakeUp.wait(lock, [this] { return m_stop.load() || !m_queue.empty(); });
            // Queued tasks are dropped without their callbacks.
            if (m_stop.load())
                return;
            task = std::move(m_queue.front());
            m_queue.pop_front();
        }
        perform(task);
    }
}

void Sampler::PrepareScheduler::perform(Task& task)
{
    int numChannels = 0;
    double sampleRate = 0.0;
    std::shared_ptr<SampleBank> bank;
    {
        std::lock_guard<std::mutex> lock(m_sampler.m_mutex);
        numChannels = m_sampler.m_preparationNumChannels;
        sampleRate = m_sampler.m_preparationSampleRate;
        bank = m_sampler.m_activeBank;
    }

    // The bank may have changed since the task was queued.
    if (bank == nullptr || bank->getSamples().count(task.sampleId) == 0)
    {
        report(task.onDone, false);
        return;
    }

    const auto context = Sample::SampleRenderContext::constructForPreview(numChannels, sampleRate);
    auto voice = std::make_unique<Sample::PlayableSample>(bank->getSamples().at(task.sampleId));
    if (task.Properties.has_value())
        voice->getTemporaryProperties() = *task.Properties;
    // Slow: may wait for decoding and resampling. No lock is held.
    if (!voice->prepare(context))
    {
        report(task.onDone, false);
        return;
    }

    std::unique_ptr<Sample::PlayableSample> oldVoice;
    bool formatChanged = false;
    bool bankChanged = false;
    {
        std::lock_guard<std::mutex> lock(m_sampler.m_mutex);
        formatChanged = numChannels != m_sampler.m_preparationNumChannels
                        || sampleRate != m_sampler.m_preparationSampleRate;
        bankChanged = bank != m_sampler.m_activeBank;
        if (!formatChanged && !bankChanged)
        {
            oldVoice = m_sampler.removeVoiceLocked(task.MidiNote);
            if (!m_sampler.m_midiBinding->bind(task.MidiNote, new MidiSampleEvent(task.sampleId)))
                fatal("Unexpected MIDI binding condition");
            m_sampler.m_assignedSamples[task.MidiNote] = std::move(voice);
        }
    }

    if (bankChanged)
    {
        report(task.onDone, false);
        return;
    }
    if (formatChanged)
    {
        // Built for a format that has been replaced meanwhile: build it again for the new one.
        schedule(task.MidiNote, task.sampleId, std::move(task.onDone), std::move(task.Properties));
        return;
    }
    report(task.onDone, true);
}
} // namespace Verod::Core::Sampler
