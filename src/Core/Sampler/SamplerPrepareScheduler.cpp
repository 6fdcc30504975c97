#include "Core/Error.h"
#include "Core/Exception.h"
#include "Core/Sample/EngineCapacity.h"
#include "Core/Sampler/Sampler.h"
#include "Core/Util/Futex.h"
#include "Core/Util/ResidentMemory.h"

#include <juce_events/juce_events.h>

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <exception>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace Verod::Core::Sampler
{
namespace
{
// How often a worker with memory to hand back looks whether the voices have gone quiet.
constexpr timespec k_returnPoll { 0, 250'000'000 };
} // namespace

// A task's completion, made before the task decides anything: posting it later allocates
// nothing of ours, so what the task settled is always reported.
class Sampler::PrepareScheduler::Completion final : public juce::MessageManager::MessageBase
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<Completion>;

    explicit Completion(std::function<void(bool)> onDone) noexcept : m_onDone(std::move(onDone)) {}

    void send(bool success) noexcept
    {
        m_success = success;
        post();
    }

private:
    void messageCallback() override { m_onDone(m_success); }

    std::function<void(bool)> m_onDone;
    bool m_success = false;
};

Sampler::PrepareScheduler::PrepareScheduler(Sampler& sampler) : m_sampler(sampler)
{
    m_graveyard.reserve(2 * k_numNotes);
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
    m_stop.store(true);
    wake();
    if (m_worker.joinable())
        m_worker.join();
}

void Sampler::PrepareScheduler::schedule(Task task)
{
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_queue.push_back(std::move(task));
    }
    wake();
}

void Sampler::PrepareScheduler::wake() noexcept
{
    // The worker reads the count before it looks for work and sleeps only while it is unchanged.
    m_signal.fetch_add(1);
    Util::futexWake(m_signal);
}

void Sampler::PrepareScheduler::run() noexcept
{
    // Nothing the worker does is expected to throw. Should something, it says what and goes on:
    // the keys after it still need their voices.
    while (true)
    {
        try
        {
            work();
            return;
        }
        catch (const std::exception& error)
        {
            Error() << "The sampler's prepare worker met a failure it did not expect: " << error.what();
        }
        catch (const Exception& error)
        {
            Error() << "The sampler's prepare worker met a failure it did not expect: " << error.getMessage();
        }
        catch (...)
        {
            Error() << "The sampler's prepare worker met a failure it did not expect";
        }
    }
}

void Sampler::PrepareScheduler::work()
{
    while (true)
    {
        const auto seen = m_signal.load();
        // Queued tasks are dropped without their callbacks.
        if (m_stop.load())
            return;
        Task task;
        bool queued = false;
        {
            std::lock_guard<std::mutex> lock(m_queueMutex);
            if (!m_queue.empty())
            {
                task = std::move(m_queue.front());
                m_queue.pop_front();
                queued = true;
            }
        }
        if (queued)
        {
            perform(task);
            continue;
        }
        const bool collected = collectSwappedOut();
        if (buildGrownVoices() || collected)
            continue;
        reap();
        if (m_graveyard.empty())
        {
            if (!m_sampler.m_memoryToReturn.load())
            {
                Util::futexWait(m_signal, seen);
                continue;
            }
            // What destroyed voices freed goes back to the system once nothing sounds: giving
            // pages back interrupts every core the process runs on, the audio thread's among
            // them, which a voice that plays must not feel. Until then it is kept for the next
            // voices, and the worker looks again every k_returnPoll.
            const bool quiet = !m_sampler.hasSoundingVoices();
            if (quiet)
            {
                m_sampler.m_memoryToReturn.store(false);
                Util::returnFreedMemory();
            }
            // Counted once the look has done what it decided.
            m_sampler.m_freedMemoryLooks.fetch_add(1);
            if (!quiet)
                Util::futexWait(m_signal, seen, &k_returnPoll);
            continue;
        }
        // Buried voices wait for the audio thread's block to end, which wakes nobody.
        const timespec pause { 0, 2'000'000 };
        Util::futexWait(m_signal, seen, &pause);
    }
}

void Sampler::PrepareScheduler::perform(Task& task)
{
    // Made before anything is decided: posting it later allocates nothing of ours. Without the
    // memory for it the key fails here, like a voice that cannot be built.
    Completion::Ptr completion;
    bool unbuildable = false;
    if (task.onDone)
    {
        try
        {
            completion = new Completion(std::move(task.onDone));
        }
        catch (const std::bad_alloc&)
        {
            unbuildable = true;
        }
    }

    bool swappedIn = false;
    try
    {
        while (attempt(task, unbuildable, swappedIn) == Outcome::FormatChanged)
        {
            // Once the scheduler stops it is dropped without its completion, like a queued task.
            if (m_stop.load())
                return;
        }
    }
    catch (const std::exception& error)
    {
        failUnexpectedly(task, error.what());
    }
    catch (const Exception& error)
    {
        failUnexpectedly(task, error.getMessage().c_str());
    }
    if (completion != nullptr)
        completion->send(swappedIn);
}

