/*
 * Distorts audio sample by sample with static curves, but applies each curve as a gain: the level
 * before and after the curve gives a ratio, and that ratio scales the signal. This lets a follower
 * smooth the gain change in the fuzz pedal and in the saturator shared by the tape and rectify
 * models, while the tube applies it at once. Each model first smooths its settings, then boosts,
 * shapes, lowers the level again and filters. Filters, followers and smoothers carry state from
 * sample to sample, so they need initialize first and samples in order.
 */
#include "DSP/Saturation/SaturationModels.h"

#include "DSP/Blocks/Levels.h"

#include <cmath>

namespace SaturationCurves
{
// The factor 1.5 brings the cubic to exactly 1 at x = 1, where its slope is 0, so it joins the
// flat limits without a corner. Small inputs come out 1.5 times larger; 0.5 gives 0.6875.
double cubic (double x) noexcept
{
    if (x >= 1.0)
        return 1.0;
    if (x <= -1.0)
        return -1.0;
    return (x - x * x * x / 3.0) * 1.5;
}

// The three pieces meet in value and slope. At 2.715 the bend gives 2.715 - 0.70875 = 2.00625, the
// same as the line above it, and the slope has fallen from 1 to 5/12. Change one constant and the
// others must follow, or the curve gets a step.
double tubeKnee (double x) noexcept
{
    if (x < 0.285)
        return x;
    if (x <= 2.715)
        return x - 0.5833333333333333 * (x - 0.285) * (x - 0.285) / 4.86;
    return (x - 1.5) * 0.4166666666666667 + 1.5;
}

// Positive inputs can reach 2 but negative ones only approach -1, which makes the clip asymmetric.
// The linear part ends at 1 - 1/51, where the output is exactly 1; from there s runs from 0 to 1
// and the output from 1 to 2, flat at the end. Both sides have slope 1.02 at zero.
float tubeClip (float x) noexcept
{
    constexpr float p = 51.0f;
    constexpr float v = p / (p - 1.0f);
    if (x > 2.0f - 1.0f / p)
        return 2.0f;
    if (x >= 1.0f - 1.0f / p)
    {
        const float s = x - (1.0f - 1.0f / p);
        return (s - std::pow (s, p) / p) * v + 1.0f;
    }
    if (x >= 0.0f)
        return x * v;
    return std::tanh (x * v);
}

// The odd power keeps the sign of x, and 1.02 is 51/50, which makes the curve meet the limits at
// exactly 1 and -1.
double hardKnee (double x) noexcept
{
    if (x >= 1.0)
        return 1.0;
    if (x <= -1.0)
        return -1.0;
    return (x - std::pow (x, 51.0) / 51.0) * 1.02;
}
} // namespace SaturationCurves

namespace
{
// Powers of ten for the gain staging, taken in single precision.
float powerOfTen (double exponent) noexcept
{
    return std::pow (10.0f, static_cast<float> (exponent));
}

// Gives the models two channels whatever the buffer holds: with one channel both pointers refer to
// it. The buffer needs at least one channel, so callers return early when there is none.
struct StereoFrame
{
    float* left;
    float* right;
    bool mono;

    StereoFrame (juce::AudioBuffer<float>& buffer)
        : left (buffer.getWritePointer (0)), right (buffer.getWritePointer (buffer.getNumChannels() > 1 ? 1 : 0)),
          mono (buffer.getNumChannels() < 2)
    {
    }

    // Left first, so a mono buffer keeps the right result.
    void write (int n, double l, double r) const noexcept
    {
        left[n] = static_cast<float> (l);
        right[n] = static_cast<float> (r);
    }
};
} // namespace

// Acts as a gain computer: one level, the mean of both channels' magnitudes, goes through the
// curve, and both channels get the same gain, which keeps the stereo balance. With gains of 48 and
// -20 dB, full intensity and tanh, a level of 0.01 becomes 2.51 and clips to 0.987. The reduction
// is then about 0.393, and once the follower has settled a fully wet sample of 0.01 leaves as
// about 0.099.
template <int InputGainDb, int OutputGainDb>
void SaturatorBase<InputGainDb, OutputGainDb>::process (double& left, double& right) noexcept
{
    using ZuzevUvi::Utility::AMP_96_DB;
    const double intensity = m_intensity.next (m_intensityPercent / 100.0);
    const double wet = m_wet.next (m_wetAmount);
    const double level = (std::abs (left) + std::abs (right)) * 0.5;
    const auto& gains = m_gains.at (intensity, [] (double i) {
        return std::array<double, 2> { std::pow (10.0, InputGainDb * i / 20.0), std::pow (10.0, OutputGainDb * i / 20.0) };
    });
    const double inputGain = gains[0];
    double y = level * inputGain;
    saturate (y);
    // The floor of -96 dB keeps the logarithm away from zero. In silence both levels sit on it, so
    // their difference is 0 dB and no infinity reaches the follower.
    const double outDb = std::abs (y) < AMP_96_DB ? -96.0 : 20.0 * std::log10 (std::abs (y));
    const double inDb = level * inputGain < AMP_96_DB ? -96.0 : 20.0 * std::log10 (level * inputGain);
    const double d = m_gainFollower.next (inDb - outDb);
    const double reduction = std::pow (10.0, d / -20.0);
    const double makeup = inputGain * gains[1];
    left = reduction * left * makeup * wet + left * (1.0 - wet);
    right = reduction * right * makeup * wet + right * (1.0 - wet);
}

