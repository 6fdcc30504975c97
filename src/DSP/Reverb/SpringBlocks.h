/*
 * Echo blocks that run one double-precision sample per call: a feedback comb, an all-pass and a
 * swept detuning delay. The comb and the all-pass each own a CircularDelay; they read it, pass the
 * feedback through the virtual processFeedback(), then write input plus feedback and advance.
 * CombDamp and AllPassDampDetuned override that hook with filters and a Detune, and extend init()
 * and reset() to cover them. init() must run before the first process(), as it sizes the buffers.
 */
#pragma once

#include "DSP/Reverb/ReverbMath.h"

#include <algorithm>
#include <vector>

namespace ZuzevUvi::ReverbAlgo
{
// Reads a fractional delay from a circular buffer: the current slot (or the incoming value for a
// zero delay) blended with the one a sample older.
struct CircularDelay
{
    std::vector<float> buffer;
    int length = 0;
    int writeIndex = 0;
    int readIndex = 0;
    double gain = 0.0;
    double sampleRate = 44100.0;
    double delayMs = 0.0;
    double fraction = 0.0;
    // Samples written since the last clear (held at the length); older slots read as silence.
    int written = 0;

    // sampleRate and delayMs must be set beforehand, as the read position is worked out from them
    // here. At least one slot is kept, so the clamp and the wrap have a valid range.
    void allocate (int samples)
    {
        length = std::max (samples, 1);
        writeIndex = 0;
        buffer.assign (static_cast<size_t> (length), 0.0f);
        written = length;
        updateReadIndex();
    }

    void updateReadIndex() noexcept
    {
        // 5.55 ms at 44100 Hz is 244.755 samples: 244 whole and a fraction of 0.755. A delay
        // beyond the line plays at length - 1.
        double d = std::clamp (delayMs * 0.001 * sampleRate, 0.0, static_cast<double> (length - 1));
        const int whole = static_cast<int> (d);
        readIndex = writeIndex - whole;
        if (readIndex < 0)
            readIndex += length;
        fraction = d - whole;
    }

    // Must come before writeAndAdvance() for the same sample: at age 0 the slot at writeIndex
    // still holds old audio, so the incoming value is used instead.
    double read (double incoming) const noexcept
    {
        const int age = writeIndex >= readIndex ? writeIndex - readIndex : writeIndex - readIndex + length;
        const double current = age == 0 ? incoming : (age <= written ? static_cast<double> (buffer[static_cast<size_t> (readIndex)]) : 0.0);
        // One sample further back than the current slot, so it needs one more written sample to
        // count.
        const double older = age < written ? static_cast<double> (buffer[static_cast<size_t> (readIndex == 0 ? length - 1 : readIndex - 1)]) : 0.0;
        return older * fraction + (1.0 - fraction) * current;
    }

    void writeAndAdvance (float value) noexcept
    {
        buffer[static_cast<size_t> (writeIndex)] = value;
        readIndex = readIndex + 1 >= length ? 0 : readIndex + 1;
        writeIndex = writeIndex + 1 >= length ? 0 : writeIndex + 1;
        written = std::min (written + 1, length);
    }

    void clear() noexcept { written = 0; }
};

// Feedback comb of up to CapacityMs; returns the delayed signal before the feedback processing.
template <int CapacityMs>
class Comb
{
public:
    // Only stores the delay; the read position follows in init(), once the line has a length.
    explicit Comb (double delayMs = 0.0) { m_line.delayMs = delayMs; }
    virtual ~Comb() = default;

    virtual void init (double sampleRate)
    {
        m_line.sampleRate = sampleRate;
        // Truncated to whole slots: 100 ms at 44100 Hz gives 4410, and so a longest delay of 4409
        // samples.
        m_line.allocate (static_cast<int> (sampleRate * CapacityMs / 1000.0));
    }

