/*
 * Estimates the pitch, voicing and level of one frame by reading its spectrum in several ways and
 * letting a decision stage choose between them. Process fills m_spectrum, m_combined, m_hps and
 * m_work in turn and stores two candidate bins; anaPitchRecognition relies on those results, so it
 * must run after them. refinedFrequency turns the chosen bin into Hz. Pitch history lives partly
 * in members and partly in the results record, whose f0 is read back as the previous pitch, so the
 * same record has to be passed for successive frames.
 */
#include "Engine/PitchTrack/CPTAnalysisNew.h"

#include "Engine/ResultCodes.h"
#include "Engine/Vector/VectorOperations.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace
{
// Nonzero so that the peaks of a silent frame can still serve as divisors in step 5; 1 / 1e-25 is
// 1e25, which float can hold.
constexpr float k_floor = 1e-25f;

// First index of the largest value among values above 0; 0 when there is none.
int firstLargestPositive(const float* x, int n)
{
    int best = 0;
    float largest = 0.0f;
    // The strict comparison keeps the lowest index among equal maxima, so ties go to the lower
    // frequency.
    for (int i = 0; i < n; ++i)
        if (x[i] > largest)
        {
            largest = x[i];
            best = i;
        }
    return best;
}

float largestOf(const float* x, int n)
{
    float largest = -INFINITY;
    for (int i = 0; i < n; ++i)
        largest = std::max(largest, x[i]);
    return largest;
}
} // namespace

int CPTAnalysisNew::CreateInstance(CPTAnalysisNew*& out, int sampleRate, int fftSize, int windowLength)
{
    out = nullptr;
    vezVecLibDispatcher(-1);
    CPTAnalysisNew* analysis = nullptr;
    try
    {
        analysis = new CPTAnalysisNew(sampleRate, fftSize, windowLength);
        // Kept out of the constructor: if this throws, the object is already complete, and delete
        // runs the destructor, which frees what was obtained so far.
        analysis->allocate();
    }
    catch (const std::bad_alloc&)
    {
        delete analysis;
        return k_resultOutOfMemory;
    }
    if (analysis->m_fftA == nullptr || analysis->m_fftB == nullptr)
    {
        delete analysis;
        return k_resultOutOfMemory;
    }
    out = analysis;
    return k_resultOk;
}

int CPTAnalysisNew::DestroyInstance(CPTAnalysisNew*& analysis)
{
    if (analysis == nullptr)
        return k_resultInvalidArgument;
    delete analysis;
    analysis = nullptr;
    return k_resultOk;
}

// The factor is 1/8192, so both bins scale with the FFT size: 4096 gives minimum bin 22 (about 59
// Hz) and harmonic start bin 14 (about 38 Hz).
CPTAnalysisNew::CPTAnalysisNew(int /*sampleRate: the analysis always runs at k_analysisRate*/, int fftSize,
                               int windowLength)
    : m_fftSize(fftSize),
      m_half(fftSize / 2),
      m_windowLength(windowLength),
      m_minBin(static_cast<int>(static_cast<float>(fftSize * 44) * 0.00012207031f)),
      m_harmonicStartBin(static_cast<int>(static_cast<float>(fftSize * 28) * 0.00012207031f))
{
}

CPTAnalysisNew::~CPTAnalysisNew()
{
    release();
}

void CPTAnalysisNew::allocate()
{
    m_window = vezfMalloc(m_windowLength);
    m_spectrum = vezfMalloc(m_fftSize);
    m_combined = vezfMalloc(m_fftSize);
    m_work = vezfMalloc(m_fftSize);
    m_hps = vezfMalloc(m_half);
    vezfSetZero(m_window, m_windowLength);
    vezfSetZero(m_spectrum, m_fftSize);
    vezfSetZero(m_combined, m_fftSize);
    vezfSetZero(m_work, m_fftSize);
    vezfSetZero(m_hps, m_half);
    // Null marks a failed FFT object; CreateInstance turns it into an error and release skips it.
    if (vezfFFTCreateInstance(m_fftA, m_fftSize, 1, CvezfFFT_If::WindowRectangular) != k_resultOk)
        m_fftA = nullptr;
    if (vezfFFTCreateInstance(m_fftB, m_fftSize, 1, CvezfFFT_If::WindowRectangular) != k_resultOk)
        m_fftB = nullptr;
    // Hann window over the frame, its angle taken in single precision like the rest of the engine.
    for (int i = 0; i < m_windowLength; ++i)
    {
        const double angle = static_cast<double>(static_cast<float>(i) * 6.2831855f / static_cast<float>(m_windowLength - 1));
        m_window[i] = static_cast<float>(0.5 * (1.0 - std::cos(angle)));
    }
}

