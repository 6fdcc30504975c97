#include "Core/Sampler/Sampler.h"

#include "Core/Constants.h"
#include "Core/Error.h"
#include "Core/Sample/EngineCapacity.h"
#include "Core/Util/ResidentMemory.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <new>

namespace Verod::Core::Sampler
{
namespace
{
std::unordered_map<int, int> makeWhiteKeyIndices()
{
    return { { 48, 0 }, { 50, 1 }, { 52, 2 }, { 53, 3 }, { 55, 4 },  { 57, 5 },  { 59, 6 },
             { 60, 7 }, { 62, 8 }, { 64, 9 }, { 65, 10 }, { 67, 11 }, { 69, 12 }, { 71, 13 } };
}

bool canRender(const Sample::PlayableSample& voice)
{
    const auto& sample = voice.getSample();
    return voice.isPrepared() && sample.hasOriginalData() && sample.getOriginalData()->isSuccessfullyLoaded();
}

// Adds item, expected to cost itemWork, to the first count entries, which stay costliest first;
// ties keep the order the items came in.
template <typename Item, std::size_t N>
void insertCostliestFirst(std::array<int, N>& work, std::array<Item, N>& items, int count, int itemWork, Item item)
{
    auto at = static_cast<std::size_t>(count);
    for (; at > 0 && work[at - 1] < itemWork; --at)
    {
        work[at] = work[at - 1];
        items[at] = items[at - 1];
    }
    work[at] = itemWork;
    items[at] = item;
}
} // namespace

Sampler::Sampler()
    : m_midiBinding(std::make_unique<MidiBinding>()), m_whiteKeyIndices(makeWhiteKeyIndices()), m_scheduler(*this)
{
}

Sampler::~Sampler() = default;

void Sampler::renderNextBlock(juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, int startSample,
                              int numSamples, const Sample::SampleRenderContext& context)
{
    if (context.CurrentNumChannels < 1)
        fatal("Number of channels is invalid");
    if (!(context.CurrentSampleRate > 0.0))
        fatal("Sample rate is invalid");

    // The steps the last block left to the workers are done before any voice is touched.
    m_renderPool.join();
    // Marks the block before any voice is read: a holder that nulls a voice from here on waits
    // for the block's end before destroying it.
    m_audioBlocks.fetch_add(1);
    if (!m_audioHasBank.load())
    {
        m_voicesSounding.store(false, std::memory_order_relaxed);
        m_audioBlocks.fetch_add(1);
        return;
    }

    growVoices(context);

    for (const auto& [note, keyIndex] : m_whiteKeyIndices)
        if (auto* voice = audioVoice(note))
            m_playbackPositions[static_cast<size_t>(keyIndex)].store(voice->getState().Position,
                                                                     std::memory_order_relaxed);

    // Events inside the window split the rendering; the rest are handled afterwards, in order.
    int index = 0;
    auto it = midi.begin();
    while (it != midi.end() && (*it).samplePosition < startSample)
    {
        ++it;
        ++index;
    }
    const int handledFrom = index;
    int handledTo = index;

    int windowStart = startSample;
    int remaining = numSamples;
    while (remaining > 0)
    {
        if (it == midi.end())
        {
            renderRange(buffer, windowStart, remaining, context);
            break;
        }
        const auto metadata = *it;
        const int distance = metadata.samplePosition - windowStart;
        if (distance >= remaining)
        {
            renderRange(buffer, windowStart, remaining, context);
            break;
        }
        if (distance > 0)
            renderRange(buffer, windowStart, distance, context);
        m_eventFramesLeft = remaining - distance;
        handleMidiEvent(metadata.getMessage(), context);
        ++it;
        ++index;
        handledTo = index;
        windowStart = metadata.samplePosition;
        remaining -= distance;
    }

    // Events outside the window start their notes at the next block.
    m_eventFramesLeft = 0;
    index = 0;
    for (const auto metadata : midi)
    {
        if (index < handledFrom || index >= handledTo)
            handleMidiEvent(metadata.getMessage(), context);
        ++index;
    }

    // With workers, the engine steps due in the next block run on them now, between the blocks,
    // costliest first; the block counts as left once they have.
    const bool runAhead = m_renderPool.getNumWorkers() > 0;
    bool sounding = false;
    int numAhead = 0;
    for (auto& key : m_audioKeys)
        if (auto* voice = key.Voice.load())
        {
            voice->notifyEndOfBuffer(numSamples, runAhead);
            sounding = sounding || voice->getState().IsPlaying;
            const int steps = runAhead ? voice->stepsAhead() : 0;
            if (steps > 0)
                insertCostliestFirst(m_aheadWork, m_aheadVoices, numAhead++, steps, voice);
        }
    m_voicesSounding.store(sounding, std::memory_order_relaxed);
    if (numAhead == 0)
    {
        m_audioBlocks.fetch_add(1);
        return;
    }
    m_aheadLeft.store(numAhead, std::memory_order_relaxed);
    m_renderPool.launch(numAhead, &Sampler::runAheadJob, this);
}

void Sampler::growVoices(const Sample::SampleRenderContext& context)
{
    const double bpm = context.TargetBpm.value_or(m_targetBpm.load(std::memory_order_relaxed));
    m_targetBpm.store(bpm, std::memory_order_relaxed);
    for (int note = 0; note < k_numNotes; ++note)
    {
        const auto index = static_cast<size_t>(note);
        auto& key = m_audioKeys[index];
        const auto* voice = key.Voice.load();
        if (voice == nullptr || !voice->isPrepared())
            continue;
        if (m_askedVoice[index] != voice)
        {
            m_askedVoice[index] = voice;
            m_askedFloor[index] = voice->getEngineFloor();
            m_askedStretch[index] = voice->getShortestStretch();
        }
        const auto& sample = voice->getSample().getProperties();
        const auto& settings = voice->getTemporaryProperties();
        const float needed = Sample::EngineCapacity::floorFor(sample, settings, bpm);
        const float neededStretch = Sample::EngineCapacity::stretchStepFor(sample, settings, bpm);
        const bool floorGrows = needed < m_askedFloor[index] && needed < voice->getEngineFloor();
        const bool lineGrows = neededStretch < m_askedStretch[index] && neededStretch < voice->getShortestStretch();
        if (floorGrows || lineGrows)
        {
            if (floorGrows)
                m_askedFloor[index] = needed;
            if (lineGrows)
            {
                m_askedStretch[index] = neededStretch;
                key.GrowStretchTo.store(neededStretch);
            }
            key.Growing.store(true);
            // A line grown alone keeps the lowest floor asked for.
            key.GrowTo.store(m_askedFloor[index]);
            m_scheduler.wake();
        }

        // A sounding voice plays on, clamped: swapping it would cut its note.
        if (voice->getState().IsPlaying || voice->hasPendingStart())
            continue;
        if (m_waitsForGrowth)
            while (key.Growing.load())
                std::this_thread::sleep_for(std::chrono::microseconds(100));
        if (key.GrownReady.load())
            swapInGrownVoice(note);
    }
}

void Sampler::swapInGrownVoice(int note)
{
    std::unique_lock<std::mutex> lock(m_mutex, std::defer_lock);
    // Offline the block may wait for the mutex; live it tries again next block.
    if (m_waitsForGrowth)
        lock.lock();
    else if (!lock.try_lock())
        return;
    const auto index = static_cast<size_t>(note);
    auto& grown = m_grownVoices[index];
    if (grown == nullptr || m_grownSwapped[index] || findAssignedSampleLocked(note) == nullptr)
        return;
    // Goes live with its key's settings as they are now; copying them allocates nothing.
    grown->getTemporaryProperties() = m_keySettings[index];
    std::swap(m_assignedSamples[index], grown);
    m_grownSwapped[index] = true;
    m_grownSwappedAt[index] = m_audioBlocks.load();
    m_audioKeys[index].GrownReady.store(false);
    publishLocked(note);
    lock.unlock();
    // The worker destroys the old voice once this block is over.
    m_scheduler.wake();
}

void Sampler::runAheadJob(void* sampler, int index)
{
    auto& self = *static_cast<Sampler*>(sampler);
    self.m_aheadVoices[static_cast<size_t>(index)]->runAhead();
    if (self.m_aheadLeft.fetch_sub(1, std::memory_order_acq_rel) == 1)
        self.m_audioBlocks.fetch_add(1);
}

void Sampler::publishLocked(int note)
{
    auto& key = m_audioKeys[static_cast<size_t>(note)];
    key.Voice.store(findAssignedSampleLocked(note));
    const auto* modifier = dynamic_cast<const MidiModifierEvent*>(m_midiBinding->getEvent(note));
    key.Modifier.store(modifier != nullptr ? static_cast<int>(modifier->getModifierKind()) : k_noModifier);
}

Sample::PlayableSample* Sampler::audioVoice(int note) const
{
    return isValidNote(note) ? m_audioKeys[static_cast<size_t>(note)].Voice.load() : nullptr;
}

void Sampler::renderRange(juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                          const Sample::SampleRenderContext& context)
{
    const int numChannels = buffer.getNumChannels();
    if (numChannels < 1)
        return;
    if (numSamples > k_scratchFrames || numChannels > k_scratchChannels)
    {
        renderRangeDirectly(buffer, startSample, numSamples, context);
        return;
    }

    int numJobs = 0;
    for (auto& key : m_audioKeys)
    {
        auto* voice = key.Voice.load();
        if (voice == nullptr || !voice->getState().IsPlaying)
            continue;
        // Made before the note's first voice was published.
        auto* scratch = key.Scratch.load();
        if (scratch != nullptr)
            m_voiceJobs[static_cast<size_t>(numJobs++)] = { voice, scratch };
    }
    // The costliest jobs are claimed first (a note's start, a voice whose engine cycle falls due
    // in this block), so the light ones fill in around them instead of queueing after them.
    // Ties keep note order. Who renders what never changes what is heard.
    for (int job = 0; job < numJobs; ++job)
        insertCostliestFirst(m_jobWork, m_jobOrder, job,
                             m_voiceJobs[static_cast<size_t>(job)].Voice->expectedWork(numSamples),
                             static_cast<std::uint8_t>(job));
    m_window = { numSamples, numChannels, &context };
    m_renderPool.run(numJobs, &Sampler::renderVoiceJob, this);

    // Note order, whoever rendered what: the same additions in the same order every time. The
    // running sum is never -0, so adding a silent tail leaves it as it is.
    constexpr int tailOffset = k_scratchChannels * k_scratchFrames;
    for (int job = 0; job < numJobs; ++job)
    {
        const float* scratch = m_voiceJobs[static_cast<size_t>(job)].Scratch;
        for (int channel = 0; channel < numChannels; ++channel)
        {
            float* output = buffer.getWritePointer(channel, startSample);
            juce::FloatVectorOperations::add(output, scratch + tailOffset + channel * k_scratchFrames, numSamples);
            juce::FloatVectorOperations::add(output, scratch + channel * k_scratchFrames, numSamples);
        }
    }
}

void Sampler::renderVoiceJob(void* sampler, int index)
{
    auto& self = *static_cast<Sampler*>(sampler);
    const auto& job = self.m_voiceJobs[self.m_jobOrder[static_cast<size_t>(index)]];
    const auto& window = self.m_window;
    float* channels[k_scratchChannels] {};
    float* tailChannels[k_scratchChannels] {};
    for (int channel = 0; channel < window.NumChannels; ++channel)
    {
        channels[channel] = job.Scratch + channel * k_scratchFrames;
        tailChannels[channel] = channels[channel] + k_scratchChannels * k_scratchFrames;
        juce::FloatVectorOperations::clear(channels[channel], window.NumSamples);
        juce::FloatVectorOperations::clear(tailChannels[channel], window.NumSamples);
    }
    // These refer to the scratch buffer: their few channel pointers live inside them, nothing is
    // allocated.
    juce::AudioBuffer<float> scratch(channels, window.NumChannels, window.NumSamples);
    juce::AudioBuffer<float> tail(tailChannels, window.NumChannels, window.NumSamples);
    // A voice that cannot render leaves its scratch silent; the others still sound.
    job.Voice->renderNextBlock(scratch, 0, window.NumSamples, *window.Context, self.m_modifierState, &tail);
}

void Sampler::ensureScratch(int note)
{
    auto& slot = m_audioKeys[static_cast<size_t>(note)].Scratch;
    if (slot.load() != nullptr)
        return;
    constexpr auto size = 2 * static_cast<size_t>(k_scratchChannels) * static_cast<size_t>(k_scratchFrames);
    auto* scratch = new float[size]();
    // Rendered into on the audio thread and the workers: resident now, so they fault no page in.
    Util::makeResident(scratch, size * sizeof(float));
    float* none = nullptr;
    if (!slot.compare_exchange_strong(none, scratch))
        delete[] scratch;
}

void Sampler::renderRangeDirectly(juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                                  const Sample::SampleRenderContext& context)
{
    for (auto& key : m_audioKeys)
    {
        auto* voice = key.Voice.load();
        if (voice == nullptr || !voice->getState().IsPlaying)
            continue;
        // A voice that cannot render is skipped; the voices after it still sound.
        voice->renderNextBlock(buffer, startSample, numSamples, context, m_modifierState);
    }
}

void Sampler::handleMidiEvent(const juce::MidiMessage& message, const Sample::SampleRenderContext& context)
{
    const int channel = message.getChannel();
    if (message.isNoteOn())
    {
        noteOn(channel, message.getNoteNumber(), message.getFloatVelocity(), context);
    }
    else if (message.isNoteOff())
    {
        noteOff(channel, message.getNoteNumber(), message.getFloatVelocity(), true);
    }
    else if (message.isAllNotesOff() || message.isAllSoundOff())
    {
        for (auto& key : m_audioKeys)
        {
            auto* voice = key.Voice.load();
            if (voice != nullptr && voice->getState().IsPlaying && voice->getState().MidiChannel == channel)
                voice->stop(true);
        }
    }
}

void Sampler::noteOn(int midiChannel, int midiNoteNumber, float velocity, const Sample::SampleRenderContext& context)
{
    juce::ignoreUnused(velocity);
    if (!isValidNote(midiNoteNumber))
        return;
    const int modifier = m_audioKeys[static_cast<size_t>(midiNoteNumber)].Modifier.load();
    if (modifier != k_noModifier)
    {
        m_modifierState.enable(static_cast<ModifierKind>(modifier));
        return;
    }
    auto* found = audioVoice(midiNoteNumber);
    if (found == nullptr)
        return;
    Sample::PlayableSample& voice = *found;
    const auto& state = voice.getState();
    const auto& properties = voice.getTemporaryProperties();
    const bool playingOnChannel = state.IsPlaying && state.MidiChannel == midiChannel;

    if (properties.IsLatched && playingOnChannel)
    {
        voice.stop(true);
        return;
    }
    if (properties.ChokeGroup.has_value())
    {
        for (auto& key : m_audioKeys)
        {
            auto* other = key.Voice.load();
            if (other == nullptr)
                continue;
            const auto& group = other->getTemporaryProperties().ChokeGroup;
            if (group.has_value() && *group == *properties.ChokeGroup)
                other->stop(true);
        }
    }
    if (playingOnChannel)
        voice.stop(true);
    // A voice whose audio never decoded is never started, so it never holds the note.
    if (!canRender(voice))
        return;
    startSample(voice, midiChannel, context, m_modifierState);
}

void Sampler::noteOff(int midiChannel, int midiNoteNumber, float velocity, bool allowTailOff)
{
    juce::ignoreUnused(velocity);
    if (!isValidNote(midiNoteNumber))
        return;
    const int modifier = m_audioKeys[static_cast<size_t>(midiNoteNumber)].Modifier.load();
    if (modifier != k_noModifier)
    {
        m_modifierState.disable(static_cast<ModifierKind>(modifier));
        return;
    }
    auto* voice = audioVoice(midiNoteNumber);
    if (voice == nullptr)
        return;
    if (voice->getTemporaryProperties().IsLatched)
        return;
    if (voice->getState().MidiChannel != midiChannel)
        return;
    voice->stop(allowTailOff);
}

void Sampler::startSample(Sample::PlayableSample& sample, int midiChannel, const Sample::SampleRenderContext& context,
                          const Sample::ModifierState& modifierState)
{
    CORE_ASSERT(midiChannel >= 1 && midiChannel <= static_cast<int>(Constants::k_maxMidiChannels));
    sample.start(context, modifierState, midiChannel, m_eventFramesLeft);
}

void Sampler::removeVoiceLocked(int note, Retired& retired)
{
    const auto index = static_cast<size_t>(note);
    if (auto event = m_midiBinding->unbind(note))
        retired.Events[index] = std::move(event);
    if (m_assignedSamples[index] != nullptr)
        retired.Voices[index] = std::move(m_assignedSamples[index]);
    // A grown voice was built for the voice that goes, and goes with it.
    if (m_grownVoices[index] != nullptr)
        retired.Grown[index] = std::move(m_grownVoices[index]);
    m_grownSwapped[index] = false;
    m_audioKeys[index].GrownReady.store(false);
    publishLocked(note);
}

void Sampler::waitForAudioBlock() const
{
    // The pointers were nulled before this load; a block that starts later cannot see them.
    const auto blocks = m_audioBlocks.load();
    if (blocks % 2 == 0)
        return;
    while (m_audioBlocks.load() == blocks)
        std::this_thread::yield();
}

void Sampler::destroy(Retired& retired)
{
    const auto any = [](const VoiceTable& voices)
    { return std::any_of(voices.begin(), voices.end(), [](const auto& voice) { return voice != nullptr; }); };
    const bool destroying = any(retired.Voices) || any(retired.Grown);
    if (destroying)
        waitForAudioBlock();
    for (auto& voice : retired.Voices)
        voice.reset();
    for (auto& voice : retired.Grown)
        voice.reset();
    for (auto& event : retired.Events)
        event.reset();
    if (destroying)
    {
        m_memoryToReturn.store(true);
        m_scheduler.wake();
    }
}

bool Sampler::assignSample(int midiNote, int sampleId, std::function<void(bool)> onDone)
{
    if (!isValidNote(midiNote))
        return false;
    Retired retired;
    PrepareScheduler::Task task { midiNote, sampleId, 0, std::move(onDone) };
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_activeBank == nullptr || m_activeBank->getSamples().count(sampleId) == 0)
            return false;
        removeVoiceLocked(midiNote, retired);
        const auto index = static_cast<size_t>(midiNote);
        task.Request = ++m_keyRequests[index];
        m_keyBindings[index] = { KeyStatus::Pending, sampleId };
    }
    destroy(retired);
    schedule(std::move(task));
    return true;
}

