// What the audio thread decides for a parameter: held for the message thread to write into the
// parameter, with the value a save keeps meanwhile.
#include "Parameters/ParameterManager.h"

#include <cmath>
#include <limits>

void ParameterManager::setNormValueFromAudioThread(const juce::String& id, float position, bool notifyHost)
{
    const auto entry = m_params.find(id);
    if (entry == m_params.end() || getParam(id) == nullptr)
        return;
    decideOnAudioThread(entry->first, entry->second, juce::jlimit(0.0f, 1.0f, position), notifyHost);
}

void ParameterManager::setValueFromAudioThread(const juce::String& id, float value, bool notifyHost)
{
    if (auto* parameter = getParam(id))
        setNormValueFromAudioThread(id, parameter->convertTo0to1(value), notifyHost);
}

void ParameterManager::holdNormValueFromAudioThread(const juce::String& id, float position, float userValue)
{
    const auto entry = m_params.find(id);
    if (entry == m_params.end() || getParam(id) == nullptr)
        return;
    decideOnAudioThread(entry->first, entry->second, juce::jlimit(0.0f, 1.0f, position), false, userValue);
}

void ParameterManager::holdUserValueFromAudioThread(const Reader& reader, float userValue)
{
    if (reader.m_slot == nullptr || reader.m_slot->parameter == nullptr)
        return;
    auto& slot = m_audioWriteSlots[static_cast<size_t>(indexOf(*reader.m_slot))];
    slot.plain = currentValue(slot);
    slot.decided = true;
    writeDecision(slot, slot.parameter->convertTo0to1(slot.plain), false, userValue, m_blockLoad);
}

void ParameterManager::putBackFromAudioThread(const juce::String& id, float value)
{
    const auto entry = m_params.find(id);
    auto* parameter = getParam(id);
    if (entry == m_params.end() || parameter == nullptr)
        return;
    decideOnAudioThread(entry->first, entry->second, juce::jlimit(0.0f, 1.0f, parameter->convertTo0to1(value)), true,
                        std::numeric_limits<float>::quiet_NaN(), false);
}

