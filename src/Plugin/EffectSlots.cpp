/*
 * Runs delay, reverb and modulation in series over a wet copy of the block and changes their order
 * only while the moving effects are silent. A new order goes from the state tree through
 * repairOrder into a SwapInstruction, which updateProcessorOrder queues on the message thread. On
 * the audio thread processSwapInstructions takes it up, powers the moving slots off, waits across
 * blocks for their fade, swaps them and restores their power. Within a block copyToWet comes
 * first, then process, then processSwapInstructions. prepare has to run before the first block, as
 * it sizes the wet buffer and sets the sub-block length.
 */
#include "Plugin/EffectSlots.h"

#include "Core/Util/BufferSize.h"
#include "Core/Util/ResidentMemory.h"
#include "DSP/Delay/VerodDelay.h"
#include "DSP/Modulation/VerodModulation.h"
#include "DSP/Reverb/VerodReverb.h"
#include "Plugin/Constants.h"

#include <algorithm>
#include <utility>

namespace Verod::Plugin
{

namespace
{
// Slots glide their mix over 10 ms, short enough for the LFOs' 15 ms updates and a quick
// reorder fade.
constexpr float k_slotMixRampSeconds = 0.01f;

// Matches the order in which the constructor fills the slots, so a state without a stored order
// asks for no move.
std::array<juce::Identifier, 3> defaultOrder()
{
    return { EffectSlots::k_delayType, EffectSlots::k_reverbType, EffectSlots::k_modulationType };
}

// Repairs a stored order to a permutation of the three effects: known names are taken in the
// order given (each once), and any effect the array leaves out follows in the default order.
std::array<juce::Identifier, 3> repairOrder(const juce::Array<juce::var>& order)
{
    // For example, a stored "Reverb", "Reverb", "Foo" gives Reverb from the first loop, which
    // skips the repeat and the unknown name; the second loop then appends Delay and Modulation.
    const auto known = defaultOrder();
    std::array<juce::Identifier, 3> names;
    size_t count = 0;
    // Looks only at the first count entries, since the rest of names is not filled yet.
    auto alreadyNamed = [&](const juce::Identifier& name)
    {
        for (size_t i = 0; i < count; ++i)
            if (names[i] == name)
                return true;
        return false;
    };
    for (const auto& element : order)
    {
        if (count == names.size())
            break;
        const auto text = element.toString();
        for (const auto& effect : known)
            if (text == effect.toString() && !alreadyNamed(effect))
                names[count++] = effect;
    }
    for (const auto& effect : known)
        if (count < names.size() && !alreadyNamed(effect))
            names[count++] = effect;
    return names;
}
} // namespace

EffectSlots::EffectSlots(ParameterManager& parameters, ModulationBridge& modulation,
                         const Verod::Core::Phrase::PhrasePlayer& phrases, juce::CriticalSection& stateLoadLock)
    : m_parameterManager(parameters), m_modulation(modulation), m_phrasePlayer(phrases), m_stateLoadLock(stateLoadLock)
{
    m_slots[0] = std::make_unique<VerodDelay>();
    m_slots[1] = std::make_unique<VerodReverb>();
    m_slots[2] = std::make_unique<VerodModulation>();
    for (auto& slot : m_slots)
        slot->setMixRampSeconds(static_cast<double>(k_slotMixRampSeconds));
}

//==============================================================================
// The order (message thread)

juce::Array<juce::var> EffectSlots::getDspOrderArray()
{
    // Reads the stored order, writing the default one into the state first when the property is
    // missing or not an array. An array that is stored but empty stays empty through both reads
    // and becomes the default order only in repairOrder.
    juce::Array<juce::var> order;
    {
        // initOrderArray takes the write lock while this thread still holds the read lock;
        // juce::ReadWriteLock grants that as long as no other thread is reading.
        const juce::ScopedReadLock lock(m_effectOrderLock);
        const auto state = m_parameterManager.getAPVTS().state;
        if (const auto* stored = state.getProperty(k_processorOrderId).getArray())
            order = *stored;
        else
            initOrderArray();
    }
    if (order.isEmpty())
    {
        const juce::ScopedReadLock lock(m_effectOrderLock);
        if (const auto* stored = m_parameterManager.getAPVTS().state.getProperty(k_processorOrderId).getArray())
            order = *stored;
    }
    // The editor always sees the three effects once each, whatever a stored state held.
    juce::Array<juce::var> repaired;
    for (const auto& name : repairOrder(order))
        repaired.add(name.toString());
    return repaired;
}

void EffectSlots::initOrderArray()
{
    juce::Array<juce::var> order;
    for (const auto& name : defaultOrder())
        order.add(name.toString());
    writeDspOrderArray(order);
}

// Stores the array as given, since repairs happen on reading. The slots themselves do not move
// until updateProcessorOrder is called. The null undo manager keeps the change out of any undo
// history.
void EffectSlots::writeDspOrderArray(const juce::Array<juce::var>& order)
{
    const juce::ScopedWriteLock lock(m_effectOrderLock);
    m_parameterManager.getAPVTS().state.setProperty(k_processorOrderId, order, nullptr);
}

// The pointer stays usable after the lock is released, because a reorder moves ownership between
// slots and never destroys an effect. Null when no slot holds the type.
VerodDspBase* EffectSlots::getProcessorForType(juce::Identifier type) const
{
    const juce::ScopedReadLock lock(m_effectOrderLock);
    for (const auto& slot : m_slots)
        if (slot != nullptr && slot->getType() == type)
            return slot.get();
    return nullptr;
}

// Tells what the slot holds at this moment; a later swap may put another effect there. An index
// above 2 throws std::out_of_range from at().
VerodDspBase* EffectSlots::getEffectInSlot(size_t slot) const
{
    const juce::ScopedReadLock lock(m_effectOrderLock);
    return m_slots.at(slot).get();
}

void EffectSlots::updateProcessorOrder()
{
    if (!juce::MessageManager::existsAndIsCurrentThread())
    {
        // The weak reference turns the posted call into a no-op when this object is gone by the
        // time the message runs.
        juce::MessageManager::callAsync([weak = juce::WeakReference<EffectSlots>(this)]
        {
            if (auto* slots = weak.get())
                slots->updateProcessorOrder();
        });
        return;
    }

    // With Delay, Reverb, Modulation in the slots and Reverb, Delay, Modulation wanted, position 0
    // finds its effect in slot 1 and position 1 finds its effect in slot 0, so slotsToFade becomes
    // 1, 0, -1. The -1 entries are skipped when the instruction is played. An unchanged order is
    // queued too, with nothing to fade.
    SwapInstruction instruction;
    const auto names = repairOrder(getDspOrderArray());
    int count = 0;
    for (size_t position = 0; position < names.size(); ++position)
    {
        instruction.names[position] = names[position];
        int found = -1;
        {
            const juce::ScopedReadLock lock(m_effectOrderLock);
            for (size_t slot = 0; slot < m_slots.size(); ++slot)
                if (m_slots[slot] != nullptr && m_slots[slot]->getType() == names[position])
                {
                    found = static_cast<int>(slot);
                    break;
                }
        }
        if (found != static_cast<int>(position))
            instruction.slotsToFade[static_cast<size_t>(count++)] = found;
    }
    instruction.state = SwapInstruction::Queued;
    m_reorderQueue.addToFIFO(&instruction, 1);
}

//==============================================================================
// Audio

void EffectSlots::prepare(const juce::dsp::ProcessSpec& spec, int samplesPerBlock, int subBlockLength)
{
    m_subBlockLength = subBlockLength;
    for (auto& slot : m_slots)
    {
        // The echo length has to be set before prepareOrBypass below, so that the delay is
        // prepared for it.
        if (auto* delay = dynamic_cast<VerodDelay*>(slot.get()))
            delay->setLongestEchoSeconds(VerodDelay::longestEchoAt(m_slowestTempoBpm));
        if (slot != nullptr)
            slot->prepareOrBypass(spec, slot->getType().getCharPointer().getAddress(), " effect");
    }
    for (auto& slot : m_slots)
        if (slot != nullptr && slot->getType() == k_delayType)
            slot->m_keepProcessing = true;

    Verod::Core::Util::setSizeOrEmpty(m_wetBuffer, static_cast<int>(spec.numChannels), samplesPerBlock, true);
    // Used on the audio thread from the first block: resident now, so no first touch faults there.
    Verod::Core::Util::makeResident(m_wetBuffer);
}

void EffectSlots::reset()
{
    // Only the audio thread moves the slots, so it reads them without the order lock. A bypassed
    // effect may hold half its buffers, and plays nothing that a reset would clear.
    for (auto& slot : m_slots)
        if (slot != nullptr && !slot->isBypassedForFailedPrepare())
            slot->reset();
}

void EffectSlots::setPlayhead(const juce::Optional<juce::AudioPlayHead::PositionInfo>& position)
{
    for (auto& slot : m_slots)
        if (slot != nullptr)
            slot->setPlayhead(position);
}

juce::AudioBuffer<float>& EffectSlots::copyToWet(const juce::AudioBuffer<float>& block)
{
    const int n = block.getNumSamples();
    // The last argument keeps the present allocation whenever the block fits into it, so blocks up
    // to the prepared size cause no allocation on the audio thread.
    m_wetBuffer.setSize(block.getNumChannels(), n, false, false, true);
    if (block.hasBeenCleared())
        m_wetBuffer.clear();
    else
        for (int channel = 0; channel < block.getNumChannels(); ++channel)
            m_wetBuffer.copyFrom(channel, 0, block, channel, 0, n);
    return m_wetBuffer;
}

// Sets the effect's mix for the coming sub-block. An LFO value wins over the bridge's own value;
// it is published as it is, but limited to 0..1 before it is converted to the parameter's range.
void EffectSlots::applyEffectMix(VerodDspBase& effect, int blockIndex)
{
    const juce::Identifier* lfoId = nullptr;
    auto target = ModulatedTarget::DelayMix;
    if (dynamic_cast<VerodDelay*>(&effect) != nullptr)
    {
        lfoId = &Constants::DELAY_LFO_ID;
    }
    else if (dynamic_cast<VerodReverb*>(&effect) != nullptr)
    {
        lfoId = &Constants::REVERB_LFO_ID;
        target = ModulatedTarget::ReverbMix;
    }
    else if (dynamic_cast<VerodModulation*>(&effect) != nullptr)
    {
        lfoId = &Constants::MOD_LFO_ID;
        target = ModulatedTarget::ModulationMix;
    }
    // Also keeps the initial DelayMix target from being applied to an effect of an unknown type.
    if (lfoId == nullptr)
        return;

    auto* mixParameter = m_modulation.getParameter(target);
    if (mixParameter == nullptr)
        return;

    if (const auto lfo = m_phrasePlayer.getLfoValForSampleIndex(*lfoId, blockIndex))
    {
        m_modulation.publish(target, *lfo);
        effect.setMix(static_cast<double>(mixParameter->convertFrom0to1(juce::jlimit(0.0f, 1.0f, *lfo))));
    }
    else
    {
        effect.setMix(static_cast<double>(m_modulation.getValue(target)));
    }
}

void EffectSlots::process(juce::AudioBuffer<float>& wet)
{
    const int n = wet.getNumSamples();
    // At least a sample, so the loop below ends whatever a preparation left.
    const int length = std::max(m_subBlockLength, 1);
    const int numChannels = wet.getNumChannels();
    std::array<float*, 2> view {};
    for (auto& slot : m_slots)
    {
        if (slot == nullptr || n <= 0)
            continue;
        // Each slot finishes the whole block before the next one starts. With n = 100 and length =
        // 32 the offsets are 0, 32, 64 and 96, the last sub-block has 4 samples, and the LFO is
        // read at 32, 64, 96 and 99: the end of each sub-block, held inside the block.
        for (int offset = 0; offset < n; offset += length)
        {
            const int subLength = std::min(n - offset, length);
            for (int channel = 0; channel < std::min(numChannels, 2); ++channel)
                view[static_cast<size_t>(channel)] = wet.getWritePointer(channel, offset);
            // The audio thread must not wait for a state load. When the lock is taken, this
            // sub-block still plays, with the mix target the effect already has.
            if (m_stateLoadLock.tryEnter())
            {
                applyEffectMix(*slot, std::min(offset + length, n - 1));
                m_stateLoadLock.exit();
            }
            slot->process(view.data(), std::min(numChannels, 2), subLength);
        }
    }
}

bool EffectSlots::isSlotFaded(const VerodDspBase& effect) const
{
    // A bypassed effect adds nothing of its own, and its ramps stand still.
    if (effect.isBypassedForFailedPrepare())
        return true;
    // The cast drops the fraction, so values from -100 down to just above -101 count as faded,
    // while -99.9 becomes -99 and does not.
    const auto& ramps = effect.getMixRamps();
    const bool silentWet = !effect.isPowered() || effect.getMix() == 0.0;
    // Before the first preparation there is no ramp to wait for.
    return silentWet && (ramps.empty() || static_cast<int>(ramps.front().getCurrentValue()) == -100);
}

// Moves the current instruction from Queued through Fading to Finished, usually over several
// blocks. The queue is read only in the Finished state, so an order that arrives during a fade
// waits until the running one is done.
void EffectSlots::processSwapInstructions()
{
    if (m_currentInstruction.state == SwapInstruction::Finished)
    {
        if (m_reorderQueue.getNumReady() == 0)
            return;
        // Only the newest waiting order matters; older ones are dropped unplayed.
        while (m_reorderQueue.readFromFIFO(&m_currentInstruction, 1) == 1)
        {
        }
    }
    if (m_currentInstruction.state > SwapInstruction::Fading)
        return;

    // Repeated in every block of the fade, so an effect switched on in the meantime is switched
    // off again before the swap.
    for (const int slot : m_currentInstruction.slotsToFade)
        if (slot >= 0 && m_slots[static_cast<size_t>(slot)] != nullptr)
            m_slots[static_cast<size_t>(slot)]->setIsPowered(false);
    m_currentInstruction.state = SwapInstruction::Fading;

    for (const int slot : m_currentInstruction.slotsToFade)
        if (slot >= 0 && m_slots[static_cast<size_t>(slot)] != nullptr && !isSlotFaded(*m_slots[static_cast<size_t>(slot)]))
            return;

    // Readers on the message thread hold the read lock; never wait for them here, try again
    // at the end of the next block instead.
    if (!m_effectOrderLock.tryEnterWrite())
        return;
    reorderSlots();
    m_effectOrderLock.exitWrite();

    m_currentInstruction.state = SwapInstruction::Finished;
    reapplyEffectPower();
}

// The caller holds the order lock for writing. All effects are taken out first, so that filling
// one slot cannot overwrite an effect still waiting for its place; only pointers move, and nothing
// is allocated or freed.
void EffectSlots::reorderSlots()
{
    std::array<std::unique_ptr<VerodDspBase>, 3> taken;
    for (size_t slot = 0; slot < m_slots.size(); ++slot)
        taken[slot] = std::move(m_slots[slot]);

    for (size_t position = 0; position < m_slots.size(); ++position)
        for (auto& effect : taken)
            if (effect != nullptr && effect->getType() == m_currentInstruction.names[position])
            {
                m_slots[position] = std::move(effect);
                break;
            }

    // The names always form a permutation, but an effect must never be lost: any effect left
    // over fills the first empty slot.
    for (auto& effect : taken)
        if (effect != nullptr)
            for (auto& slot : m_slots)
                if (slot == nullptr)
                {
                    slot = std::move(effect);
                    break;
                }
}

// Undoes the power-off of the fade from the power parameters, which still hold the user's setting.
// Effects are found by type because their slots have just changed. Where a parameter does not
// exist, the effect's power stays as it is.
void EffectSlots::reapplyEffectPower()
{
    const std::array<std::pair<const juce::String*, const juce::Identifier*>, 3> powers {
        { { &m_delayPowerId, &k_delayType }, { &m_reverbPowerId, &k_reverbType }, { &m_modulationPowerId, &k_modulationType } }
    };
    for (const auto& [id, type] : powers)
    {
        if (m_parameterManager.getParam(*id) == nullptr)
            continue;
        const bool on = m_parameterManager.getValue(*id) > 0.5f;
        for (auto& slot : m_slots)
            if (slot != nullptr && slot->getType() == *type)
                slot->setIsPowered(on);
    }
}

} // namespace Verod::Plugin