void Sampler::schedule(PrepareScheduler::Task task) noexcept
{
    const auto note = task.MidiNote;
    const auto request = task.Request;
    try
    {
        m_scheduler.schedule(std::move(task));
    }
    catch (const std::exception&)
    {
        // No room in the worker's queue: the key fails now instead of waiting for a task that
        // never comes.
        std::shared_ptr<const Sample::Sample> sample;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            const auto index = static_cast<size_t>(note);
            auto& binding = m_keyBindings[index];
            if (request != m_keyRequests[index] || binding.Status != KeyStatus::Pending)
                return;
            binding.Status = KeyStatus::Failed;
            m_failedForMemory[index] = true;
            if (m_activeBank != nullptr)
                if (const auto found = m_activeBank->getSamples().find(binding.SampleId);
                    found != m_activeBank->getSamples().end())
                    sample = found->second;
        }
        if (sample != nullptr)
            Error() << "The voice of \"" << sample->getRecord().Name << "\" cannot be set up: out of memory";
        else
            Error() << "The voice for note " << note << " cannot be set up: out of memory";
    }
}

void Sampler::unassignSample(int midiNote)
{
    if (!isValidNote(midiNote))
        return;
    Retired retired;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        removeVoiceLocked(midiNote, retired);
        const auto index = static_cast<size_t>(midiNote);
        ++m_keyRequests[index];
        m_keyBindings[index] = {};
    }
    destroy(retired);
}

