#include "DSP/Reverb/HallVerb.h"

#include "Platform/CpuFeatures.h"

#include <cmath>

namespace Rorav
{
namespace
{
using ZuzevUvi::ReverbAlgo::DampingFilter;

// Base delays in ms at size 50: the sixteen all-pass lines (line 4j + 2a + ch), then the eight
// delay lines (2j left, 2j + 1 right).
constexpr std::array<float, 24> k_delayTable {
    13.3f, 15.1f, 23.1f, 21.9f, //
    17.7f, 19.9f, 31.3f, 29.1f, //
    21.9f, 23.7f, 33.1f, 31.7f, //
    27.1f, 29.9f, 37.3f, 33.7f, //
    49.7f, 51.3f, 53.3f, 57.3f, 63.3f, 67.3f, 71.3f, 73.7f,
};

} // namespace

template <int Channels, int Stages, int AllPasses>
HallVerb<Channels, Stages, AllPasses>::HallVerb()
{
    // The follower keeps the 100 ms coefficient of 44.1 kHz whatever the rate.
    m_sizeFollower.setTimeMs (100.0);
    m_sizeFollower.init (44100.0);
    m_sizeFollower.setCurrentAndPrevious (1.0, -1.0);

    setSteps (Steps::wide);
    for (int k = 0; k < k_allPassLines; ++k)
        m_allPasses.setGain (k, -0.71f);
    for (int group = 0; group < 4; ++group)
        m_allPasses.getLfos().setPhaseOffset (4 * group, static_cast<float> (group * juce::MathConstants<double>::halfPi));
}

template <int Channels, int Stages, int AllPasses>
void HallVerb<Channels, Stages, AllPasses>::setSteps (Steps steps) noexcept
{
#if defined(__SSE2__)
    m_steps = steps == Steps::wide && ! cpuHasAvx2() ? Steps::fourAtATime : steps;
#else
    m_steps = Steps::portable;
    juce::ignoreUnused (steps);
#endif
}

template <int Channels, int Stages, int AllPasses>
void HallVerb<Channels, Stages, AllPasses>::setSize (double percent)
{
    m_size = percent;
    m_sizeRamp.setTargetValue (static_cast<float> (percent));
    m_recompute = true;
}

template <int Channels, int Stages, int AllPasses>
void HallVerb<Channels, Stages, AllPasses>::setLength (double percent)
{
    m_length = percent;
    m_recompute = true;
}

template <int Channels, int Stages, int AllPasses>
void HallVerb<Channels, Stages, AllPasses>::setDampHi (double hz)
{
    m_highCuts.setCutoff (hz);
}

template <int Channels, int Stages, int AllPasses>
void HallVerb<Channels, Stages, AllPasses>::setDampLo (double hz)
{
    m_lowCuts.setCutoff (hz);
}

template <int Channels, int Stages, int AllPasses>
void HallVerb<Channels, Stages, AllPasses>::setDetuneSpeed (double hz)
{
    for (int k = 0; k < k_allPassLines; ++k)
        m_allPasses.getLfos().setFrequency (k, static_cast<float> (hz));
    m_allPasses.getLfos().calcPhaseInc();
}

template <int Channels, int Stages, int AllPasses>
void HallVerb<Channels, Stages, AllPasses>::setDetuneDepth (double ms)
{
    for (int k = 0; k < k_allPassLines; ++k)
        m_allPasses.setDepthMs (k, static_cast<float> (ms));
}

template <int Channels, int Stages, int AllPasses>
void HallVerb<Channels, Stages, AllPasses>::reset()
{
    m_allPasses.clear();
    m_delayLines.clear();
    m_feedbackPair = { 0.0, 0.0 };
    m_highCuts.clear();
    m_lowCuts.clear();
}

template <int Channels, int Stages, int AllPasses>
void HallVerb<Channels, Stages, AllPasses>::initialize (const juce::dsp::ProcessSpec& spec)
{
    m_delayLines.prepare (spec);
    // Freshly prepared lines hold nothing but zeros.
    m_silentFrames = m_delayLines.getLineLength();
    m_hasDirectLine = m_delayLines.hasDirectLine();
    m_allPasses.prepare (spec);
    m_highCuts.prepare (spec.sampleRate);
    m_lowCuts.prepare (spec.sampleRate);
    m_sizeRamp.reset (static_cast<int> (std::floor (0.05 * spec.sampleRate)));
}

template <int Channels, int Stages, int AllPasses>
void HallVerb<Channels, Stages, AllPasses>::updateDelayTimes()
{
    const float size = m_sizeRamp.getNextValue();
    const double factor = 0.2 * std::pow (25.0, static_cast<double> (size) / 100.0);
    // A path of 200 * factor ms loses 60 dB over the decay length.
    m_feedbackGain = m_length > 0.0 ? std::pow (0.001, 200.0 * factor / (m_length / 100.0 * 6500.0)) : 0.0;

    const double before = m_sizeFollower.getCurrent();
    const bool moved = m_sizeFollower.next (static_cast<double> (size)) != before;
    m_recompute = moved || m_sizeRamp.isSmoothing();

    m_sizeFactor = static_cast<float> (factor);
    for (int k = 0; k < k_allPassLines; ++k)
        m_allPasses.setDelayMs (k, k_delayTable[static_cast<size_t> (k)] * m_sizeFactor);
    for (int k = 0; k < k_delayLines; ++k)
    {
        m_delayLineMs[static_cast<size_t> (k)] = k_delayTable[static_cast<size_t> (k_allPassLines + k)] * m_sizeFactor;
        m_delayLines.setDelayMs (k, m_delayLineMs[static_cast<size_t> (k)]);
    }
    m_hasDirectLine = m_delayLines.hasDirectLine();
}

#if defined(__SSE2__)
template <int Channels, int Stages, int AllPasses>
void HallVerb<Channels, Stages, AllPasses>::runStages (std::array<float, k_delayLines>& stage, double xL, double xR) noexcept
{
    // What the stages pass on this sample comes out of their delay lines, so with every line at
    // least one sample long all of it is known before the inputs go in: the lines are read and
    // damped together, then every stage's input runs through the all-passes into the lines. Each
    // stage takes the previous one's output (the last stage's from the sample before), and even
    // stages cross left and right, so the ring mixes the channels.
    __m128 low, high;
    m_delayLines.readAll (low, high);
    m_lowCuts.process (low, high);
    m_highCuts.process (low, high);
    _mm_storeu_ps (stage.data(), low);
    _mm_storeu_ps (stage.data() + 4, high);

    const __m128d x = _mm_setr_pd (xL, xR);
    const __m128d gain = _mm_set1_pd (m_feedbackGain);
    auto input = [x, gain] (__m128d previous) { return _mm_cvtpd_ps (_mm_add_pd (x, _mm_mul_pd (gain, previous))); };
    const __m128d fedBack = _mm_loadu_pd (m_feedbackPair.data());
    const __m128d stage0 = _mm_cvtps_pd (low);
    const __m128d stage1 = _mm_cvtps_pd (_mm_movehl_ps (low, low));
    const __m128d stage2 = _mm_cvtps_pd (high);
    __m128 inLow = _mm_movelh_ps (input (_mm_shuffle_pd (fedBack, fedBack, 1)), input (stage0));
    __m128 inHigh = _mm_movelh_ps (input (_mm_shuffle_pd (stage1, stage1, 1)), input (stage2));
    m_allPasses.processAll (inLow, inHigh);
    m_delayLines.writeAll (inLow, inHigh);
}

template <int Channels, int Stages, int AllPasses>
__attribute__ ((target ("avx2"))) void HallVerb<Channels, Stages, AllPasses>::runStagesWide (std::array<float, k_delayLines>& stage,
                                                                                          double xL, double xR) noexcept
{
    // runStages() with every line of a kind in one AVX2 register.
    __m256 lines;
    m_delayLines.readAllWide (lines);
    m_lowCuts.processWide (lines);
    m_highCuts.processWide (lines);
    _mm256_storeu_ps (stage.data(), lines);

    const __m256d x = _mm256_setr_pd (xL, xR, xL, xR);
    const __m256d gain = _mm256_set1_pd (m_feedbackGain);
    const __m256d stages = _mm256_cvtps_pd (_mm256_castps256_ps128 (lines));
    const __m256d later = _mm256_cvtps_pd (_mm256_extractf128_ps (lines, 1));
    // Lanes 0-3 take the last stage's outputs from the sample before, crossed, then stage 0's;
    // lanes 4-7 stage 1's, crossed, then stage 2's.
    const __m256d fedBack = _mm256_castpd128_pd256 (_mm_loadu_pd (m_feedbackPair.data()));
    const __m256d previousLow = _mm256_blend_pd (_mm256_permute4x64_pd (fedBack, _MM_SHUFFLE (1, 0, 0, 1)),
                                                 _mm256_permute4x64_pd (stages, _MM_SHUFFLE (1, 0, 1, 0)), 0b1100);
    const __m256d previousHigh = _mm256_blend_pd (_mm256_permute4x64_pd (stages, _MM_SHUFFLE (1, 0, 2, 3)),
                                                  _mm256_permute4x64_pd (later, _MM_SHUFFLE (1, 0, 1, 0)), 0b1100);
    const __m128 inLow = _mm256_cvtpd_ps (_mm256_add_pd (x, _mm256_mul_pd (gain, previousLow)));
    const __m128 inHigh = _mm256_cvtpd_ps (_mm256_add_pd (x, _mm256_mul_pd (gain, previousHigh)));
    __m256 in = _mm256_insertf128_ps (_mm256_castps128_ps256 (inLow), inHigh, 1);
    m_allPasses.processAllWide (in);
    m_delayLines.writeAllWide (in);
}
#endif

template <int Channels, int Stages, int AllPasses>
void HallVerb<Channels, Stages, AllPasses>::runStagesOneByOne (std::array<float, k_delayLines>& stage, double xL, double xR) noexcept
{
    // The portable steps, and the only ones when a delay line is shorter than a sample: such a
    // line blends in what goes into it now, so each stage's output waits for its input and the
    // stages run one after the other. With every line a sample or longer this computes exactly
    // what runStages() does.
    m_allPasses.prepareTaps();
    const double g = m_feedbackGain;
    double fromL = m_feedbackPair[0], fromR = m_feedbackPair[1];
    for (int j = 0; j < Stages; ++j)
    {
        const bool cross = (j % 2) == 0;
        const auto inL = static_cast<float> (xL + g * (cross ? fromR : fromL));
        const auto inR = static_cast<float> (xR + g * (cross ? fromL : fromR));
        const float apL = m_allPasses.processLine (4 * j + 2, m_allPasses.processLine (4 * j, inL));
        const float apR = m_allPasses.processLine (4 * j + 3, m_allPasses.processLine (4 * j + 1, inR));

        const int lineL = 2 * j, lineR = 2 * j + 1;
        const float outL = m_delayLines.readInterpolated (lineL, apL);
        const float outR = m_delayLines.readInterpolated (lineR, apR);
        stage[static_cast<size_t> (lineL)] = m_highCuts.processOne (lineL, m_lowCuts.processOne (lineL, outL));
        stage[static_cast<size_t> (lineR)] = m_highCuts.processOne (lineR, m_lowCuts.processOne (lineR, outR));
        m_delayLines.write (lineL, apL);
        m_delayLines.write (lineR, apR);
        fromL = static_cast<double> (stage[static_cast<size_t> (lineL)]);
        fromR = static_cast<double> (stage[static_cast<size_t> (lineR)]);
    }
}

template <int Channels, int Stages, int AllPasses>
void HallVerb<Channels, Stages, AllPasses>::processSamples (float* left, float* right, int numSamples) noexcept
{
    for (int n = 0; n < numSamples; ++n)
    {
        if (m_recompute)
            updateDelayTimes();
        generateLfos();

        // Lane 2j + ch is stage j's channel ch.
        std::array<float, k_delayLines> stage;
#if defined(__SSE2__)
        if (! m_hasDirectLine && m_steps == Steps::wide)
            runStagesWide (stage, static_cast<double> (left[n]), static_cast<double> (right[n]));
        else if (! m_hasDirectLine && m_steps == Steps::fourAtATime)
            runStages (stage, static_cast<double> (left[n]), static_cast<double> (right[n]));
        else
#endif
            runStagesOneByOne (stage, static_cast<double> (left[n]), static_cast<double> (right[n]));
        m_delayLines.advance();
        m_allPasses.advance();

        double sumL = 0.0, sumR = 0.0;
        for (int j = 0; j < Stages; ++j)
        {
            sumL += static_cast<double> (stage[static_cast<size_t> (2 * j)]);
            sumR += static_cast<double> (stage[static_cast<size_t> (2 * j + 1)]);
        }
        m_feedbackPair = { static_cast<double> (stage[k_delayLines - 2]), static_cast<double> (stage[k_delayLines - 1]) };
        left[n] = static_cast<float> (0.5 * sumL);
        right[n] = static_cast<float> (0.5 * sumR);
    }
}

template <int Channels, int Stages, int AllPasses>
void HallVerb<Channels, Stages, AllPasses>::processBuffer (juce::AudioBuffer<float>& buffer)
{
    const int numChannels = buffer.getNumChannels();
    if (numChannels == 0)
        return;
    float* leftChannel = buffer.getWritePointer (0);
    float* rightChannel = buffer.getWritePointer (numChannels > 1 ? 1 : 0);
    const int numSamples = buffer.getNumSamples();

    auto isZero = [numSamples] (const float* samples)
    {
        for (int n = 0; n < numSamples; ++n)
            if (samples[n] != 0.0f)
                return false;
        return true;
    };
    const bool silentInput = isZero (leftChannel) && isZero (rightChannel);
    if (silentInput && isStateSilent())
    {
        // Silence into silent lines and filters comes out as silence, sample for sample; only
        // the size glide and the LFOs move on as they would have.
        for (int n = 0; n < numSamples; ++n)
        {
            if (m_recompute)
                updateDelayTimes();
            generateLfos();
        }
        m_allPasses.writeSilentFrames (numSamples);
        m_delayLines.writeSilentFrames (numSamples);
        std::fill_n (leftChannel, numSamples, 0.0f);
        std::fill_n (rightChannel, numSamples, 0.0f);
        m_silentFrames = std::min (m_silentFrames + numSamples, m_delayLines.getLineLength());
        return;
    }

    processSamples (leftChannel, rightChannel, numSamples);

    // Count the frames the lines have held nothing but zeros for, up to their whole length.
    const int frames = std::min (numSamples, m_delayLines.getLineLength());
    if (silentInput && m_allPasses.lastFramesAreZero (frames) && m_delayLines.lastFramesAreZero (frames))
        m_silentFrames = std::min (m_silentFrames + numSamples, m_delayLines.getLineLength());
    else
        m_silentFrames = 0;
}

template <int Channels, int Stages, int AllPasses>
bool HallVerb<Channels, Stages, AllPasses>::isStateSilent() const noexcept
{
    // A slot older than the last clear reads as silence, so only the frames written since count.
    return m_feedbackPair[0] == 0.0 && m_feedbackPair[1] == 0.0 && m_lowCuts.isClear() && m_highCuts.isClear()
           && m_silentFrames >= m_allPasses.getFramesWritten() && m_silentFrames >= m_delayLines.getFramesWritten();
}

template class HallVerb<2, 4, 2>;
} // namespace Rorav