    // With gain 0.5, a delay of 3 samples and plain feedback, an input of 1 comes out as 1, 0.5
    // and 0.25 at samples 3, 6 and 9. An override of processFeedback() shapes only what goes back
    // in, so the first echo is left unprocessed.
    virtual void process (double& sample)
    {
        const double x = sample;
        const double delayed = m_line.read (x);
        double fed = delayed;
        processFeedback (fed);
        // A fading tail can sink into subnormal values, which slow the arithmetic on many
        // processors, so these become zero.
        if (fed != 0.0 && std::abs (fed) < 2.22507e-308)
            fed = 0.0;
        m_line.writeAndAdvance (static_cast<float> (fed * m_line.gain + x));
        sample = delayed;
    }

    virtual void reset() { m_line.clear(); }
    virtual void processFeedback (double&) {}

    void setDelayMs (double ms) noexcept
    {
        m_line.delayMs = ms;
        m_line.updateReadIndex();
    }
    // The gain starts at 0, which gives a single echo; a magnitude below 1 lets plain repeats die
    // away.
    void setGain (double gain) noexcept { m_line.gain = gain; }
    double getGain() const noexcept { return m_line.gain; }
    double getDelayMs() const noexcept { return m_line.delayMs; }

private:
    CircularDelay m_line;
};

// Slowly swept short delay (up to 100 ms) that detunes what passes it.
class Detune
{
public:
    Detune (double speedHz, double depthMs) : m_depthMs (depthMs), m_speed (speedHz) {}

    void init (double rate)
    {
        m_writeIndex = 0;
        m_sampleRate = rate;
        m_samplesPerMs = static_cast<float> (0.001 * rate);
        m_length = std::max (static_cast<int> (0.1 * rate), 1);
        m_buffer.assign (static_cast<size_t> (m_length), 0.0f);
        m_written = m_length;
        // Radians per sample: 0.25 Hz at 44100 Hz gives about 0.0000356.
        m_increment = m_speed / rate * k_period;
    }

    double process (double x) noexcept
    {
        const double p = m_phase;
        m_phase += m_increment;
        // Keeps the phase in [-pi, pi), the range sineApproximation() takes; one subtraction is
        // enough while a step is under a turn.
        if (m_phase >= k_period / 2.0)
            m_phase -= k_period;
        const float y = sineApproximation (static_cast<float> (p));
        // Maps the sine from -1..1 to 0..depth: at phase 0 a depth of 5 ms gives 2.5 ms, or 110.25
        // samples at 44100 Hz.
        const auto delayMs = static_cast<float> ((static_cast<double> (y) + 1.0) * 0.5 * m_depthMs);
        const float d = std::clamp (delayMs * m_samplesPerMs, 0.0f, static_cast<float> (m_length - 1));
        const auto whole = static_cast<int> (std::floor (d));
        int read = m_writeIndex - whole;
        if (read < 0)
            read += m_length;
        const float fraction = d - static_cast<float> (whole);
        const double older = whole < m_written ? static_cast<double> (m_buffer[static_cast<size_t> (read == 0 ? m_length - 1 : read - 1)]) : 0.0;
        const double current = read == m_writeIndex ? x : (whole <= m_written ? static_cast<double> (m_buffer[static_cast<size_t> (read)]) : 0.0);
        m_buffer[static_cast<size_t> (m_writeIndex)] = static_cast<float> (x);
        m_writeIndex = m_writeIndex + 1 >= m_length ? 0 : m_writeIndex + 1;
        m_written = std::min (m_written + 1, m_length);
        return static_cast<double> (static_cast<float> (static_cast<double> (fraction) * older + (1.0 - static_cast<double> (fraction)) * current));
    }

    // Forgets the line without wiping it and restarts the sweep.
    void clear() noexcept
    {
        m_written = 0;
        // Phase 0 is the middle of the sweep, where the delay is half the depth.
        m_phase = 0.0;
    }

private:
    static constexpr double k_period = 6.28318530718;