void Sampler::assignModifier(int midiNote, ModifierKind kind)
{
    if (!isValidNote(midiNote))
        return;
    Retired retired;
    auto event = std::make_unique<MidiModifierEvent>(kind);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A modifier key has no voice: a sample bound here before goes with its binding.
        removeVoiceLocked(midiNote, retired);
        const auto index = static_cast<size_t>(midiNote);
        ++m_keyRequests[index];
        m_keyBindings[index] = {};
        if (!m_midiBinding->bind(midiNote, event.release()))
            fatal("Unexpected MIDI binding condition");
        publishLocked(midiNote);
    }
    destroy(retired);
}

Sample::PlayableSample* Sampler::getAssignedSample(int note)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return findAssignedSampleLocked(note);
}

std::shared_ptr<const Sample::Sample> Sampler::getAssignedSampleSource(int note)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto* voice = findAssignedSampleLocked(note);
    return voice != nullptr ? voice->getSamplePtr() : nullptr;
}

bool Sampler::isAssignedSamplePrepared(int note)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto* voice = findAssignedSampleLocked(note);
    return voice != nullptr && voice->isPrepared();
}

Sampler::KeyBinding Sampler::getKeyBinding(int note)
{
    if (!isValidNote(note))
        return {};
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_keyBindings[static_cast<size_t>(note)];
}

