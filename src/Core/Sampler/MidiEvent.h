#pragma once

#include "Core/Sample/ModifierState.h"

namespace Verod::Core::Sampler
{
enum class MidiEventKind
{
    Sample = 0,
    Modifier = 1,
};

// What a bound MIDI note does.
class MidiEvent
{
public:
    virtual MidiEventKind getKind() const = 0;
    virtual ~MidiEvent() = default;
};

// The note plays the sample with this id of the active bank.
class MidiSampleEvent final : public MidiEvent
{
public:
    explicit MidiSampleEvent(int sampleId) noexcept : m_sampleId(sampleId) {}
    MidiEventKind getKind() const override { return MidiEventKind::Sample; }
    int getSampleId() const noexcept { return m_sampleId; }

private:
    int m_sampleId;
};

// The note holds a playback modifier while it is down.
class MidiModifierEvent final : public MidiEvent
{
public:
    explicit MidiModifierEvent(ModifierKind kind) noexcept : m_kind(kind) {}
    MidiEventKind getKind() const override { return MidiEventKind::Modifier; }
    ModifierKind getModifierKind() const noexcept { return m_kind; }

private:
    ModifierKind m_kind;
};
} // namespace Verod::Core::Sampler
