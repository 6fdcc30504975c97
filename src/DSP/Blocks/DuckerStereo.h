#pragma once

#include "Core/AmplitudeConstants.h"
#include "DSP/Blocks/SmootherGeneric.h"

#include <limits>

namespace ZuzevUvi::Compression
{
// Sidechain gain reduction of a stereo pair by the level of a detection value, with knee,
// attack/release envelope in dB and a hold stage.
class DuckerStereo final
{
public:
    DuckerStereo();
    virtual ~DuckerStereo() = default;

    virtual void processDetectionSignal (double&, double&) {}
    virtual void applyLookahead (double&, double&) {}
    virtual void limitGainRange (double&) {}
    virtual void init (double sampleRate);

    void process (double& left, double& right, double detection) noexcept { processBlock (&left, &right, &detection, 1); }
    // The same as numSamples calls of process(), one per sample of the three arrays; left and
    // right are ducked in place.
    void processBlock (double* left, double* right, const double* detection, int numSamples) noexcept;

    void setRatio (double ratio) noexcept { m_ratio = ratio; }
    // Threshold in dB; the knee follows it.
    void setThreshold (double thresholdDb) noexcept;
    void setKneeFactor (double factor) noexcept { m_kneeFactor = factor; setThreshold (m_threshold); }
    void setAmount (double amount) noexcept { m_amount = amount; }
    void setDirection (int direction) noexcept { m_direction = direction; }
    void setTimes (double attackMs, double releaseMs, double holdMs) noexcept;
    void setK (double k) noexcept { m_k = k; }

    double getThreshold() const noexcept { return m_threshold; }
    double getGainDb() const noexcept { return m_gain; }
    int getHoldLength() const noexcept { return m_holdLength; }
    double getReleaseCoefficient() const noexcept { return m_releaseCoefficient; }

private:
    void updateCoefficients() noexcept;
    // A level under which 20 log10 (level) is certainly below the threshold.
    double safeLevelBelow (double thresholdDb) noexcept;

    double m_ratio = 10.0;
    double m_threshold = 0.0;
    double m_gain = 0.0;
    double m_kneeFactor = 0.0;
    double m_kneeWidth = 0.0;
    double m_kneeLow = 0.0, m_kneeHigh = 0.0;
    double m_amount = 1.0;
    int m_direction = 0;
    double m_floorDb = -96.0;
    double m_floorLevel = Utility::AMP_96_DB;
    double m_sampleRate = 44100.0;
    double m_attack = 0.0, m_release = 90.0, m_hold = 10.0;
    double m_attackCoefficient = 1.0, m_releaseCoefficient = 1.0;
    int m_holdLength = 0;
    double m_envelope = 0.0;
    double m_k = -4.605;
    double m_holdResetValue = 0.0;
    int m_holdCounter = 0;
    double m_held = 0.0;
    int m_state = 0;
    bool m_holding = false;
    double m_safeThresholdDb = std::numeric_limits<double>::quiet_NaN();
    double m_safeLevel = 0.0;
    double m_lastGainDb = std::numeric_limits<double>::quiet_NaN();
    double m_lastGainLinear = 1.0;
    // The smoothers start at the default settings so the first samples are not ducked by a ramp
    // up from ratio 0.
    Smoothing::SmootherGeneric<double> m_ratioSmoother { 20.0, 10.0 };
    Smoothing::SmootherGeneric<double> m_thresholdSmoother { 20.0, 0.0 };
    Smoothing::SmootherGeneric<double> m_amountSmoother { 20.0, 1.0 };
};
} // namespace ZuzevUvi::Compression