Sample::PlayableSample* Sampler::findAssignedSampleLocked(int note)
{
    if (m_activeBank == nullptr || !isValidNote(note))
        return nullptr;
    MidiEvent* event = m_midiBinding->getEvent(note);
    if (event == nullptr || event->getKind() != MidiEventKind::Sample)
        return nullptr;
    auto* voice = m_assignedSamples[static_cast<size_t>(note)].get();
    CORE_ASSERT(voice != nullptr);
    return voice;
}

float Sampler::getAssignedSamplePlaybackPosition(int keyIndex) const
{
    if (keyIndex < 0 || keyIndex >= k_numWhiteKeys)
        fatal("Index out of bounds");
    return m_playbackPositions[static_cast<size_t>(keyIndex)].load(std::memory_order_relaxed);
}

void Sampler::stopLatchedSamples()
{
    // Audio thread: its own copy of the voices, marked as a block so no voice goes meanwhile.
    m_renderPool.join();
    m_audioBlocks.fetch_add(1);
    for (auto& key : m_audioKeys)
    {
        auto* voice = key.Voice.load();
        if (voice != nullptr && voice->getState().IsPlaying && voice->getTemporaryProperties().IsLatched)
            voice->stop(true);
    }
    m_audioBlocks.fetch_add(1);
}