void ParameterManager::writeDecision(AudioWriteSlot& slot, float position, bool notifyHost, float heldUserValue,
                                     std::uint32_t load)
{
    const auto sequence = slot.sequence.load(std::memory_order_relaxed);
    slot.sequence.store(sequence + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    // A waiting decision that tells the host still does when a quiet one replaces it.
    const bool waiting = slot.handled.load(std::memory_order_acquire) != sequence && slot.notifyHost.load(std::memory_order_relaxed);
    slot.position.store(position, std::memory_order_relaxed);
    slot.version.store(slot.appliedVersion, std::memory_order_relaxed);
    slot.notifyHost.store(notifyHost || waiting, std::memory_order_relaxed);
    slot.heldUserValue.store(heldUserValue, std::memory_order_relaxed);
    slot.load.store(load, std::memory_order_relaxed);
    slot.sequence.store(sequence + 2, std::memory_order_release);
}

void ParameterManager::decideOnAudioThread(const juce::String& registeredId, ParamData& record, float position,
                                           bool notifyHost, float heldUserValue, bool runsLinks)
{
    if (record.audioWriteSlot < 0)
        return;
    auto& slot = m_audioWriteSlots[static_cast<size_t>(record.audioWriteSlot)];
    // The value the parameter will hold once written, so the sound does not change when it is.
    slot.plain = record.range.snapToLegalValue(slot.parameter->convertFrom0to1(position));
    slot.decided = true;
    writeDecision(slot, position, notifyHost, heldUserValue, m_blockLoad);

    // As for a change made on this thread: links see the value before it, the callback runs in
    // the next update. What a link moves only because of a held value is held too.
    if (runsLinks && slot.linked && !m_skipLinks.load())
    {
        const juce::ScopedValueSetter<bool> linkingHeld(m_linkingHeldValue, !std::isnan(heldUserValue));
        checkAndCalculateLinks(registeredId);
    }
    record.value = slot.plain;
    const int index = indexOf(slot);
    if (m_audioFifo.addToFIFO(&index, 1) == 0)
        m_audioOverflow.store(true);
}

void ParameterManager::adoptOnAudioThread(AudioWriteSlot& slot)
{
    // The audio thread keeps this value until the next change reaches it, so a decision written
    // late (and quietly) by the message thread can never change what it plays. The version is
    // read first: the value read after it is that change's or a newer one's, whose own replay
    // follows.
    slot.appliedVersion = slot.userVersion.load(std::memory_order_acquire);
    // A host may set a parameter to anything, a position that is not a number among it: the
    // sound keeps what it played (the default, before anything), and no callback hears it.
    if (const float tree = slot.treeValue != nullptr ? slot.treeValue->load() : 0.0f; std::isfinite(tree))
        slot.plain = tree;
    else if (!slot.decided)
        slot.plain = slot.record->defaultValue;
    slot.decided = true;

    // A decision the message thread has not handled yet must not overwrite the newer value, and
    // a hold ends here: the value set is the user's, and a save keeps it.
    const auto sequence = slot.sequence.load(std::memory_order_relaxed);
    const bool handled = slot.handled.load(std::memory_order_acquire) == sequence;
    if (handled && std::isnan(slot.heldUserValue.load(std::memory_order_relaxed)))
        return;
    slot.sequence.store(sequence + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    slot.position.store(std::numeric_limits<float>::quiet_NaN(), std::memory_order_relaxed);
    slot.heldUserValue.store(std::numeric_limits<float>::quiet_NaN(), std::memory_order_relaxed);
    if (handled)
        slot.notifyHost.store(false, std::memory_order_relaxed);
    slot.sequence.store(sequence + 2, std::memory_order_release);
}

bool ParameterManager::readDecision(const AudioWriteSlot& slot, Decision& decision)
{
    // The audio thread never waits, so a read it overlaps is retried.
    for (int attempt = 0; attempt < 64; ++attempt)
    {
        decision.sequence = slot.sequence.load(std::memory_order_acquire);
        if ((decision.sequence & 1u) != 0)
            continue;
        decision.position = slot.position.load(std::memory_order_relaxed);
        decision.version = slot.version.load(std::memory_order_relaxed);
        decision.notifyHost = slot.notifyHost.load(std::memory_order_relaxed);
        decision.heldUserValue = slot.heldUserValue.load(std::memory_order_relaxed);
        decision.load = slot.load.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (slot.sequence.load(std::memory_order_relaxed) == decision.sequence)
            return true;
    }
    return false;
}

bool ParameterManager::isFromTheLatestLoad(const Decision& decision) const
{
    return (decision.load & 1u) == 0 && decision.load == m_loadSequence.load(std::memory_order_acquire);
}

bool ParameterManager::isUnsetSince(const AudioWriteSlot& slot, const Decision& decision) const
{
    // Not what the parameter shows: a change landing after the block's update and before the
    // decision shows already while the audio thread has yet to take it in.
    return slot.userVersion.load(std::memory_order_acquire) == decision.version;
}

void ParameterManager::countUserChange(AudioWriteSlot& slot) noexcept
{
    slot.userVersion.fetch_add(1, std::memory_order_acq_rel);
}

bool ParameterManager::isWritable(const AudioWriteSlot& slot, const Decision& decision) const
{
    // Withdrawn: a newer change reached the audio thread first. From before a load, or from a
    // block that began while one was under way: the loaded values win.
    if (std::isnan(decision.position) || !isFromTheLatestLoad(decision))
        return false;
    // Someone set the parameter after the decision: theirs is the newer value, and the audio
    // thread hears of it as a change of its own.
    return isUnsetSince(slot, decision);
}

float ParameterManager::valueToSave(const AudioWriteSlot& slot) const
{
    Decision decision;
    if (slot.parameter != nullptr && readDecision(slot, decision) && isFromTheLatestLoad(decision))
    {
        // A value set since the hold is the user's newer one, even before the audio thread has it.
        if (!std::isnan(decision.heldUserValue) && isUnsetSince(slot, decision))
            return decision.heldUserValue;
        if (decision.sequence != slot.handled.load(std::memory_order_acquire) && isWritable(slot, decision))
            return slot.record->range.snapToLegalValue(slot.parameter->convertFrom0to1(decision.position));
    }
    // A state that holds a value that is not a number would never load again.
    const float value = currentValue(slot);
    return std::isfinite(value) ? value : slot.record->defaultValue;
}