    double m_depthMs;
    std::vector<float> m_buffer;
    int m_length = 0;
    int m_writeIndex = 0;
    int m_written = 0;
    double m_sampleRate = 44100.0;
    float m_samplesPerMs = 44.1f;
    double m_speed;
    double m_phase = 0.0;
    double m_increment = 0.0;
};

// All-pass of up to CapacityMs; the step itself is run by the owner.
template <int CapacityMs>
class AllPass
{
public:
    AllPass (double delayMs, double gain)
    {
        m_line.delayMs = delayMs;
        m_line.gain = gain;
    }
    virtual ~AllPass() = default;

    virtual void init (double sampleRate)
    {
        m_line.sampleRate = sampleRate;
        m_line.allocate (static_cast<int> (sampleRate * CapacityMs / 1000.0));
    }
    virtual void reset() { m_line.clear(); }
    virtual void processFeedback (double&) {}

    // With gain 0.5, a delay of 3 samples and plain feedback, an input of 1 gives -0.5, 0.75 and
    // 0.375 at samples 0, 3 and 6. The squares of the whole response sum to 1, as an all-pass
    // requires.
    double process (double x)
    {
        const double y = m_line.read (x) - m_line.gain * x;
        double fed = y;
        processFeedback (fed);
        m_line.writeAndAdvance (static_cast<float> (fed * m_line.gain + x));
        return y;
    }

private:
    CircularDelay m_line;
};
} // namespace ZuzevUvi::ReverbAlgo

// A comb whose feedback passes a low cut and then a high cut.
template <int CapacityMs>
class CombDamp : public ZuzevUvi::ReverbAlgo::Comb<CapacityMs>
{
public:
    using Base = ZuzevUvi::ReverbAlgo::Comb<CapacityMs>;

    CombDamp (double delayMs, double lowCutHz, double highCutHz)
        : Base (delayMs), m_lowCut (ZuzevUvi::ReverbAlgo::DampingFilter::lowCut, lowCutHz),
          m_highCut (ZuzevUvi::ReverbAlgo::DampingFilter::highCut, highCutHz)
    {
    }

    void init (double sampleRate) override
    {
        m_lowCut.prepare (sampleRate);
        m_highCut.prepare (sampleRate);
        Base::init (sampleRate);
    }

    // The filters' remembered samples must go too, or they would feed old audio into the emptied
    // line.
    void reset() override
    {
        Base::reset();
        m_lowCut.clear();
        m_highCut.clear();
    }

    void processFeedback (double& sample) override { sample = m_highCut.process (m_lowCut.process (sample)); }

private:
    ZuzevUvi::ReverbAlgo::DampingFilter m_lowCut;
    ZuzevUvi::ReverbAlgo::DampingFilter m_highCut;
};

// An all-pass whose feedback is damped and detuned.
template <int CapacityMs>
class AllPassDampDetuned : public ZuzevUvi::ReverbAlgo::AllPass<CapacityMs>
{
public:
    using Base = ZuzevUvi::ReverbAlgo::AllPass<CapacityMs>;

    // The detuner sits inside the loop, so the feedback is delayed by up to 5 ms on top of the
    // line, swept once every 4 seconds.
    AllPassDampDetuned (double delayMs, double gain)
        : Base (delayMs, gain), m_highCut (ZuzevUvi::ReverbAlgo::DampingFilter::highCut, 5000.0), m_detune (0.25, 5.0)
    {
    }

    void init (double sampleRate) override
    {
        m_highCut.prepare (sampleRate);
        m_detune.init (sampleRate);
        Base::init (sampleRate);
    }

    void reset() override
    {
        Base::reset();
        m_highCut.clear();
        m_detune.clear();
    }

    void processFeedback (double& sample) override { sample = m_detune.process (m_highCut.process (sample)); }

private:
    ZuzevUvi::ReverbAlgo::DampingFilter m_highCut;
    ZuzevUvi::ReverbAlgo::Detune m_detune;
};
