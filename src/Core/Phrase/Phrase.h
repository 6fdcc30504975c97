#pragma once

#include "Core/Constants.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <map>
#include <optional>
#include <vector>

namespace Verod::Core::Phrase
{
// Step length as a fraction of a bar; values outside 0..14 mean one bar.
enum class SyncRate
{
    ThirtySecondTriplet = 0,
    ThirtySecond = 1,
    DottedThirtySecond = 2,
    SixteenthTriplet = 3,
    Sixteenth = 4,
    DottedSixteenth = 5,
    EighthTriplet = 6,
    Eighth = 7,
    DottedEighth = 8,
    QuarterTriplet = 9,
    Quarter = 10,
    DottedQuarter = 11,
    HalfTriplet = 12,
    Half = 13,
    DottedHalf = 14,
    Whole = 15,
};

// Period of the pattern restart; values outside 0..4 mean one bar.
enum class ReTriggerRate
{
    QuarterBar = 0,
    HalfBar = 1,
    OneBar = 2,
    TwoBars = 3,
    FourBars = 4,
};

enum class PlaybackDirection
{
    Forward = 0,
    Backward = 1,
};

// A sixteen-step pattern of MIDI notes with its LFO curves. While it runs, process writes the
// note-ons and note-offs of its steps into the block's MIDI buffer (channel 1, velocity 1.0)
// and fills a per-sample buffer for every enabled LFO.
//
// Threads: every setter and process run on the audio thread and allocate nothing, apart from
// registerLfoState and initialize, which run before playback. The editor may poll isRunning and
// getCurrentStep from any thread.
class Phrase
{
public:
    static constexpr int k_rest = -1;
    static constexpr int k_hold = -2;
    static constexpr int k_numLfoNodes = 20;

    enum class PlayState
    {
        Starting = 0,
        Running = 1,
        Stopping = 2,
        Idle = 3,
    };

    struct LfoPosInfo
    {
        bool Active = false;
        float Pos = 1.0f;
        float Val = 0.5f;
        // Shape of the segment to the next node; 0.5 is a straight line.
        float CurveVal = 0.5f;
    };

    struct LfoInfo
    {
        bool Enabled = false;
        // One value per sample of the block; -1 means no value at that sample.
        std::vector<float> ParamChangeBuffer = std::vector<float>(512, 0.0f);
        // The value at the last sample run before the phrase ran out, which it holds from then
        // on; -1 when that sample had none.
        float FinalValue = -1.0f;
        std::array<LfoPosInfo, k_numLfoNodes> Nodes {};
    };

    Phrase();

    void setRateMs(double rateMs);
    void setSyncRate(SyncRate rate) noexcept { m_syncRate = rate; }
    void setIsSynced(bool isSynced) noexcept { m_isSynced = isSynced; }
    void setIsLatched(bool isLatched) noexcept { m_isLatched = isLatched; }
    void setIsReTrigger(bool isReTrigger) noexcept { m_isReTrigger = isReTrigger; }
    void setReTriggerRate(ReTriggerRate rate) noexcept { m_reTriggerRate = rate; }
    void setIsPendulum(bool isPendulum) noexcept { m_isPendulum = isPendulum; }
    void setIsLooping(bool isLooping) noexcept { m_isLooping = isLooping; }
    void setSampleStepsEnabled(bool enabled) noexcept { m_sampleStepsEnabled = enabled; }
    void setPlaybackDirection(PlaybackDirection direction) noexcept { m_direction.store(direction); }
    void setNumStepsUsed(int numSteps);
    // note: 0..127, k_rest or k_hold.
    void setKeyForStep(int stepIndex, int note);
    void setSwingPct(float swingPct);

    void registerLfoState(const juce::Identifier& lfoId);
    void setLfoEnabled(const juce::Identifier& lfoId, bool enabled);
    void setLfoNodeInfo(const juce::Identifier& lfoId, const std::array<LfoPosInfo, k_numLfoNodes>& nodes);
    // Throws std::out_of_range for an identifier that was never registered.
    std::optional<float> getLfoValForSampleIndex(const juce::Identifier& lfoId, int sampleIndex) const;
    // The lowest value the LFO's curve takes anywhere; none while it is off or not registered.
    // Allocates nothing.
    std::optional<float> getLowestLfoValue(const juce::Identifier& lfoId) const noexcept;

    void initialize(double sampleRate, int blockSize);

    void start() noexcept { m_playState = PlayState::Starting; }
    void stop() noexcept { m_playState = PlayState::Stopping; }

    // Advances over numSamples samples that begin at startOffset of a block of blockLength
    // samples, adding step notes to midi at their sample positions.
    void process(double bpm, double ppqPosition, int numSamples, int startOffset, int blockLength,
                 juce::MidiBuffer& midi);

    bool getIsLatched() const noexcept { return m_isLatched; }
    bool isRunning() const noexcept { return m_stepPosition.load() >= 0.0; }
    double getCurrentStep() const noexcept;
    PlayState getPlayState() const noexcept { return m_playState; }

    // y0 + (y1 - y0) x shape(t, curve), the LFO segment formula.
    static double calcYNormForCurve(double y0, double y1, double t, double curve);

private:
    // The negative of the smallest normal double: its floor is -1, so step 0 counts as new.
    static constexpr double k_beforeFirstStep = -2.2250738585072014e-308;

    void rebuildStepArrays() noexcept;
    void computeTimingVariables(double bpm, double ppqPosition) noexcept;
    double applySwing(double q) const noexcept;
    void writeLfoValues(double q, int index);
    float evaluateLfo(const LfoInfo& lfo, double q) const noexcept;
    void outputNotes(double q, double previous, int eventPosition, juce::MidiBuffer& midi);
    int stepValueAt(int index) const noexcept;
    void addNoteOff(juce::MidiBuffer& midi, int position);
    int loopLength() const noexcept;

    double m_rateMs = 250.0;
    SyncRate m_syncRate = SyncRate::Whole;
    bool m_sampleStepsEnabled = true;
    bool m_isSynced = false;
    bool m_isLatched = false;
    bool m_isReTrigger = false;
    bool m_isPendulum = false;
    ReTriggerRate m_reTriggerRate = ReTriggerRate::FourBars;
    std::atomic<int> m_numStepsUsed { Constants::k_numPhraseSteps };
    double m_swingCentre = 1.0;
    double m_swingSkew = 1.0;
    std::atomic<PlaybackDirection> m_direction { PlaybackDirection::Forward };
    bool m_isLooping = false;

    std::array<int, Constants::k_numPhraseSteps> m_keyForSteps {};
    std::array<int, Constants::k_numPhraseSteps> m_keyForStepsBackward {};
    std::array<int, 2 * Constants::k_numPhraseSteps> m_keyForStepsPendulumForward {};
    std::array<int, 2 * Constants::k_numPhraseSteps> m_keyForStepsPendulumBackward {};

    double m_sampleRate = 44100.0;
    std::atomic<double> m_stepPosition { k_beforeFirstStep };
    double m_stepPhase = 0.0;
    double m_reTriggerPhase = 0.0;
    double m_lastReTriggerPosition = k_beforeFirstStep;
    double m_stepIncrement = 0.01;
    double m_reTriggerIncrement = 0.01;
    PlayState m_playState = PlayState::Idle;
    int m_currentNote = -1;
    bool m_reTriggerPending = false;
    // Sample position in the current block where the pattern ran out, or -1.
    int m_patternEndPosition = -1;

    std::map<juce::Identifier, LfoInfo> m_lfos;
};
} // namespace Verod::Core::Phrase