void CPTAnalysisNew::release()
{
    for (float** block : {&m_window, &m_spectrum, &m_combined, &m_work, &m_hps})
        if (*block != nullptr)
            vezfFree(*block);
    if (m_fftA != nullptr)
        vezfFFTDestroyInstance(m_fftA);
    if (m_fftB != nullptr)
        vezfFFTDestroyInstance(m_fftB);
    m_fftA = m_fftB = nullptr;
}

// Keeps the window and the FFT objects. With m_lastF0 and m_history back at 0, the octave check in
// anaPitchRecognition stays off until earlier pitches exist again.
void CPTAnalysisNew::Reset()
{
    vezfSetZero(m_spectrum, m_fftSize);
    vezfSetZero(m_combined, m_fftSize);
    vezfSetZero(m_work, m_fftSize);
    vezfSetZero(m_hps, m_half);
    m_level = m_prevLevel = m_levelChange = m_onsetValue = m_harmonicity = 0.0f;
    m_hpsPeakBin = m_harmonicSumPeakBin = 0;
    m_lastF0 = m_delayedF0 = 0.0f;
    std::fill(std::begin(m_history), std::end(m_history), 0.0f);
    m_highVoicingThreshold = 0.0f;
    m_octaveCorrected = false;
}

int CPTAnalysisNew::GetPeakPickStartBin() const
{
    // 25 Hz in bins: 9 for an FFT size of 4096, 18 for 8192. The minimum of 6 keeps the l - 4
    // reads of the peak picking inside the buffer at small sizes.
    return std::max(6, static_cast<int>(25.0f * static_cast<float>(m_fftSize) / static_cast<float>(k_analysisRate)));
}

int CPTAnalysisNew::GetPeakPickEndBin() const
{
    return static_cast<int>(200.0f * static_cast<float>(m_fftSize) / static_cast<float>(k_analysisRate));
}

