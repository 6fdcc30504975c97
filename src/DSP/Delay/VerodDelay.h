#pragma once

#include "DSP/Base/VerodDspBase.h"
#include "DSP/Blocks/BiquadDesign.h"
#include "DSP/Blocks/DuckerStereo.h"
#include "DSP/Blocks/ThiranDelayLine.h"
#include "DSP/Delay/TempoSync.h"
#include "Platform/Avx2Clones.h"

#include <array>
#include <cstdint>

// Stereo or ping-pong echo with millisecond or tempo-synced times, a filtered feedback path and a
// ducker that lowers the echoes while the input is loud. Outputs the wet signal only.
class VerodDelay : public VerodDspBase
{
public:
    enum SyncValue : int
    {
        ThirtySecondTriplet = 0, ThirtySecond, ThirtySecondDotted,
        SixteenthTriplet, Sixteenth, SixteenthDotted,
        EighthTriplet, Eighth, EighthDotted,
        QuarterTriplet, Quarter, QuarterDotted,
        HalfTriplet, Half, HalfDotted,
        Bar, TwoBars, FourBars
    };

    static constexpr int k_initialCapacity = 196000;
    // The longest time the millisecond mode offers.
    static constexpr float k_longestTimeMs = 1000.0f;
    static constexpr double k_longestTimeSeconds = static_cast<double> (k_longestTimeMs) / 1000.0;
    // Four bars at 30 BPM: the longest echo a host's tempo can ask for; slower tempos clamp.
    static constexpr double k_slowestTempoBpm = 30.0;
    static constexpr double k_longestEchoSeconds = 4.0 * 4.0 * 60.0 / k_slowestTempoBpm;

    // The longest echo a delay needs whose synced times follow tempos down to slowestBpm.
    static constexpr double longestEchoAt (double slowestBpm) noexcept
    {
        const double fourBars = 4.0 * 4.0 * 60.0 / slowestBpm;
        return fourBars > k_longestTimeSeconds ? fourBars : k_longestTimeSeconds;
    }

    VerodDelay();

    // Built once: an identifier made from text takes the framework's string-pool lock, and
    // the audio thread compares effect types every block.
    juce::Identifier getType() const override { return k_type; }
    inline static const juce::Identifier k_type { "Delay" };
    void setMode (int mode) override { m_mode = mode; }
    void setPlayhead (const juce::Optional<juce::AudioPlayHead::PositionInfo>& position) override;
    void reset() override;
    // What the lines are sized for at the next prepare; longer times play at the longest they
    // hold. Message thread, before prepare.
    void setLongestEchoSeconds (double seconds) noexcept { m_longestEchoSeconds = seconds; }

    void setLTime (float ms);
    void setRTime (float ms);
    void setIsSynced (bool synced);
    void setSyncVal (SyncValue value, bool isLeft);
    void setFeedback (float percent);
    void setLoCut (float hz);
    void setHiCut (float hz);
    void setDuckPct (float percent);
    void updateDelayValues();

    int getMode() const noexcept { return m_mode; }
    // Delay times (ms) the lines are heading for.
    float getTargetTimeMs (bool isLeft) const noexcept { return (isLeft ? m_leftTimeRamp : m_rightTimeRamp).getTargetValue(); }
    int getLineCapacity (bool isLeft) const noexcept { return (isLeft ? m_leftLine : m_rightLine).getMaximumDelayInSamples(); }
    double getThresholdDb() const noexcept { return m_ducker.getThreshold(); }

protected:
    void initialize (const juce::dsp::ProcessSpec& spec) override;
    void doEffect (juce::AudioBuffer<float>& buffer) override;
    // The body of doEffect(), built for AVX2 as well (a virtual function cannot be cloned itself).
    VEROD_AVX2_CLONES void renderBlock (juce::AudioBuffer<float>& buffer);

private:
    using Line = ThiranDelayLine;
    using Ramp = juce::SmoothedValue<float>;

    float clampToLine (const Line& line, float timeMs) const noexcept;

    // The wet pair and the ducker's detection for one run of the block. Members rather than
    // locals: 6 kB more of the audio thread's stack would be pages it may never have touched.
    static constexpr int k_duckerRun = 256;
    std::array<double, k_duckerRun> m_wetLefts {};
    std::array<double, k_duckerRun> m_wetRights {};
    std::array<double, k_duckerRun> m_detections {};

    Line m_leftLine { k_initialCapacity };
    Line m_rightLine { k_initialCapacity };
    int m_mode = 0;
    double m_longestEchoSeconds = k_longestEchoSeconds;
    // Samples written since the last reset(); an echo older than that reads as silence, so a
    // reset costs nothing however long the lines are.
    static constexpr std::int64_t k_neverReset = std::int64_t { 1 } << 62;
    std::int64_t m_samplesSinceReset = k_neverReset;
    ZuzevUvi::Compression::DuckerStereo m_ducker;
    juce::AudioBuffer<float> m_sidechain;
    ZuzevUvi::FilterIIR::StereoBiquad m_loCut { BiquadDesign::highPass, 1000.0, 0.5, 0.0 };
    ZuzevUvi::FilterIIR::StereoBiquad m_hiCut { BiquadDesign::lowPass, 1000.0, 0.5, 0.0 };
    float m_feedback = 0.5f;
    Ramp m_feedbackRamp { 0.0f };
    Ramp m_leftTimeRamp { 0.0f };
    Ramp m_rightTimeRamp { 0.0f };
    float m_leftTime = 0.0f;
    float m_rightTime = 0.0f;
    float m_leftSyncRate = 1.0f;
    float m_rightSyncRate = 1.0f;
    bool m_isSynced = false;
    SyncValue m_leftSyncValue = FourBars;
    SyncValue m_rightSyncValue = FourBars;
    TempoRecord m_leftTempo;
    TempoRecord m_rightTempo;
};