void Sampler::releaseResources()
{
    m_renderPool.stop();
    m_voicesSounding.store(false, std::memory_order_relaxed);
    Util::returnFreedMemory();
}

Sampler::MemoryReturn::~MemoryReturn() { Util::returnFreedMemory(); }

void Sampler::setRenderWorkers(int count) { m_renderWorkers.store(count); }

void Sampler::prepareActiveSamples(int numChannels, double sampleRate)
{
    const int workers = m_renderWorkers.load();
    try
    {
        m_renderPool.start(workers);
    }
    catch (const std::exception& error)
    {
        // Threads are memory too, and the voices may have taken it: the voices render with the
        // workers that did start, or on the audio thread alone.
        Error() << "Only " << m_renderPool.getNumWorkers() << " of " << workers
                << " render workers could be started: " << error.what();
    }
    Retired retired;
    // On the stack: preparing allocates nothing here that could fail after the keys went pending.
    std::array<PrepareScheduler::Task, k_numNotes> tasks {};
    int numTasks = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const bool formatChanged = numChannels != m_preparationNumChannels || sampleRate != m_preparationSampleRate;
        m_preparationNumChannels = numChannels;
        m_preparationSampleRate = sampleRate;
        if (m_activeBank == nullptr)
            return;
        for (int note = 0; note < k_numNotes; ++note)
        {
            const auto index = static_cast<size_t>(note);
            auto& binding = m_keyBindings[index];
            // Memory may be back by now: tried once a preparation, such a key never keeps the
            // worker busy in between.
            if (binding.Status == KeyStatus::Failed && m_failedForMemory[index]
                && m_activeBank->getSamples().count(binding.SampleId) == 1)
            {
                tasks[static_cast<size_t>(numTasks++)] = { note, binding.SampleId, ++m_keyRequests[index], {} };
                binding.Status = KeyStatus::Pending;
                continue;
            }
            const auto* voice = findAssignedSampleLocked(note);
            if (!formatChanged || voice == nullptr)
                continue;
            if (m_keyBindings[index].Status == KeyStatus::Pending)
            {
                // A voice standing in for an assignment still on its way: that one is built for
                // the new format when the worker gets to it, so only the stand-in goes.
                removeVoiceLocked(note, retired);
                continue;
            }
            const auto* sampleEvent = dynamic_cast<const MidiSampleEvent*>(m_midiBinding->getEvent(note));
            CORE_ASSERT(sampleEvent != nullptr);
            // The key keeps its voice's settings through the rebuild.
            m_keySettings[index] = voice->getTemporaryProperties();
            tasks[static_cast<size_t>(numTasks++)] = { note, sampleEvent->getSampleId(), ++m_keyRequests[index], {} };
            m_keyBindings[index] = { KeyStatus::Pending, sampleEvent->getSampleId() };
            removeVoiceLocked(note, retired);
        }
    }
    destroy(retired);
    for (int task = 0; task < numTasks; ++task)
    {
        auto& rebuild = tasks[static_cast<size_t>(task)];
        rebuild.onDone = rebuiltNotice(rebuild.MidiNote, rebuild.sampleId);
        schedule(std::move(rebuild));
    }
}