// The body of process is in this .cpp, so each gain pair in use has to be instantiated here: the
// first serves Tape, the second Rectify. Another pair needs its own line.
template class SaturatorBase<48, -20>;
template class SaturatorBase<32, -16>;

void FuzzPedal::initialize (const juce::dsp::ProcessSpec& spec)
{
    m_intensity.init (spec.sampleRate);
    for (auto* followers : { &m_levelFollowers, &m_gainFollowers })
        for (auto& follower : *followers)
            follower.prepare (spec.sampleRate);
    m_highPass.prepare (spec.sampleRate);
    m_outputLevel.prepare (spec.sampleRate);
}

void FuzzPedal::processBuffer (juce::AudioBuffer<float>& buffer)
{
    if (buffer.getNumChannels() == 0)
        return;
    const StereoFrame frame (buffer);
    for (int n = 0; n < buffer.getNumSamples(); ++n)
    {
        const double intensity = m_intensity.next (m_intensityTarget);
        const auto& gains = m_gains.at (intensity, [] (double i) {
            // At full intensity these are 10^2.8, about 631 times, on the way in, 0.1 on the way
            // out, and fully wet. The wet share rises early: intensity 0.5 already gives 0.81.
            return std::array<double, 3> {
                static_cast<double> (powerOfTen (static_cast<double> (static_cast<float> (i * 56.0 * 0.05)))),
                static_cast<double> (powerOfTen (static_cast<double> (static_cast<float> (i * -20.0 * 0.05)))),
                std::pow (i, 0.3)
            };
        });
        const double gain = gains[0];
        const double outputGain = gains[1];
        const double wet = gains[2];
        std::array<double, 2> x { static_cast<double> (frame.left[n]), static_cast<double> (frame.right[n]) };
        for (size_t ch = 0; ch < 2; ++ch)
        {
            const double u = gain * x[ch];
            const double envelope = m_levelFollowers[ch].next (std::abs (u));
            // The bias follows the level, so the clip turns asymmetric as the signal grows.
            const double v = u - 0.65 * envelope;
            const double s = SaturationCurves::cubic (v);
            // Dividing v by this ratio gives back the curve's output, as long as the follower adds
            // no lag: v = 2 clips to 1, the ratio is 2, and 2 / 2 = 1.
            double ratio = std::abs (v / s);
            // A zero v gives 0 / 0. Without this the NaN would enter the follower's state and
            // could stay there.
            if (std::isnan (ratio))
                ratio = 1.0;
            const double smoothedRatio = m_gainFollowers[ch].next (ratio);
            x[ch] = (v / smoothedRatio) * outputGain * wet + (1.0 - wet) * x[ch];
        }
        // The level-dependent bias shifts the waveform off centre; the high-pass takes that offset
        // out again.
        for (size_t ch = 0; ch < 2; ++ch)
            x[ch] = m_highPass.process (x[ch], static_cast<int> (ch), false);
        // Stepped once per frame, outside the channel loops, so both channels get the same level.
        const double level = m_outputLevel.next();
        frame.write (n, x[0] * level, x[1] * level);
    }
}

void Tube::initialize (const juce::dsp::ProcessSpec& spec)
{
    m_intensity.init (spec.sampleRate);
    m_wet.init (spec.sampleRate);
    m_biasLowPass.prepare (spec.sampleRate);
    m_outputLevel.prepare (spec.sampleRate);
    m_highPass.prepare (spec.sampleRate);
    m_outputLowPass.prepare (spec.sampleRate);
}