Sampler::PrepareScheduler::Outcome Sampler::PrepareScheduler::attempt(const Task& task, bool unbuildable,
                                                                      bool& swappedIn)
{
    int numChannels = 0;
    double sampleRate = 0.0;
    std::shared_ptr<SampleBank> bank;
    bool superseded = false;
    Sample::TemporaryProperties settings;
    {
        std::lock_guard<std::mutex> lock(m_sampler.m_mutex);
        numChannels = m_sampler.m_preparationNumChannels;
        sampleRate = m_sampler.m_preparationSampleRate;
        bank = m_sampler.m_activeBank;
        superseded = task.Request != m_sampler.m_keyRequests[static_cast<size_t>(task.MidiNote)];
        settings = m_sampler.m_keySettings[static_cast<size_t>(task.MidiNote)];
    }

    // A later assignment, unassignment or bank change has replaced this one before the worker got
    // to it. Building it anyway would hold up the voices still wanted behind every superseded
    // request: a key swept through many samples, or banks switched quickly, leaves the worker
    // seconds behind.
    swappedIn = false;
    if (superseded)
        return Outcome::Settled;

    // The bank may have changed since the task was queued.
    if (bank == nullptr || bank->getSamples().count(task.sampleId) == 0)
        return Outcome::Settled;
    if (m_sampler.m_beforeBuild)
        m_sampler.m_beforeBuild(task.MidiNote, task.sampleId);

    // Slow: may wait for decoding and resampling. No lock is held. What the key's new voice needs
    // is allocated here, so running out of memory fails this key alone.
    Retired retired;
    std::unique_ptr<Sample::PlayableSample> voice;
    std::unique_ptr<MidiSampleEvent> event;
    bool outOfMemory = unbuildable;
    if (unbuildable)
    {
        reportUnbuilt(*bank, task.sampleId, std::bad_alloc());
    }
    else
    {
        try
        {
            // Engines for what the key can play with its settings at the last block's tempo; a
            // setting or tempo that reaches further later grows it (Sampler::growVoices).
            const auto& sample = bank->getSamples().at(task.sampleId)->getProperties();
            const double bpm = m_sampler.m_targetBpm.load();
            voice = build(task.sampleId, *bank, numChannels, sampleRate,
                          Sample::EngineCapacity::floorFor(sample, settings, bpm),
                          Sample::EngineCapacity::stretchStepFor(sample, settings, bpm), outOfMemory);
            if (voice != nullptr)
            {
                m_sampler.ensureScratch(task.MidiNote);
                event = std::make_unique<MidiSampleEvent>(task.sampleId);
            }
        }
        catch (const std::exception& error)
        {
            reportUnbuilt(*bank, task.sampleId, error);
            outOfMemory = dynamic_cast<const std::bad_alloc*>(&error) != nullptr;
            voice.reset();
        }
    }

    bool formatChanged = false;
    bool bankChanged = false;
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
            {
                binding = { swappedIn ? KeyStatus::Ready : KeyStatus::Failed, task.sampleId };
                m_sampler.m_failedForMemory[index] = !swappedIn && outOfMemory;
            }
        }
    }
    destroyRetired(retired);

    // Built for a format that has been replaced meanwhile: build it again for the new one.
    return formatChanged && !bankChanged ? Outcome::FormatChanged : Outcome::Settled;
}

std::unique_ptr<Sample::PlayableSample> Sampler::PrepareScheduler::build(int sampleId, const SampleBank& bank,
                                                                         int numChannels, double sampleRate,
                                                                         float floor, float shortestStretch,
                                                                         bool& outOfMemory)
{
    const auto context = Sample::SampleRenderContext::constructForPreview(numChannels, sampleRate);
    auto voice = std::make_unique<Sample::PlayableSample>(bank.getSamples().at(sampleId));
    if (voice->prepare(context, floor, shortestStretch))
        return voice;
    outOfMemory = voice->ranOutOfMemory();
    return nullptr;
}

bool Sampler::PrepareScheduler::collectSwappedOut()
{
    bool collected = false;
    std::lock_guard<std::mutex> lock(m_sampler.m_mutex);
    for (size_t index = 0; index < m_sampler.m_grownVoices.size(); ++index)
        if (m_sampler.m_grownSwapped[index])
        {
            bury(std::move(m_sampler.m_grownVoices[index]), m_sampler.m_grownSwappedAt[index]);
            m_sampler.m_grownSwapped[index] = false;
            collected = true;
        }
    return collected;
}

void Sampler::PrepareScheduler::bury(std::unique_ptr<Sample::PlayableSample> voice, std::uint64_t audioBlocks)
{
    if (voice != nullptr)
        m_graveyard.emplace_back(audioBlocks, std::move(voice));
}

void Sampler::PrepareScheduler::reap()
{
    // An even count is between blocks; an odd one is over once the count has moved on.
    const auto now = m_sampler.m_audioBlocks.load();
    if (std::erase_if(m_graveyard, [now](const auto& grave) { return grave.first % 2 == 0 || grave.first != now; }) > 0)
        m_sampler.m_memoryToReturn.store(true);
}

