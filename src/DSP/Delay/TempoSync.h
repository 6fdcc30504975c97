#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

// Note lengths shared by the delay and the modulation LFOs. The value is the index into
// k_syncNotes; exponent e gives the straight length 4 / 2^e bars.
struct SyncNote
{
    double bars;
    int exponent;
    int kind; // 0 straight, 1 triplet, 2 dotted
};

inline constexpr std::array<SyncNote, 18> k_syncNotes { {
    { 1.0 / 48.0, 7, 1 }, { 1.0 / 32.0, 7, 0 }, { 3.0 / 64.0, 7, 2 },
    { 1.0 / 24.0, 6, 1 }, { 1.0 / 16.0, 6, 0 }, { 3.0 / 32.0, 6, 2 },
    { 1.0 / 12.0, 5, 1 }, { 1.0 / 8.0, 5, 0 },  { 3.0 / 16.0, 5, 2 },
    { 1.0 / 6.0, 4, 1 },  { 1.0 / 4.0, 4, 0 },  { 3.0 / 8.0, 4, 2 },
    { 1.0 / 3.0, 3, 1 },  { 1.0 / 2.0, 3, 0 },  { 3.0 / 4.0, 3, 2 },
    { 1.0, 2, 0 },        { 2.0, 1, 0 },        { 4.0, 0, 0 },
} };

// The host's tempo and the chosen note length, as one side of a synced effect sees them.
struct TempoRecord
{
    double sampleRate = 44100.0;
    double quarterNotePosition = 0.0;
    double numerator = 4.0;
    double denominator = 4.0;
    double bpm = 120.0;
    bool playing = false;
    int noteExponent = 2;
    int noteKind = 0;
    double bars = 1.0;

    // Takes the table entry for a value in 0..17; other values keep the previous length.
    void setNote (int syncValue) noexcept
    {
        if (syncValue < 0 || syncValue >= static_cast<int> (k_syncNotes.size()))
            return;
        const auto& note = k_syncNotes[static_cast<size_t> (syncValue)];
        bars = note.bars;
        noteExponent = note.exponent;
        noteKind = note.kind;
    }

    // A host without a usable tempo counts as 120 BPM.
    void setPosition (const juce::AudioPlayHead::PositionInfo& position) noexcept
    {
        quarterNotePosition = position.getPpqPosition().orFallback (0.0);
        const auto signature = position.getTimeSignature();
        numerator = signature ? signature->numerator : 0.0;
        denominator = signature ? signature->denominator : 0.0;
        playing = position.getIsPlaying();
        const double tempo = position.getBpm().orFallback (0.0);
        bpm = std::abs (tempo) < 2.2250738585072014e-308 ? 120.0 : tempo;
    }
};
