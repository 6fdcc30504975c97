#include "Core/Sampler/Sampler.h"

#include "Core/Constants.h"
#include "Core/Error.h"

namespace Verod::Core::Sampler
{
namespace
{
// Room for the events of a few blocks that could not take the mutex.
constexpr int k_deferredMidiBytes = 8192;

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
} // namespace

Sampler::Sampler()
    : m_midiBinding(std::make_unique<MidiBinding>()), m_whiteKeyIndices(makeWhiteKeyIndices()), m_scheduler(*this)
{
    m_deferredMidi.ensureSize(k_deferredMidiBytes);
}

Sampler::~Sampler() = default;

void Sampler::renderNextBlock(juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, int startSample,
                              int numSamples, const Sample::SampleRenderContext& context)
{
    if (context.CurrentNumChannels < 1)
        fatal("Number of channels is invalid");
    if (!(context.CurrentSampleRate > 0.0))
        fatal("Sample rate is invalid");

    std::unique_lock<std::mutex> lock(m_mutex, std::try_to_lock);
    if (!lock.owns_lock())
    {
        // A swap-in or an assignment holds the mutex for a moment: keep the notes for the next
        // block rather than wait here.
        m_deferredMidi.addEvents(midi, startSample, numSamples, -startSample);
        return;
    }
    if (m_activeBank == nullptr)
    {
        m_deferredMidi.clear();
        return;
    }

    if (m_stopLatchedPending.exchange(false))
        stopLatchedSamplesLocked();
    for (const auto metadata : m_deferredMidi)
        handleMidiEvent(metadata.getMessage(), context);
    m_deferredMidi.clear();

    for (const auto& [note, voice] : m_assignedSamples)
    {
        const auto key = m_whiteKeyIndices.find(note);
        if (key != m_whiteKeyIndices.end())
            m_playbackPositions[static_cast<size_t>(key->second)].store(voice->getState().Position,
                                                                        std::memory_order_relaxed);
    }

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
        handleMidiEvent(metadata.getMessage(), context);
        ++it;
        ++index;
        handledTo = index;
        windowStart = metadata.samplePosition;
        remaining -= distance;
    }

    index = 0;
    for (const auto metadata : midi)
    {
        if (index < handledFrom || index >= handledTo)
            handleMidiEvent(metadata.getMessage(), context);
        ++index;
    }

    for (auto& [note, voice] : m_assignedSamples)
        voice->notifyEndOfBuffer();
}

void Sampler::renderRange(juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                          const Sample::SampleRenderContext& context)
{
    if (buffer.getNumChannels() < 1)
        return;
    for (auto& [note, voice] : m_assignedSamples)
    {
        if (!voice->getState().IsPlaying)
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
        for (auto& [note, voice] : m_assignedSamples)
            if (voice->getState().IsPlaying && voice->getState().MidiChannel == channel)
                voice->stop(true);
    }
}

void Sampler::noteOn(int midiChannel, int midiNoteNumber, float velocity, const Sample::SampleRenderContext& context)
{
    juce::ignoreUnused(velocity);
    MidiEvent* event = m_midiBinding->getEvent(midiNoteNumber);
    if (event == nullptr)
        return;
    if (event->getKind() == MidiEventKind::Modifier)
    {
        auto* midiModifierEvent = dynamic_cast<MidiModifierEvent*>(event);
        CORE_ASSERT(midiModifierEvent != nullptr);
        m_modifierState.enable(midiModifierEvent->getModifierKind());
        return;
    }

    auto* midiSampleEvent = dynamic_cast<MidiSampleEvent*>(event);
    CORE_ASSERT(midiSampleEvent != nullptr);
    CORE_ASSERT(m_assignedSamples.count(midiNoteNumber) == 1);
    Sample::PlayableSample& voice = *m_assignedSamples.at(midiNoteNumber);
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
        for (auto& [note, other] : m_assignedSamples)
        {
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
    MidiEvent* event = m_midiBinding->getEvent(midiNoteNumber);
    if (event == nullptr)
        return;
    if (event->getKind() == MidiEventKind::Modifier)
    {
        auto* midiModifierEvent = dynamic_cast<MidiModifierEvent*>(event);
        CORE_ASSERT(midiModifierEvent != nullptr);
        m_modifierState.disable(midiModifierEvent->getModifierKind());
        return;
    }

    auto* midiSampleEvent = dynamic_cast<MidiSampleEvent*>(event);
    CORE_ASSERT(midiSampleEvent != nullptr);
    CORE_ASSERT(m_assignedSamples.count(midiNoteNumber) == 1);
    Sample::PlayableSample& voice = *m_assignedSamples.at(midiNoteNumber);
    if (voice.getTemporaryProperties().IsLatched)
        return;
    if (voice.getState().MidiChannel != midiChannel)
        return;
    voice.stop(allowTailOff);
}

void Sampler::startSample(Sample::PlayableSample& sample, int midiChannel, const Sample::SampleRenderContext& context,
                          const Sample::ModifierState& modifierState)
{
    CORE_ASSERT(midiChannel >= 1 && midiChannel <= static_cast<int>(Constants::k_maxMidiChannels));
    sample.start(context, modifierState, midiChannel);
}

std::unique_ptr<Sample::PlayableSample> Sampler::removeVoiceLocked(int note)
{
    m_midiBinding->unbind(note);
    auto it = m_assignedSamples.find(note);
    if (it == m_assignedSamples.end())
        return nullptr;
    auto voice = std::move(it->second);
    m_assignedSamples.erase(it);
    return voice;
}

bool Sampler::assignSample(int midiNote, int sampleId, std::function<void(bool)> onDone)
{
    std::unique_ptr<Sample::PlayableSample> oldVoice;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_activeBank == nullptr || m_activeBank->getSamples().count(sampleId) == 0)
            return false;
        oldVoice = removeVoiceLocked(midiNote);
        m_scheduler.schedule(midiNote, sampleId, std::move(onDone));
    }
    return true;
}