void Sampler::setOnVoiceRebuilt(std::function<void(int, int)> onRebuilt) { m_onVoiceRebuilt = std::move(onRebuilt); }

std::function<void(bool)> Sampler::rebuiltNotice(int note, int sampleId) const noexcept
{
    if (!m_onVoiceRebuilt)
        return {};
    try
    {
        return [onRebuilt = m_onVoiceRebuilt, note, sampleId](bool built)
        {
            if (built)
                onRebuilt(note, sampleId);
        };
    }
    catch (const std::bad_alloc&)
    {
        return {};
    }
}

void Sampler::onSampleBankLoaded(const SampleBankManager& manager, int bankId)
{
    juce::ignoreUnused(manager, bankId);
}

void Sampler::onActiveSampleBankChanged(const SampleBankManager& manager, int bankId)
{
    Retired retired;
    auto newBank = manager.getSampleBank(bankId);
    auto oldBinding = std::make_unique<MidiBinding>();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::swap(m_activeBank, newBank);
        retired.Voices.swap(m_assignedSamples);
        retired.Grown.swap(m_grownVoices);
        m_grownSwapped.fill(false);
        for (auto& key : m_audioKeys)
            key.GrownReady.store(false);
        std::swap(m_midiBinding, oldBinding);
        for (int note = 0; note < k_numNotes; ++note)
            publishLocked(note);
        m_audioHasBank.store(m_activeBank != nullptr);
        // Assignments still queued for the old bank are stale from here on.
        for (auto& request : m_keyRequests)
            ++request;
        m_keyBindings.fill({});
    }
    destroy(retired);
}
} // namespace Verod::Core::Sampler