void Sampler::PrepareScheduler::destroyRetired(Retired& retired)
{
    const auto any = [](const VoiceTable& voices)
    { return std::any_of(voices.begin(), voices.end(), [](const auto& voice) { return voice != nullptr; }); };
    if (any(retired.Voices) || any(retired.Grown))
    {
        const auto blocks = m_sampler.m_audioBlocks.load();
        while (blocks % 2 == 1 && m_sampler.m_audioBlocks.load() == blocks)
            if (!buildGrownVoices())
                std::this_thread::yield();
    }
    m_sampler.destroy(retired);
}

bool Sampler::PrepareScheduler::buildGrownVoices()
{
    bool worked = false;
    for (int note = 0; note < k_numNotes; ++note)
    {
        auto& key = m_sampler.m_audioKeys[static_cast<size_t>(note)];
        const float floor = key.GrowTo.exchange(0.0f);
        if (floor <= 0.0f)
            continue;
        worked = true;
        grow(note, floor, key.GrowStretchTo.exchange(0.0f));
        // A lower floor asked for meanwhile is built on the next round.
        key.Growing.store(false);
        if (key.GrowTo.load() > 0.0f)
            key.Growing.store(true);
    }
    return worked;
}

void Sampler::PrepareScheduler::grow(int note, float floor, float shortestStretch)
{
    const auto index = static_cast<size_t>(note);
    int numChannels = 0;
    double sampleRate = 0.0;
    std::shared_ptr<SampleBank> bank;
    std::uint64_t request = 0;
    int sampleId = 0;
    {
        std::lock_guard<std::mutex> lock(m_sampler.m_mutex);
        const auto* voice = m_sampler.findAssignedSampleLocked(note);
        if (voice == nullptr || m_sampler.m_keyBindings[index].Status != KeyStatus::Ready)
            return;
        // A voice grown for one reason keeps what it held for the other.
        if (!(shortestStretch > 0.0f) || shortestStretch > voice->getShortestStretch())
            shortestStretch = voice->getShortestStretch();
        if (!(floor < voice->getEngineFloor()) && !(shortestStretch < voice->getShortestStretch()))
            return;
        numChannels = m_sampler.m_preparationNumChannels;
        sampleRate = m_sampler.m_preparationSampleRate;
        bank = m_sampler.m_activeBank;
        request = m_sampler.m_keyRequests[index];
        sampleId = m_sampler.m_keyBindings[index].SampleId;
        // The settings may reach lower still by now.
        const auto& sample = voice->getSample().getProperties();
        const auto& settings = m_sampler.m_keySettings[index];
        const double bpm = m_sampler.m_targetBpm.load();
        floor = std::min(floor, Sample::EngineCapacity::floorFor(sample, settings, bpm));
        shortestStretch = std::min(shortestStretch, Sample::EngineCapacity::stretchStepFor(sample, settings, bpm));
    }

    // Without memory for the grown voice the old one plays on, clamped.
    std::unique_ptr<Sample::PlayableSample> voice;
    try
    {
        bool outOfMemory = false; // the old voice plays on, whatever the reason
        voice = build(sampleId, *bank, numChannels, sampleRate, floor, shortestStretch, outOfMemory);
    }
    catch (const std::exception& error)
    {
        reportUnbuilt(*bank, sampleId, error);
        return;
    }
    if (voice == nullptr)
        return;

    {
        std::lock_guard<std::mutex> lock(m_sampler.m_mutex);
        const bool current = request == m_sampler.m_keyRequests[index] && bank == m_sampler.m_activeBank
                             && numChannels == m_sampler.m_preparationNumChannels
                             && sampleRate == m_sampler.m_preparationSampleRate
                             && m_sampler.findAssignedSampleLocked(note) != nullptr;
        if (current)
        {
            // One swapped out and not yet collected, or an earlier grown one the audio thread
            // never played (its count is even: it goes at once).
            const auto blocks = m_sampler.m_grownSwapped[index] ? m_sampler.m_grownSwappedAt[index] : 0;
            bury(std::move(m_sampler.m_grownVoices[index]), blocks);
            m_sampler.m_grownVoices[index] = std::move(voice);
            m_sampler.m_grownSwapped[index] = false;
            m_sampler.m_audioKeys[index].GrownReady.store(true);
        }
    }
    // Not wanted any more: it goes here, outside the lock.
    voice.reset();
    reap();
}

void Sampler::PrepareScheduler::failUnexpectedly(const Task& task, const char* what) noexcept
{
    Error() << "The voice for note " << task.MidiNote << " cannot be set up: " << what;
    std::lock_guard<std::mutex> lock(m_sampler.m_mutex);
    const auto index = static_cast<size_t>(task.MidiNote);
    auto& binding = m_sampler.m_keyBindings[index];
    if (task.Request == m_sampler.m_keyRequests[index] && binding.Status == KeyStatus::Pending)
    {
        binding = { KeyStatus::Failed, task.sampleId };
        m_sampler.m_failedForMemory[index] = false;
    }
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