int CPTAnalysisNew::Process(float* frame, _stPitchTrackResults_* results)
{
    const int n = m_fftSize;
    const int half = m_half;
    const int w = m_windowLength;

    // 1. Level: negative samples count as the floor, so only positive excursions raise it.
    double energy = 0.0;
    for (int i = 0; i < w; ++i)
        energy += frame[i] > 1e-24f ? static_cast<double>(frame[i] * frame[i]) : 1e-24;
    m_level = static_cast<float>(std::sqrt(energy / w));
    // Change relative to the current level: a rise from 0.1 to 0.2 gives 0.5, a fall from 0.2 to
    // 0.1 gives -1.
    m_levelChange = (m_level - m_prevLevel) / (1e-32f + m_level);
    m_prevLevel = m_level;

    // 2. Magnitude spectrum of the windowed frame.
    vezfSetZero(m_spectrum, n);
    // The level has to be taken before this, because the window overwrites the frame. Samples from
    // w to n stay zero as padding, so w must not exceed n.
    vezfRealMul_I(frame, m_window, w);
    std::copy(frame, frame + w, m_spectrum);
    m_fftA->vezfFFT(m_spectrum, m_spectrum);
    vezfCompAbs(m_spectrum, m_spectrum, half);

    // 3. Keep only the neighbourhoods of local maxima in the pitch range; above it, everything.
    vezfSetZero(m_combined, n);
    const int pickStart = GetPeakPickStartBin();
    const int pickEnd = GetPeakPickEndBin();
    std::fill(m_combined, m_combined + pickStart, k_floor);
    // A strict rise on the left and >= on the right make two equal neighbouring bins count once.
    // Each peak brings nine bins along; one at bin 9 also replaces the floor in bins 5 to 8.
    for (int l = pickStart; l < pickEnd; ++l)
        if (m_spectrum[l] > m_spectrum[l - 1] && m_spectrum[l] >= m_spectrum[l + 1])
            std::copy(m_spectrum + l - 4, m_spectrum + l + 5, m_combined + l - 4);
    std::copy(m_spectrum + pickEnd - 4, m_spectrum + half, m_combined + pickEnd - 4);

    // 4. Autocorrelation of that spectrum: the spacing of the harmonics.
    vezfSetZero(m_combined + half, n - half);
    m_fftB->vezfFFT(m_combined, m_combined);
    vezfCompAbs(m_combined, m_combined, half);
    vezfRealMul_I(m_combined, m_combined, half);
    vezfSetZero(m_combined + half, n - half);
    vezfCompMergeReIm(m_work, m_combined, m_combined + half + 1, n);
    m_fftB->vezfIFFT(m_combined, m_work);

    // 5. Normalise both views and combine them into the pitch function A.
    const float spectrumPeak = std::max(k_floor, largestOf(m_spectrum + 1, half - 1));
    vezfRealMulC_I(m_spectrum, 1.0f / spectrumPeak, half);
    const float correlationPeak = std::max(k_floor, largestOf(m_combined + 1, half - 1));
    const float correlationScale = 1.0f / correlationPeak;
    float* a = m_combined;
    for (int k = 0; k < half; ++k)
        a[k] = 0.25f * m_spectrum[k] + a[k] * correlationScale;

    // 6. Cut A below the first dip (the autocorrelation's central lobe) and below 25 Hz.
    int dip = 0;
    if (n >= 16)
        for (int g = 1; g < std::max(n / 8, 2); ++g)
            if (a[g] < a[g + 1] && a[g] < a[g - 1])
            {
                dip = g;
                break;
            }
    // Step 8 reads a up to index n - 1, so harmonics beyond the half must contribute zero, not
    // leftovers of the inverse transform.
    vezfSetZero(a + half, n - half);
    const int cut = std::max(static_cast<int>(n * 25.0 / k_analysisRate), dip);
    vezfSetZero(a, std::min(cut, n));

    // 7. Harmonic product of A with its second and third harmonics.
    for (int k = 0; k < half; ++k)
    {
        // The 0.15 keeps a missing harmonic from wiping out the product. With a equal to 1 at all
        // three bins the value is 2 * 0.575 * 0.383 = 0.44; with the fundamental alone it is 2 *
        // 0.075 * 0.05 = 0.0075. Harmonics past the range take those same constants.
        float value = 2.0f * a[k];
        value *= k < half / 2 ? (a[2 * k] + 0.15f) * 0.5f : 0.075f;
        value *= k < half / 3 ? (a[3 * k] + 0.15f) / 3.0f : 0.05f;
        m_hps[k] = value;
    }
    m_hpsPeakBin = firstLargestPositive(m_hps, half);

    // 8. Weighted harmonic sum, penalised by the subharmonics that would also explain the peak.
    vezfSetZero(m_work, n);
    int harmonics = 9;
    const int sumEnd = GetHarmonicSumEndBin();
    for (int m = m_harmonicStartBin; m < sumEnd; ++m)
    {
        // Bounds h * m by n - 1. As m rises the count can just shrink: for n = 4096 it is 9 up to
        // bin 455 and 8 from bin 456.
        harmonics = std::min(harmonics, (n - 1) / m);
        float sum = 0.0f;
        for (int h = 1; h <= harmonics; ++h)
            sum += a[h * m] * 31.0f / static_cast<float>(h + 30);
        // For m = 100 this subtracts shares of bins 50, 66 and 33. If the true pitch is at 50,
        // a[50] is large and pulls its octave at 100 down.
        sum = sum - 0.25f * a[static_cast<int>(m * 0.5)] - 0.1f * a[static_cast<int>(m * 0.6666)] -
              0.1f * a[static_cast<int>(m * 0.3333)];
        m_work[m] = sum / static_cast<float>(harmonics);
    }
    m_harmonicSumPeakBin = firstLargestPositive(m_work, half);

    anaPitchRecognition(results);
    return k_resultOk;
}