void Tube::processBuffer (juce::AudioBuffer<float>& buffer)
{
    if (buffer.getNumChannels() == 0)
        return;
    constexpr double floorLevel = static_cast<double> (1e-5f);
    const StereoFrame frame (buffer);
    for (int n = 0; n < buffer.getNumSamples(); ++n)
    {
        const double intensity = m_intensity.next (m_intensityTarget);
        const auto& gains = m_gains.at (intensity, [] (double i) {
            return std::array<double, 2> {
                static_cast<double> (powerOfTen (static_cast<double> (static_cast<float> (i * 42.0 * 0.05)))),
                static_cast<double> (powerOfTen (static_cast<double> (static_cast<float> (i * -24.0 * 0.05))))
            };
        });
        const double gain = gains[0];
        const double makeup = gains[1];
        std::array<double, 2> x { static_cast<double> (frame.left[n]), static_cast<double> (frame.right[n]) };
        for (size_t ch = 0; ch < 2; ++ch)
        {
            // The knee sees the boosted signal, up to 42 dB or about 126 times, so even quiet
            // input reaches the bend.
            const double knee = SaturationCurves::tubeKnee (gain * x[ch]);
            const double lowFrequency = m_biasLowPass.process (knee, static_cast<int> (ch), true);
            // A bias that follows the negative low-frequency content.
            const double bias = 0.5 * std::min (lowFrequency, 0.0);
            const auto biased = static_cast<float> (knee + bias);
            const double clipped = static_cast<double> (SaturationCurves::tubeClip (biased));
            // The gain the clip took away, each level counted as at least -100 dB (1e-5). It acts
            // at once, so it is the ratio of the levels: no decibels and no power of ten.
            const double inLevel = std::abs (knee + bias) < floorLevel ? 1.0e-5 : std::abs (knee + bias);
            const double outLevel = std::abs (clipped) < floorLevel ? 1.0e-5 : std::abs (clipped);
            // The clip keeps the sign, so multiplying by this ratio gives the clipped value: 3
            // clips to 2 with a ratio of 0.667, while -3 clips to about -0.996 with a ratio of
            // 0.332.
            const double reduction = outLevel / inLevel;
            const double wet = m_wet.next (m_wetTarget);
            x[ch] = (bias + knee) * reduction * makeup * wet + (1.0 - wet) * x[ch];
        }
        const double level = m_outputLevel.next();
        for (size_t ch = 0; ch < 2; ++ch)
        {
            const auto c = static_cast<int> (ch);
            x[ch] = m_highPass.process (x[ch] * level, c, false);
            x[ch] = m_outputLowPass.process (x[ch], c, false);
        }
        frame.write (n, x[0], x[1]);
    }
}

void Tape::initialize (const juce::dsp::ProcessSpec& spec)
{
    m_inputHighPass.prepare (spec.sampleRate);
    m_saturator.prepare (spec.sampleRate);
    m_outputLevel.prepare (spec.sampleRate);
    m_outputShelf.prepare (spec.sampleRate);
}

void Tape::processBuffer (juce::AudioBuffer<float>& buffer)
{
    if (buffer.getNumChannels() == 0)
        return;
    const StereoFrame frame (buffer);
    for (int n = 0; n < buffer.getNumSamples(); ++n)
    {
        // The lows are cut before the saturator, so they neither drive its level detector nor set
        // its gain; the shelf after it shapes the highs of the finished sound.
        double left = m_inputHighPass.process (static_cast<double> (frame.left[n]), 0, false);
        double right = m_inputHighPass.process (static_cast<double> (frame.right[n]), 1, false);
        m_saturator.process (left, right);
        const double level = m_outputLevel.next();
        left = m_outputShelf.process (left * level, 0, false);
        right = m_outputShelf.process (right * level, 1, false);
        frame.write (n, left, right);
    }
}

void Rectify::initialize (const juce::dsp::ProcessSpec& spec)
{
    for (auto* followers : { &m_slowFollowers, &m_fastFollowers, &m_signFollowers })
        for (auto& follower : *followers)
            follower.prepare (spec.sampleRate);
    m_saturator.prepare (spec.sampleRate);
    m_highPass.prepare (spec.sampleRate);
    m_outputLevel.prepare (spec.sampleRate);
}

void Rectify::processBuffer (juce::AudioBuffer<float>& buffer)
{
    if (buffer.getNumChannels() == 0)
        return;
    const StereoFrame frame (buffer);
    for (int n = 0; n < buffer.getNumSamples(); ++n)
    {
        std::array<double, 2> x { static_cast<double> (frame.left[n]), static_cast<double> (frame.right[n]) };
        std::array<double, 2> rise {};
        for (size_t ch = 0; ch < 2; ++ch)
        {
            // The followers must read x before the saturator overwrites it, or its compression
            // would flatten the onsets they look for. The fast one climbs sooner than the slow
            // one, so their difference is large only while the level rises.
            const double level = ZuzevUvi::Dsp::levelAbove96Db (x[ch]);
            const double slow = m_slowFollowers[ch].next (level);
            const double fast = m_fastFollowers[ch].next (level);
            rise[ch] = fast - slow;
        }
        m_saturator.process (x[0], x[1]);
        for (size_t ch = 0; ch < 2; ++ch)
        {
            // Steady passages fold the negative half-waves up; onsets keep them.
            if (x[ch] < 0.0)
            {
                // With q at 1, a sample of -0.4 becomes 0.4 when k is 0, 0 when k is 0.5 (a rise
                // of 18) and stays -0.4 when k is 1. A falling level counts as no rise.
                const double k = std::min (std::max (rise[ch], 0.0) / 36.0, 1.0);
                const double q = m_signFollowers[ch].next (1.0);
                x[ch] = k * x[ch] - (1.0 - k) * q * x[ch];
            }
            else
            {
                // The result is not needed, but the follower has to see the positive samples too,
                // so that its state tracks the sign of the wave.
                m_signFollowers[ch].next (-1.0);
            }
        }
        const double level = m_outputLevel.next();
        // Folding half-waves up leaves a constant offset, which the high-pass removes before the
        // output level is applied.
        frame.write (n, m_highPass.process (x[0], 0, false) * level, m_highPass.process (x[1], 1, false) * level);
    }
}
