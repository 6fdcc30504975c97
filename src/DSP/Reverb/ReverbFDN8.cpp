/*
 * Runs a stereo reverb one sample at a time: both banks are read, detuned and damped, crossed
 * through two Hadamard mixes, and written back with the new input added. The length and room
 * setters only store a target and raise m_recompute; processSample() then has updateDelayTimes()
 * glide the delays and work out the gains. The damping and detune setters go straight to their
 * blocks. initialize() has to run before the first sample, as it gives the lines their memory.
 */
#include "DSP/Reverb/ReverbFDN8.h"

#include "DSP/Reverb/ReverbMath.h"

#include <algorithm>
#include <cmath>

namespace Rorav
{
namespace
{
using ZuzevUvi::ReverbAlgo::DampingFilter;

constexpr std::array<double, 8> k_delaysA { 29.7, 37.1, 41.1, 43.7, 49.1, 53.3, 61.1, 67.7 };
constexpr std::array<double, 8> k_delaysB { 31.7, 33.9, 39.1, 47.7, 51.9, 51.1, 57.1, 69.3 };
// The room factor's range: 0.2 at size 0 % to 0.2 * 25 = 5 at 100 %.
constexpr double k_largestRoomFactor = 5.0;
// The longest any line is asked for: its longest delay at the largest room. A larger factor
// plays at what the lines hold.
constexpr double k_longestLineMs = std::max (*std::max_element (k_delaysA.begin(), k_delaysA.end()),
                                             *std::max_element (k_delaysB.begin(), k_delaysB.end()))
                                   * k_largestRoomFactor;
// The bare transform multiplies the energy by 8; this factor undoes that, so the mix itself
// neither adds energy to the loop nor drains it.
constexpr double k_hadamardScale = 0.35355339059327373; // 1 / sqrt(8)

std::array<DampingFilter, 8> makeFilters (DampingFilter::Kind kind)
{
    return { DampingFilter (kind), DampingFilter (kind), DampingFilter (kind), DampingFilter (kind),
             DampingFilter (kind), DampingFilter (kind), DampingFilter (kind), DampingFilter (kind) };
}

// In-place Sylvester Hadamard transform: H[r][c] = -1 when r & c has an odd number of set bits.
void hadamard8 (std::array<double, 8>& v) noexcept
{
    // Three passes of sums and differences, with partners 1, 2 and 4 slots apart. An input of 1 in
    // slot 3 alone comes out as +1 -1 -1 +1 +1 -1 -1 +1.
    for (size_t half = 1; half < 8; half *= 2)
        for (size_t i = 0; i < 8; i += 2 * half)
            for (size_t j = i; j < i + half; ++j)
            {
                const double a = v[j], b = v[j + half];
                v[j] = a + b;
                v[j + half] = a - b;
            }
}
} // namespace

// Splits the delay into whole samples behind writeIndex and a fraction: in a line of 10 slots with
// writeIndex 2, a delay of 3.25 samples gives readIndex -1, wrapped to 9, and fraction 0.25.
void ReverbFDN8::Line::updateReadIndex() noexcept
{
    double d = delayMs * 0.001 * sampleRate;
    // A distance of a full length would land on writeIndex again and read as no delay, so it stops
    // one short.
    d = std::clamp (d, 0.0, static_cast<double> (length - 1));
    const int whole = static_cast<int> (d);
    readIndex = writeIndex - whole;
    if (readIndex < 0)
        readIndex += length;
    fraction = d - whole;
}

ReverbFDN8::ReverbFDN8()
    : m_highCutA (makeFilters (DampingFilter::highCut)), m_highCutB (makeFilters (DampingFilter::highCut)),
      m_lowCutA (makeFilters (DampingFilter::lowCut)), m_lowCutB (makeFilters (DampingFilter::lowCut)),
      m_detuners { Detune<2> (0.0f), Detune<2> (0.7853982f), Detune<2> (1.5707964f), Detune<2> (2.3561945f),
                   Detune<2> (3.1415927f), Detune<2> (3.9269907f), Detune<2> (4.712389f), Detune<2> (5.4977875f) }
{
    m_roomFollower.setTimeMs (100.0);
    m_roomFollower.init (44100.0);
    m_roomFollower.setCurrentAndPrevious (1.0, -1.0);
    // Starting delays for a room factor of 1; initialize() takes the first read positions from
    // them.
    for (size_t k = 0; k < 8; ++k)
    {
        m_linesA[k].delayMs = k_delaysA[k];
        m_linesB[k].delayMs = k_delaysB[k];
    }
}

void ReverbFDN8::setLength (double percent)
{
    // In milliseconds, like the line delays it is weighed against: 50 % gives 3250.
    m_length = percent / 100.0 * 6500.0;
    m_recompute = true;
}

void ReverbFDN8::setRoomSize (double percent)
{
    // Equal steps in percent scale the room by equal ratios: 0 %, 50 % and 100 % give 0.2, 1 and
    // 5.
    m_roomFactor = 0.2 * std::pow (25.0, percent / 100.0);
    m_recompute = true;
}

void ReverbFDN8::setDampHi (double hz)
{
    for (auto* bank : { &m_highCutA, &m_highCutB })
        for (auto& filter : *bank)
            filter.setCutoff (hz);
}

void ReverbFDN8::setDampLo (double hz)
{
    for (auto* bank : { &m_lowCutA, &m_lowCutB })
        for (auto& filter : *bank)
            filter.setCutoff (hz);
}

void ReverbFDN8::setDetuneDepth (double ms)
{
    for (auto& detuner : m_detuners)
        detuner.setDepthMs (ms);
}

void ReverbFDN8::setDetuneSpeed (double hz)
{
    for (auto& detuner : m_detuners)
        detuner.setSpeed (hz);
}

void ReverbFDN8::reset()
{
    for (auto* bank : { &m_linesA, &m_linesB })
        for (auto& line : *bank)
            line.written = 0;
    // The filters remember their last input and output, which would otherwise leak into the
    // emptied lines.
    for (auto* bank : { &m_highCutA, &m_highCutB, &m_lowCutA, &m_lowCutB })
        for (auto& filter : *bank)
            filter.clear();
    for (auto& detuner : m_detuners)
        detuner.clear();
}

void ReverbFDN8::initialize (const juce::dsp::ProcessSpec& spec)
{
    m_roomFollower.init (spec.sampleRate);
    for (auto* bank : { &m_linesA, &m_linesB })
        for (auto& line : *bank)
        {
            line.sampleRate = spec.sampleRate;
            // Two slots beyond the longest delay: the interpolation reads the slot before it.
            line.length = static_cast<int> (std::ceil (k_longestLineMs * 0.001 * spec.sampleRate)) + 2;
            // assign() keeps a larger block it already owns, so an oversized one is released
            // first.
            if (line.buffer.capacity() > static_cast<size_t> (line.length))
                std::vector<float>().swap (line.buffer);
            line.buffer.assign (static_cast<size_t> (line.length), 0.0f);
            // The zeros just assigned count as written, so every slot is readable.
            line.written = line.length;
            // A line prepared at a lower rate than before is shorter: its place starts again.
            line.writeIndex = 0;
            line.updateReadIndex();
        }
    for (auto* bank : { &m_highCutA, &m_highCutB, &m_lowCutA, &m_lowCutB })
        for (auto& filter : *bank)
            filter.prepare (spec.sampleRate);
    for (auto& detuner : m_detuners)
        detuner.prepare (spec.sampleRate);
}

void ReverbFDN8::updateDelayTimes()
{
    // The follower moves one step per call, and the flag stays up until a step leaves the factor
    // unchanged. A moving room is recomputed every sample, a settled one not at all.
    const double before = m_roomFollower.getCurrent();
    const double factor = m_roomFollower.next (m_roomFactor);
    m_recompute = factor != before;

    // Longer lines come round less often, so they get a smaller gain per pass: with a length of
    // 3250 ms and a factor of 1, the 29.7 ms line gets 0.001^(29.7 / 3250), about 0.94, and the
    // 67.7 ms line about 0.87. A length of 0 gives gain 0, so nothing is fed back.
    for (size_t k = 0; k < 8; ++k)
    {
        m_linesA[k].delayMs = k_delaysA[k] * factor;
        m_linesB[k].delayMs = k_delaysB[k] * factor;
        m_linesA[k].updateReadIndex();
        m_linesB[k].updateReadIndex();
        // Each line loses 60 dB over the decay length.
        m_gainsA[k] = m_length > 0.0 ? std::pow (0.001, k_delaysA[k] * factor / m_length) : 0.0;
        m_gainsB[k] = m_length > 0.0 ? std::pow (0.001, k_delaysB[k] * factor / m_length) : 0.0;
    }
}

void ReverbFDN8::processSample (double& left, double& right)
{
    const double xL = left, xR = right;
    std::array<double, 8> a {}, b {};

    auto readLine = [] (const Line& line, double incoming)
    {
        // The slot `age` samples back holds audio only if it was written since the last reset.
        const int age = line.writeIndex >= line.readIndex ? line.writeIndex - line.readIndex : line.writeIndex - line.readIndex + line.length;
        // At age 0 the slot has not been written for this sample yet, so the input itself stands
        // in for it.
        const double current = age == 0 ? incoming : (age <= line.written ? static_cast<double> (line.buffer[static_cast<size_t> (line.readIndex)]) : 0.0);
        // This slot is age + 1 samples back, hence the strict comparison.
        const double older = age < line.written ? static_cast<double> (line.buffer[static_cast<size_t> (line.readIndex == 0 ? line.length - 1 : line.readIndex - 1)]) : 0.0;
        return current * (1.0 - line.fraction) + older * line.fraction;
    };

    for (size_t k = 0; k < 8; ++k)
    {
        // All the lines are read before any is written, since each feedback value mixes eight of
        // them.
        float pair[2] = { static_cast<float> (readLine (m_linesA[k], xL)), static_cast<float> (readLine (m_linesB[k], xR)) };
        m_detuners[k].process (pair);
        a[k] = m_lowCutA[k].process (m_highCutA[k].process (static_cast<double> (pair[0])));
        b[k] = m_lowCutB[k].process (m_highCutB[k].process (static_cast<double> (pair[1])));
    }

    // The two matrices interleave the banks, so energy crosses between left and right.
    std::array<double, 8> feedbackA { a[0], b[1], a[2], b[3], a[4], b[5], a[6], b[7] };
    std::array<double, 8> feedbackB { b[0], a[1], b[2], a[3], b[4], a[5], b[6], a[7] };
    hadamard8 (feedbackA);
    hadamard8 (feedbackB);

    // New gains already apply to the writes below; new read positions count from the next sample.
    if (m_recompute)
        updateDelayTimes();

    double sumA = 0.0, sumB = 0.0;
    for (size_t k = 0; k < 8; ++k)
    {
        auto write = [] (Line& line, double value)
        {
            line.buffer[static_cast<size_t> (line.writeIndex)] = static_cast<float> (value);
            // Both indices step together, which keeps the delay without working it out again.
            line.readIndex = line.readIndex + 1 >= line.length ? 0 : line.readIndex + 1;
            line.writeIndex = line.writeIndex + 1 >= line.length ? 0 : line.writeIndex + 1;
            line.written = std::min (line.written + 1, line.length);
        };
        write (m_linesA[k], xL + m_gainsA[k] * k_hadamardScale * feedbackA[k]);
        write (m_linesB[k], xR + m_gainsB[k] * k_hadamardScale * feedbackB[k]);
        // The output is tapped after the damping but before the matrix and the feedback gain.
        sumA += a[k];
        sumB += b[k];
    }

    left = 0.35 * sumA;
    right = 0.35 * sumB;
}

void ReverbFDN8::processBuffer (juce::AudioBuffer<float>& buffer)
{
    ZuzevUvi::ReverbAlgo::processStereoInDouble (buffer, [this] (double& left, double& right) { processSample (left, right); });
}
} // namespace Rorav