void Sampler::unassignSample(int midiNote)
{
    std::unique_ptr<Sample::PlayableSample> oldVoice;
    std::lock_guard<std::mutex> lock(m_mutex);
    oldVoice = removeVoiceLocked(midiNote);
    // Leaving the scope releases the lock before oldVoice is destroyed (reverse order).
}

void Sampler::assignModifier(int midiNote, ModifierKind kind)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_midiBinding->unbind(midiNote);
    if (!m_midiBinding->bind(midiNote, new MidiModifierEvent(kind)))
        fatal("Unexpected MIDI binding condition");
}

Sample::PlayableSample* Sampler::getAssignedSample(int note)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return findAssignedSampleLocked(note);
}

bool Sampler::isAssignedSamplePrepared(int note)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto* voice = findAssignedSampleLocked(note);
    return voice != nullptr && voice->isPrepared();
}

Sample::PlayableSample* Sampler::findAssignedSampleLocked(int note)
{
    if (m_activeBank == nullptr)
        return nullptr;
    MidiEvent* event = m_midiBinding->getEvent(note);
    if (event == nullptr || event->getKind() != MidiEventKind::Sample)
        return nullptr;
    auto* sampleEvent = dynamic_cast<MidiSampleEvent*>(event);
    CORE_ASSERT(sampleEvent != nullptr);
    CORE_ASSERT(m_assignedSamples.count(note) == 1);
    return m_assignedSamples.at(note).get();
}

float Sampler::getAssignedSamplePlaybackPosition(int keyIndex) const
{
    if (keyIndex < 0 || keyIndex >= k_numWhiteKeys)
        fatal("Index out of bounds");
    return m_playbackPositions[static_cast<size_t>(keyIndex)].load(std::memory_order_relaxed);
}

void Sampler::stopLatchedSamplesLocked()
{
    for (auto& [note, voice] : m_assignedSamples)
        if (voice->getState().IsPlaying && voice->getTemporaryProperties().IsLatched)
            voice->stop(true);
}

void Sampler::stopLatchedSamples()
{
    std::unique_lock<std::mutex> lock(m_mutex, std::try_to_lock);
    if (!lock.owns_lock())
    {
        // The next block that gets the mutex does it.
        m_stopLatchedPending.store(true);
        return;
    }
    stopLatchedSamplesLocked();
}

void Sampler::prepareActiveSamples(int numChannels, double sampleRate)
{
    VoiceTable oldVoices;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (numChannels == m_preparationNumChannels && sampleRate == m_preparationSampleRate)
            return;
        m_preparationNumChannels = numChannels;
        m_preparationSampleRate = sampleRate;
        if (m_activeBank == nullptr)
            return;
        for (auto& [note, voice] : m_assignedSamples)
        {
            auto event = m_midiBinding->unbind(note);
            auto* sampleEvent = dynamic_cast<MidiSampleEvent*>(event.get());
            if (sampleEvent == nullptr)
                continue;
            // The key keeps its settings through the rebuild.
            m_scheduler.schedule(note, sampleEvent->getSampleId(), {}, voice->getTemporaryProperties());
        }
        oldVoices.swap(m_assignedSamples);
    }
}

void Sampler::onSampleBankLoaded(const SampleBankManager& manager, int bankId)
{
    juce::ignoreUnused(manager, bankId);
}

void Sampler::onActiveSampleBankChanged(const SampleBankManager& manager, int bankId)
{
    VoiceTable oldVoices;
    std::unique_ptr<MidiBinding> oldBinding;
    std::shared_ptr<SampleBank> oldBank;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        oldBank = std::exchange(m_activeBank, manager.getSampleBank(bankId));
        oldVoices.swap(m_assignedSamples);
        oldBinding = std::exchange(m_midiBinding, std::make_unique<MidiBinding>());
    }
}
} // namespace Verod::Core::Sampler