// Needs bin >= 1 because it reads both neighbours. Magnitudes 0, 1 and 0.5 around bin 40 put the
// top at x = 35, so the position is 40 + 35/30 - 1 = 40.17, or about 108.1 Hz for an FFT size of
// 4096.
float CPTAnalysisNew::refinedFrequency(int bin) const
{
    // Parabola through the peak bin and its neighbours at x = 0, 30 and 60; the first x where it
    // stops rising marks the peak in thirtieths of a bin.
    const double y0 = static_cast<double>(m_spectrum[bin - 1]);
    const double y1 = static_cast<double>(m_spectrum[bin]);
    const double y2 = static_cast<double>(m_spectrum[bin + 1]);
    const double e = (y1 - y0) / 30.0;
    const double f = (-60.0 * e + (y2 - y0)) / 1800.0;
    auto parabola = [&](double x) { return (x - 30.0) * (f * x) + (e * x + y0); };
    int offset = 0;
    // Just below zero, so that a left neighbour of magnitude 0 still counts as a rise at x = 0
    // instead of ending the search with offset -1.
    double previous = -1e-25;
    for (int x = 0; x <= 60; ++x)
    {
        const double value = parabola(x);
        if (value <= previous)
        {
            offset = x - 1;
            break;
        }
        previous = value;
    }
    const float binPosition = static_cast<float>(bin) + static_cast<float>(offset / 30.0) - 1.0f;
    return binPosition * static_cast<float>(k_analysisRate) / static_cast<float>(m_fftSize);
}

