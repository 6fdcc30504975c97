#pragma once

#include "Core/Phrase/PhrasePlayer.h"
#include "DSP/Base/VerodDspBase.h"
#include "DSP/Delay/VerodDelay.h"
#include "Parameters/ParameterManager.h"
#include "Plugin/ModulationBridge.h"
#include "Plugin/ObjectFifo.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <memory>

namespace Verod::Plugin
{

// The three effect slots on the wet path (delay, reverb and modulation in the order the state
// names), their mixes moved by the phrase's LFOs, and a reorder that fades the slots that move
// before it swaps them.
//
// Threads: the order is read and written on the message thread, which queues a reorder; the
// audio thread plays it. The order lock guards the slots against a swap while the message thread
// reads them; the audio thread only tries it and tries again in the next block. After prepare
// nothing here allocates.
class EffectSlots
{
public:
    // A pending effect reorder: the slots whose effect changes place and the effect names of
    // slots 0, 1 and 2 in the new order.
    struct SwapInstruction
    {
        enum State
        {
            Queued = 0,
            Fading = 1,
            Finished = 2
        };

        std::array<int, 3> slotsToFade { -1, -1, -1 };
        std::array<juce::Identifier, 3> names { "NULL_PROC", "NULL_PROC", "NULL_PROC" };
        int state = Finished;
    };

    static constexpr int REORDER_QUEUE_CAPACITY = 25;

    // The effects' type names, as the stored order holds them.
    static inline const juce::Identifier k_delayType { "Delay" };
    static inline const juce::Identifier k_reverbType { "Reverb" };
    static inline const juce::Identifier k_modulationType { "Modulation" };
    // The state property that holds the order.
    static inline const juce::Identifier k_processorOrderId { "processor_order" };

    EffectSlots(ParameterManager& parameters, ModulationBridge& modulation,
                const Verod::Core::Phrase::PhrasePlayer& phrases, juce::CriticalSection& stateLoadLock);

    // Message thread: the order in the state, always the three effects once each.
    juce::Array<juce::var> getDspOrderArray();
    void initOrderArray();
    void writeDspOrderArray(const juce::Array<juce::var>& order);
    // Queues a reorder to the order the state names; from any thread, queued on the message thread.
    void updateProcessorOrder();
    VerodDspBase* getProcessorForType(juce::Identifier type) const;
    VerodDspBase* getEffectInSlot(size_t slot) const;
    int getNumQueuedReorders() const noexcept { return m_reorderQueue.getNumReady(); }
    // A state load holds it for writing, so no reorder swaps the slots meanwhile.
    juce::ReadWriteLock& getOrderLock() noexcept { return m_effectOrderLock; }

    // The slowest tempo the effects will be given; the delay's lines hold four bars at it from
    // the next prepare.
    void setSlowestTempo(double bpm) noexcept { m_slowestTempoBpm = bpm; }
    // The effects run in sub-blocks of subBlockLength, which may be longer than the host's blocks.
    void prepare(const juce::dsp::ProcessSpec& spec, int samplesPerBlock, int subBlockLength);
    // Audio thread from here on.
    void reset();
    void setPlayhead(const juce::Optional<juce::AudioPlayHead::PositionInfo>& position);
    // The wet path starts as a copy of the voices.
    juce::AudioBuffer<float>& copyToWet(const juce::AudioBuffer<float>& block);
    void process(juce::AudioBuffer<float>& wet);
    // At the end of a block: fades the slots of a queued reorder and swaps them once silent.
    void processSwapInstructions();

private:
    using ModulatedTarget = ModulationBridge::Target;

    bool isSlotFaded(const VerodDspBase& effect) const;
    void reorderSlots();
    void reapplyEffectPower();
    void applyEffectMix(VerodDspBase& effect, int blockIndex);

    ParameterManager& m_parameterManager;
    ModulationBridge& m_modulation;
    const Verod::Core::Phrase::PhrasePlayer& m_phrasePlayer;
    juce::CriticalSection& m_stateLoadLock;

    // Identifiers the audio thread passes to the parameter manager; built once so the block
    // never builds a string.
    juce::String m_delayPowerId { "Delay_power" }, m_reverbPowerId { "Reverb_power" },
        m_modulationPowerId { "Modulation_power" };

    juce::ReadWriteLock m_effectOrderLock;
    std::array<std::unique_ptr<VerodDspBase>, 3> m_slots;
    juce::AudioBuffer<float> m_wetBuffer;
    int m_subBlockLength = 32;
    double m_slowestTempoBpm = VerodDelay::k_slowestTempoBpm;

    SwapInstruction m_currentInstruction;
    ObjectFifo<SwapInstruction> m_reorderQueue { REORDER_QUEUE_CAPACITY };

    JUCE_DECLARE_WEAK_REFERENCEABLE(EffectSlots)
};

} // namespace Verod::Plugin
