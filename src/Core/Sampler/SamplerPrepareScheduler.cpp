#include "Core/Error.h"
#include "Core/Sampler/Sampler.h"

#include <juce_events/juce_events.h>

#include <exception>
#include <new>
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

void Sampler::PrepareScheduler::schedule(Task task)
{
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_queue.push_back(std::move(task));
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
    bool superseded = false;
    {
        std::lock_guard<std::mutex> lock(m_sampler.m_mutex);
        numChannels = m_sampler.m_preparationNumChannels;
        sampleRate = m_sampler.m_preparationSampleRate;
        bank = m_sampler.m_activeBank;
        superseded = task.Request != m_sampler.m_keyRequests[static_cast<size_t>(task.MidiNote)];
    }

    // A later assignment, unassignment or bank change has replaced this one before the worker got
    // to it. Building it anyway would hold up the voices still wanted behind every superseded
    // request: a key swept through many samples, or banks switched quickly, leaves the worker
    // seconds behind.
    if (superseded)
    {
        report(task.onDone, false);
        return;
    }

    // The bank may have changed since the task was queued.
    if (bank == nullptr || bank->getSamples().count(task.sampleId) == 0)
    {
        report(task.onDone, false);
        return;
    }

    // Slow: may wait for decoding and resampling. No lock is held. What the key's new voice needs
    // is allocated here, so running out of memory fails this key alone.
    Retired retired;
    std::unique_ptr<Sample::PlayableSample> voice;
    std::unique_ptr<MidiSampleEvent> event;
    try
    {
        retired.Events.reserve(1);
        voice = build(task, *bank, numChannels, sampleRate);
        if (voice != nullptr)
        {
            m_sampler.ensureScratch(task.MidiNote);
            event = std::make_unique<MidiSampleEvent>(task.sampleId);
        }
    }
    catch (const std::exception& error)
    {
        reportUnbuilt(*bank, task.sampleId, error);
        voice.reset();
    }

    bool formatChanged = false;
    bool bankChanged = false;
    bool swappedIn = false;
    {
        std::lock_guard<std::mutex> lock(m_sampler.m_mutex);
        formatChanged = numChannels != m_sampler.m_preparationNumChannels
                        || sampleRate != m_sampler.m_preparationSampleRate;
        bankChanged = bank != m_sampler.m_activeBank;
        const auto index = static_cast<size_t>(task.MidiNote);
        auto& binding = m_sampler.m_keyBindings[index];
        const bool current = task.Request == m_sampler.m_keyRequests[index];
        // A stale voice only stands in while a later assignment of the key is still coming;
        // a key unassigned or bound to a modifier meanwhile stays so.
        const bool wanted = current || binding.Status == KeyStatus::Pending;
        if (!formatChanged && !bankChanged && wanted)
        {
            if (voice != nullptr)
            {
                m_sampler.removeVoiceLocked(task.MidiNote, retired);
                if (!m_sampler.m_midiBinding->bind(task.MidiNote, event.release()))
                    fatal("Unexpected MIDI binding condition");
                // Playable from here on: it goes live with its key's settings as they are now.
                voice->getTemporaryProperties() = m_sampler.m_keySettings[index];
                m_sampler.m_assignedSamples[index] = std::move(voice);
                swappedIn = true;
                m_sampler.publishLocked(task.MidiNote);
            }
            else if (current)
            {
                // A stale voice standing in goes too: the key is silent, as its assignment failed.
                m_sampler.removeVoiceLocked(task.MidiNote, retired);
            }
            if (current)
                binding = { swappedIn ? KeyStatus::Ready : KeyStatus::Failed, task.sampleId };
        }
    }
    m_sampler.destroy(retired);

    if (formatChanged && !bankChanged)
    {
        // Built for a format that has been replaced meanwhile: build it again for the new one.
        schedule(std::move(task));
        return;
    }
    report(task.onDone, swappedIn);
}

std::unique_ptr<Sample::PlayableSample> Sampler::PrepareScheduler::build(const Task& task, const SampleBank& bank,
                                                                         int numChannels, double sampleRate)
{
    const auto context = Sample::SampleRenderContext::constructForPreview(numChannels, sampleRate);
    auto voice = std::make_unique<Sample::PlayableSample>(bank.getSamples().at(task.sampleId));
    if (voice->prepare(context))
        return voice;
    return nullptr;
}

// A voice that cannot get its memory or its thread fails like one whose audio does not decode:
// the key is silent, with the reason on the error stream.
void Sampler::PrepareScheduler::reportUnbuilt(const SampleBank& bank, int sampleId, const std::exception& error)
{
    const auto& name = bank.getSamples().at(sampleId)->getRecord().Name;
    if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr)
        Error() << "The voice of \"" << name << "\" cannot be set up: out of memory";
    else if (dynamic_cast<const std::system_error*>(&error) != nullptr)
        Error() << "The voice of \"" << name << "\" cannot be set up: a thread for it cannot be started ("
                << error.what() << ")";
    else
        Error() << "The voice of \"" << name << "\" cannot be set up: " << error.what();
}
} // namespace Verod::Core::Sampler