void CPTAnalysisNew::anaPitchRecognition(_stPitchTrackResults_* results)
{
    const int n = m_fftSize;
    const int half = m_half;

    // 1-2. Harmonic-product peak, replaced by the harmonic-sum peak when it jumps an octave up.
    int bin = m_hpsPeakBin;
    float f = static_cast<float>(bin * k_analysisRate) / static_cast<float>(n);
    // A jump is a candidate above 1.8 times the mean of two earlier pitches: with both at 100 Hz,
    // above 180 Hz. A correction in the preceding frame keeps the test active even without a new
    // jump.
    const bool jumped =
        static_cast<double>(f) > static_cast<double>(m_history[0] + m_lastF0) * 1.8 * 0.5 || m_octaveCorrected;
    if (m_lastF0 > 0.0f && m_history[0] > 0.0f && jumped)
    {
        m_octaveCorrected = false;
        // The sum peak must lie near half the candidate: bin 80 with a sum peak at 42 differs by
        // |80 - 84| = 4, within the allowed 24, so 42 is taken.
        if (m_harmonicSumPeakBin > m_minBin &&
            std::abs(static_cast<float>(bin - 2 * m_harmonicSumPeakBin)) <= 0.3f * static_cast<float>(bin))
        {
            m_octaveCorrected = true;
            bin = m_harmonicSumPeakBin;
            f = static_cast<float>(bin * k_analysisRate) / static_cast<float>(n);
        }
    }
    else
        m_octaveCorrected = false;

    // 3. Edges of the peak at a quarter of its height.
    const double limit = 0.25 * static_cast<double>(m_hps[bin]);
    int lo = 0;
    if (bin <= 0)
        lo = bin;
    else
        for (int i = bin; i >= 1; --i)
            if (static_cast<double>(m_hps[i]) < limit)
            {
                lo = i;
                break;
            }
    int hi = half;
    if (bin >= half)
        hi = bin;
    else
        for (int i = bin + 1; i <= half - 1; ++i)
            if (static_cast<double>(m_hps[i]) < limit)
            {
                hi = i;
                break;
            }

    // 4. Peak shape: its width, plus a penalty when the peak barely rises above its surroundings
    // (peak over the geometric mean of the span).
    const int span = static_cast<int>(25 * n / k_analysisRate);
    // Width is measured against 25 Hz in bins or an eighth of the bin, whichever is larger. At n =
    // 4096 a width of 6 gives 6/9 at bin 40 but 6/20 at bin 160.
    m_onsetValue = static_cast<float>(hi - lo) / static_cast<float>(std::max(bin >> 3, span));
    const int first = std::max(1, bin - span);
    const int last = std::min(half, bin + span);
    float flatness = 0.0f;
    if (m_hps[bin] > 0.0f && last > first)
    {
        // Starting from the reciprocal cancels the peak's own factor in the loop. A product of
        // zero, as when the span reaches into the cut bins, yields 2.0 and thus no penalty.
        double product = 1.0 / static_cast<double>(m_hps[bin]);
        for (int j = first; j < last; ++j)
            product *= static_cast<double>(m_hps[j]);
        const double geometricMean = std::pow(product, 1.0 / (last - first));
        flatness = geometricMean > 0.0 ? static_cast<float>(static_cast<double>(m_hps[bin]) / geometricMean) : 2.0f;
    }
    m_onsetValue += 2.0f - std::min(2.0f, flatness);

    // 5. Harmonicity: the mean of the harmonics below a quarter of the rate over the mean spectrum.
    const bool closeToLast = 0.75f * m_lastF0 <= f && 0.75f * f <= m_lastF0;
    if (bin >= 1 && (m_onsetValue <= 1.0f || closeToLast || m_lastF0 <= 0.0f))
    {
        float sum = 0.0f;
        for (int k = bin; k < half; ++k)
            sum += m_spectrum[k];
        float harmonicSum = 0.0f;
        int multiple = bin;
        for (; multiple < n / 4; multiple += bin)
            harmonicSum += m_spectrum[multiple];
        if (m_level * m_level <= 1e-7f)
            m_harmonicity = 1.0f;
        else
        {
            float mean = sum / static_cast<float>(half - bin);
            // multiple / bin - 1 is the number of harmonics summed: bin 40 with n = 4096 stops at
            // 1040, giving 25. When the loop never ran, the check avoids scaling the mean by 0.
            if (multiple != bin)
                mean *= static_cast<float>(multiple / bin - 1);
            m_harmonicity = harmonicSum / mean;
        }
    }
    else
        m_harmonicity = 1.0f;
    // 10 / ln 10 turns the natural log into decibels; the 3.5 limit below corresponds to a ratio
    // of about 2.24, and a harmonicity of 1 to 0 dB.
    results->voicing = std::log(m_harmonicity) * 4.3429446f;

    // 6. Decision.
    const bool unvoiced = (f < 160.0f && results->voicing < 3.5f) || (f >= 160.0f && results->voicing < m_highVoicingThreshold);
    // Still the preceding frame's output. After pitches of 100, 110 and 120 Hz in voiced frames,
    // the next frame finds 120 here, 110 in m_lastF0 and 100 in m_history[0].
    const float previous = results->f0;
    if (unvoiced)
    {
        // A candidate more than 20 percent off the previous pitch gives way to an older voiced
        // one: 110 Hz at n = 4096 rounds to bin 41. An empty history gives bin 0 and so f0 = 0.
        if (std::abs(previous - f) > 0.2f * previous)
            bin = static_cast<int>(m_history[5] * static_cast<float>(n) / static_cast<float>(k_analysisRate) + 0.5f);
        results->f0 = bin >= 1 ? refinedFrequency(bin) : 0.0f;
        m_lastF0 = previous;
        results->voicing = 0.0f;
    }
    else
    {
        // Bin 0 cannot get here: it means f = 0 and a harmonicity of 1, hence 0 dB and the
        // unvoiced branch.
        results->f0 = refinedFrequency(bin);
        // Source and destination overlap, so the shift runs from the back; the oldest entry drops
        // out. Unvoiced frames leave the history as it is.
        std::copy_backward(m_history, m_history + k_historyLength - 1, m_history + k_historyLength);
        m_history[0] = m_delayedF0;
        m_delayedF0 = previous;
        m_lastF0 = previous;
    }
    results->onset = m_onsetValue;
    results->level = m_level;
    results->levelChange = m_levelChange;
}
