/*
 * Cuts the summed input into pitch periods by autocorrelation and stores a mark at the end of
 * each. ProcessData drives the work: it queues input, lets trackAhead set the correlation geometry
 * when a pitch tracker runs, gets a lag from findLag, turns it into a distance, rates that stretch
 * for transients and energy, then flushes it. While it runs, sample 0 of m_buffer lies at stream
 * position m_lastMarkPos, so flushing and advancing that position belong together. Init must
 * succeed first, and SetEOF closes the stream with a mark at its end.
 */
#include "Engine/Psola/CPSOLAAnalysis.h"

#include "Engine/Psola/CPSOLAAnalysisRT.h"

#include "Engine/ResultCodes.h"
#include "Engine/Vector/VectorOperations.h"
#include "Platform/Avx2Clones.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vezSPAdapter
{
CKKF::~CKKF()
{
    if (m_ccf != nullptr)
        vezfCCFDestroyInstance(m_ccf);
    if (m_output != nullptr)
        vezfFree(m_output);
}

int CKKF::Init(int length)
{
    m_length = length;
    const int result = vezfCCFCreateInstance(m_ccf, length / 2, false);
    if (result != k_resultOk)
        return result;
    m_output = vezfMalloc(length);
    if (m_output == nullptr)
        return k_resultOutOfMemory;
    return k_resultOk;
}

void CKKF::KKF(const float* x, const float* y, int nx, int ny)
{
    // The correlator copies and pads its inputs itself.
    const int lengths[2] = {nx, ny};
    m_output[0] = 0.0f;
    m_ccf->vezfCcf(m_output + 1, x, y, lengths);
    vezfRealMulC_I(m_output, static_cast<float>(m_length), m_length);
    // Move lag 0 to the middle of the array.
    const int count = nx + ny - 1;
    // The correlator leaves lag 0 at index nx, while readers expect it at m_length / 2. With
    // length 2048 and 512 samples a side, the 1023 results move from 1..1023 to 513..1535 and lag
    // 0 goes from 512 to 1024. Entries outside that range are zeroed because they hold leftovers.
    const int shift = m_length / 2 - nx;
    if (shift > 0)
    {
        std::memmove(m_output + 1 + shift, m_output + 1, sizeof(float) * static_cast<std::size_t>(count));
        std::memset(m_output, 0, sizeof(float) * static_cast<std::size_t>(shift + 1));
        const int tail = m_length / 2 + ny;
        if (tail < m_length)
            std::memset(m_output + tail, 0, sizeof(float) * static_cast<std::size_t>(m_length - tail));
    }
    else
        m_output[0] = 0.0f;
}
} // namespace vezSPAdapter

int CPSOLAAnalysisEnhIf::CreateInstance(CPSOLAAnalysisEnhIf*& out, CPitchMarksIf* marks, float sampleRate,
                                        int frameSize, int numChannels, int pitchTrack, _eOperationModes mode,
                                        int bufferSize)
{
    if (marks == nullptr || !(sampleRate < 512000.0f))
        return k_resultInvalidArgument;
    CPSOLAAnalysis* analysis = nullptr;
    try
    {
        int result;
        if (mode == 1)
        {
            analysis = new CPSOLAAnalysis(marks, sampleRate, frameSize, numChannels, pitchTrack != 0, bufferSize);
            result = analysis->Init();
        }
        else
        {
            auto* realTime = new CPSOLAAnalysisRT(marks, sampleRate, numChannels);
            analysis = realTime;
            result = realTime->Init();
        }
        if (result != k_resultOk)
        {
            delete analysis;
            out = nullptr;
            return k_resultOutOfMemory;
        }
    }
    catch (const std::bad_alloc&)
    {
        delete analysis;
        out = nullptr;
        return k_resultOutOfMemory;
    }
    out = analysis;
    return k_resultOk;
}

int CPSOLAAnalysisEnhIf::DestroyInstance(CPSOLAAnalysisEnhIf* analysis)
{
    delete analysis;
    return k_resultOk;
}

namespace
{
// std::floor without the library call: below 2^23 in magnitude truncation and one correction
// are exact; from there on every float (and NaN or infinity) is its own floor.
float floorExact(float x)
{
    if (!(std::fabs(x) < 8388608.0f))
        return x;
    // Truncation goes toward zero, so only negative fractions land too high: -2.5 becomes -2, and
    // the correction gives -3.
    const float truncated = static_cast<float>(static_cast<int>(x));
    return truncated > x ? truncated - 1.0f : truncated;
}

// The largest magnitude in x[0 .. n), NaN ignored, 0 for none. The maximum of such values does
// not depend on the order they are taken in, so four running maxima share the work.
VEROD_AVX2_CLONES float peakMagnitude(const float* x, int n)
{
    float peak[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    int i = 0;
    // The running maximum has to stay the first argument: a comparison with NaN is false, and
    // std::max then returns its first argument.
    for (; i + 4 <= n; i += 4)
        for (int k = 0; k < 4; ++k)
            peak[k] = std::max(peak[k], std::fabs(x[i + k]));
    for (; i < n; ++i)
        peak[0] = std::max(peak[0], std::fabs(x[i]));
    return std::max(std::max(peak[0], peak[1]), std::max(peak[2], peak[3]));
}

int rateBand(float sampleRate)
{
    if (sampleRate < 32000.0f)
        return 0;
    if (sampleRate < 64000.0f)
        return 1;
    if (sampleRate < 128000.0f)
        return 2;
    if (sampleRate < 256000.0f)
        return 3;
    return 4;
}
} // namespace

CPSOLAAnalysis::CPSOLAAnalysis(CPitchMarksIf* marks, float sampleRate, int numChannels)
    : m_marks(marks), m_sampleRate(sampleRate), m_numChannels(numChannels)
{
    vezVecLibDispatcher(-1);
}

CPSOLAAnalysis::CPSOLAAnalysis(CPitchMarksIf* marks, float sampleRate, int frameSize, int numChannels, bool pitchTrack,
                               int bufferSize)
    : m_marks(marks), m_sampleRate(sampleRate), m_numChannels(numChannels)
{
    vezVecLibDispatcher(-1);
    const int band = rateBand(sampleRate);
    static constexpr int k_simpleHop[] = {512, 1024, 2048, 4096, 8192};
    static constexpr int k_eofBlock[] = {4096, 8192, 16384, 32768, 65536};
    static constexpr int k_defaultBuffer[] = {16384, 32768, 65536, 131072, 262144};
    static constexpr int k_base[] = {256, 512, 1024, 2048, 4096};
    static_assert(k_base[4] == k_longestDefaultFrame);
    static constexpr int k_bandFactor[] = {1, 1, 2, 4, 8};
    static constexpr int k_minPeriodWithoutTracker[] = {64, 128, 256, 512, 1024};
    static constexpr int k_minPeriodWithTracker[] = {16, 32, 64, 128, 256};

    m_simpleHop = k_simpleHop[band];
    m_eofBlock = k_eofBlock[band];
    m_bufferSize = bufferSize > 0 ? bufferSize : k_defaultBuffer[band];

    // Only a positive frame size keeps a requested pitch tracker.
    if (frameSize < 0)
    {
        m_frameLen = k_base[band];
        m_searchRadius = m_frameLen / 2;
        m_minPeriod = m_frameLen / 4;
        m_simpleHop = m_frameLen / 2;
    }
    else if (frameSize == 0)
    {
        // At 44100 Hz this gives 768 samples and a radius of 384. ProcessData tests mark spacing
        // against a quarter of m_minPeriod, so a lag that puts the mark less than 192 samples
        // after the last one is refused.
        m_frameLen = k_base[band] * 3 / 2;
        m_searchRadius = m_frameLen / 2;
        m_minPeriod = m_frameLen;
    }
    else
    {
        m_frameLen = frameSize * k_bandFactor[band];
        m_searchRadius = frameSize < 512 ? m_frameLen / 8 : (frameSize < 1024 ? m_frameLen / 16 : m_frameLen / 4);
        m_tracking = pitchTrack;
        m_minPeriod = pitchTrack ? k_minPeriodWithTracker[band] : k_minPeriodWithoutTracker[band];
    }
    m_corrLen = m_frameLen;
    m_halfCorrLen = m_frameLen / 2;
    m_quarterCorrLen = m_frameLen / 4;
    // trackAhead and the fallback in ProcessData change the working geometry, so Reset needs these
    // copies to get back to the start state.
    m_initialCorrLen = m_corrLen;
    m_initialHalfCorrLen = m_halfCorrLen;
    m_initialQuarterCorrLen = m_quarterCorrLen;
    m_initialSearchRadius = m_searchRadius;
    m_prevStep = m_halfCorrLen;
    m_periodEstimate = static_cast<float>(m_eofBlock / (2 * m_frameLen));
    // ProcessData measures a new position against the store's last mark, so there has to be one; a
    // store that already has marks is left as it is.
    if (m_marks->GetNumOfMarks() == 0)
        m_marks->AddPitchMark(0, 0.0f, 0.0f, 0.0f, 0.0f);
}

CPSOLAAnalysis::~CPSOLAAnalysis()
{
    DeInit();
}

int CPSOLAAnalysis::Init()
{
    m_buffer = vezfMalloc(m_bufferSize);
    m_scratch = vezfMalloc(4 * m_frameLen);
    vezfSetZero(m_buffer, m_bufferSize);
    vezfSetZero(m_scratch, 4 * m_frameLen);
    if (m_tracking)
    {
        if (CPitchTrack::CreateInstance(m_tracker, static_cast<int>(m_sampleRate), 1, CPitchTrack::Mode8192) != k_resultOk)
            return k_resultOutOfMemory;
        m_trackBuffer = vezfMalloc(m_bufferSize);
        vezfSetZero(m_trackBuffer, m_bufferSize);
        for (int i = 0; i < k_trackCorrelators; ++i)
        {
            // A correlator of length M has room for M / 2 samples a side, and correlatorFor picks
            // the size by the period. For a frame of 1024 the lengths are 256, 512, 1024, 2048 and
            // 4096.
            m_trackCorrelators[i] = new vezSPAdapter::CKKF();
            if (m_trackCorrelators[i]->Init((m_frameLen / 4) << i) != k_resultOk)
                return k_resultOutOfMemory;
        }
    }
    else
    {
        m_correlator = new vezSPAdapter::CKKF();
        if (m_correlator->Init(2 * m_frameLen) != k_resultOk)
            return k_resultOutOfMemory;
    }
    if (CSimpleFIRFilter::CreateInstance(m_highPass, -0.5f) != k_resultOk
        || CSimpleIIRFilter::CreateInstance(m_lowPass, -0.9f) != k_resultOk)
        return k_resultOutOfMemory;
    return k_resultOk;
}

void CPSOLAAnalysis::DeInit()
{
    delete m_correlator;
    m_correlator = nullptr;
    for (auto*& correlator : m_trackCorrelators)
    {
        delete correlator;
        correlator = nullptr;
    }
    if (m_tracker != nullptr)
        CPitchTrack::DestroyInstance(m_tracker);
    if (m_trackBuffer != nullptr)
        vezfFree(m_trackBuffer);
    CSimpleFIRFilter::DestroyInstance(m_highPass);
    CSimpleIIRFilter::DestroyInstance(m_lowPass);
    m_highPass = nullptr;
    m_lowPass = nullptr;
    if (m_buffer != nullptr)
        vezfFree(m_buffer);
    if (m_scratch != nullptr)
        vezfFree(m_scratch);
}

int CPSOLAAnalysis::Reset()
{
    m_lastMarkPos = 0;
    m_fill = 0;
    m_lag = 0;
    m_prevPeakHigh = 0.0f;
    m_prevPeakLow = 0.0f;
    m_corrLen = m_initialCorrLen;
    m_halfCorrLen = m_initialHalfCorrLen;
    m_quarterCorrLen = m_initialQuarterCorrLen;
    m_searchRadius = m_initialSearchRadius;
    m_prevStep = m_initialHalfCorrLen;
    m_marks->FlushPitchMarks(0);
    m_marks->AddPitchMark(0, 0.0f, 0.0f, 0.0f, 0.0f);
    m_transientFlag = false;
    m_prevTransientFlag = false;
    m_trackFill = 0;
    m_trackReadPos = 0;
    m_periodEstimate = static_cast<float>(m_eofBlock / (2 * m_frameLen));
    if (m_tracking && m_tracker != nullptr)
        m_tracker->Reset();
    if (m_highPass != nullptr)
        m_highPass->Reset();
    if (m_lowPass != nullptr)
        m_lowPass->Reset();
    return k_resultOk;
}

void CPSOLAAnalysis::PushIntoBuffer(float** in, int frames)
{
    if (frames <= 0)
        return;
    // The owner keeps the buffer from overflowing; should it not, the newest frames are dropped
    // rather than written past the end.
    frames = std::min(frames, m_bufferSize - m_fill);
    float* destination = m_buffer + m_fill;
    if (m_numChannels <= 0 || in == nullptr)
        vezfSetZero(destination, frames);
    else
    {
        // Channels are added without dividing by their number, so the fixed thresholds in
        // ProcessData act on the sum and two equal channels count double.
        std::memcpy(destination, in[0], sizeof(float) * static_cast<std::size_t>(frames));
        for (int ch = 1; ch < m_numChannels; ++ch)
            vezfRealAdd_I(destination, in[ch], frames);
    }
    if (m_tracking)
    {
        const int tracked = std::min(frames, m_bufferSize - m_trackFill);
        std::memcpy(m_trackBuffer + m_trackFill, destination, sizeof(float) * static_cast<std::size_t>(tracked));
        m_trackFill += tracked;
    }
    m_fill += frames;
}

void CPSOLAAnalysis::FlushBuffer(int frames)
{
    frames = std::clamp(frames, 0, m_fill);
    std::memmove(m_buffer, m_buffer + frames, sizeof(float) * static_cast<std::size_t>(m_fill - frames));
    m_fill -= frames;
}

VEROD_AVX2_CLONES int CPSOLAAnalysis::findLag(vezSPAdapter::CKKF& correlator)
{
    const int n = m_corrLen;
    const int half = m_halfCorrLen;
    // The signal is compared with itself half a frame later, so a period P peaks at lag half - P:
    // with half = 512 and P = 200 the peak is at 312. A larger lag means a shorter period.
    correlator.KKF(m_buffer, m_buffer + half, n, n);
    const float* output = correlator.GetOutput();
    const int centre = correlator.GetLength() / 2;

    int first = m_lag - m_searchRadius;
    int last = m_lag + m_searchRadius;
    if (m_lag - m_searchRadius <= -half)
    {
        // Near either end the window slides inward and keeps its 2 * radius + 1 lags: with half
        // 512, radius 64 and lag -480 it runs from -512 to -384. The upper branch stops at half -
        // 2, short of lag half, where the signal would match itself.
        first = -half;
        last = -half + 2 * m_searchRadius;
    }
    else if (m_lag + m_searchRadius >= half)
    {
        first = half - 2 - 2 * m_searchRadius;
        last = half - 2;
    }
    // The first lag whose floored score beats the best so far. The best is a whole number, so
    // beating it means reaching the next whole number (or, from 2^23 on where every float is
    // whole, exceeding it): the floor is needed only when the best changes.
    int best = m_lag;
    // With scores 7.2, 7.9 and 8.0 in a row, the first sets the best to 7, 7.9 falls short of 8,
    // and 8.0 wins. Scores that floor alike go to the lowest lag, thus the longest period. If none
    // reaches 1, the previous lag is returned.
    float bestValue = 0.0f;
    float reach = 1.0f;
    for (int k = first; k <= last; ++k)
    {
#if defined(__SSE2__)
        // Most lags do not reach the best: four of them are passed over with one test.
        if (k + 4 <= last + 1)
        {
            const __m128 scores = _mm_mul_ps(_mm_set1_ps(10000.0f), _mm_loadu_ps(output + centre + k));
            if (_mm_movemask_ps(_mm_cmpge_ps(scores, _mm_set1_ps(reach))) == 0)
            {
                // The loop's own ++k adds the fourth step. When one of the four does reach, the
                // scalar test below looks at k alone and the next round starts from k + 1.
                k += 3;
                continue;
            }
        }
#endif
        const float score = 10000.0f * output[centre + k];
        if (score >= reach)
        {
            bestValue = floorExact(score);
            best = k;
            if (bestValue < 8388608.0f)
                reach = bestValue + 1.0f;
            else if (std::isinf(bestValue))
                reach = std::numeric_limits<float>::quiet_NaN(); // nothing beats it
            else
                reach = std::nextafter(bestValue, std::numeric_limits<float>::infinity());
        }
    }
    return best;
}

float CPSOLAAnalysis::onset(float peak, float& previousPeak, float threshold) const
{
    const float q = previousPeak;
    float result = 0.0f;
    // After a mark rated above 0.7 the two flags hold the next two marks at 0, so one attack is
    // not reported again.
    if (peak > q && peak > threshold && !m_transientFlag && !m_prevTransientFlag)
    {
        const float rise = peak - q;
        const float sum = q + peak;
        // From 0.1 to 0.3 the rise is 0.2, the ratio 3 and the sum 0.4, giving tanh(1.5), about
        // 0.91; from 0.1 to 0.2 it is about 0.58, below the 0.7 that flags a transient. The small
        // constants keep the division defined when the previous peak is 0.
        const double ratio = (static_cast<double>(peak) + 1e-31) / (static_cast<double>(q) + 1e-31);
        result = static_cast<float>(std::tanh((static_cast<double>(rise) * ratio + 1e-31) / (static_cast<double>(sum) + 1e-31)));
    }
    previousPeak = peak;
    return result;
}

vezSPAdapter::CKKF& CPSOLAAnalysis::correlatorFor(int length)
{
    int index = 0;
    // Takes the smallest correlator at least twice as long as the input: with a frame of 1024 and
    // length 300, the limits 128 and 256 are too small, 512 fits, and the one of length 1024 is
    // used.
    while (index < k_trackCorrelators - 1 && length > (m_frameLen / 8) << index)
        ++index;
    return *m_trackCorrelators[index];
}

bool CPSOLAAnalysis::trackAhead(bool withInput)
{
    const int frameLen = m_frameLen;
    int need = std::max(m_tracker->GetFramesNeeded(), 1);
    // The tracker must have read past the stretch about to be correlated. Each pass feeds it one
    // hop, and the new estimate replaces the geometry, which also moves this loop's limit through
    // m_corrLen.
    while (std::max(m_corrLen, frameLen) + m_lastMarkPos >= m_trackReadPos)
    {
        if (m_trackFill <= need + frameLen)
        {
            // With live input the caller waits for more audio; at the end of the stream none will
            // come, so the last estimate stands.
            if (withInput)
                return false;
            break;
        }
        // The tracker converts in place; a copy keeps the samples after these intact even when the
        // conversion lengthens them.
        float* work = m_trackBuffer;
        if (2 * need + 2 <= 4 * frameLen)
        {
            std::memcpy(m_scratch, m_trackBuffer, sizeof(float) * static_cast<std::size_t>(need));
            work = m_scratch;
        }
        m_tracker->Process(work, need, &m_trackResults);
        const float f0 = m_trackResults.f0;
        int whole = -1;
        if (f0 > 0.0f)
        {
            m_periodEstimate = std::min(m_sampleRate / f0, static_cast<float>(2 * frameLen));
            whole = static_cast<int>(std::floor(m_periodEstimate + 0.5f));
        }
        else
            m_periodEstimate = -1.0f;
        m_trackReadPos += need;
        m_trackFill -= need;
        std::memmove(m_trackBuffer, m_trackBuffer + need, sizeof(float) * static_cast<std::size_t>(m_trackFill));
        need = std::max(m_tracker->GetFramesNeeded(), 1);

        if (whole >= 1)
        {
            // Correlate two periods around the tracked one, searching a narrow window of lags.
            const int period = static_cast<int>(m_periodEstimate);
            // At 44100 Hz with a frame of 1024, f0 = 220 Hz gives a period of 200, a correlation
            // length of 400 and lag 0, which stands for exactly that period. With nonzero voicing
            // the radius is 12, so periods from 188 to 212 are searched; otherwise it is 25.
            m_corrLen = std::max(std::min(2 * period, 2 * frameLen), 2 * m_minPeriod);
            m_halfCorrLen = m_corrLen / 2;
            m_quarterCorrLen = m_corrLen / 4;
            const int radius = m_trackResults.voicing != 0.0f ? static_cast<int>(m_periodEstimate * 0.0625f)
                                                              : static_cast<int>(m_periodEstimate * 0.125f);
            m_searchRadius = std::min(std::max(radius, m_minPeriod / 4), m_corrLen / 4);
            m_lag = m_halfCorrLen - std::min(period, m_halfCorrLen);
        }
        else
        {
            m_corrLen = frameLen / 4;
            m_halfCorrLen = frameLen / 8;
            m_quarterCorrLen = frameLen / 16;
            if (m_searchRadius > frameLen / 16)
                m_searchRadius = frameLen / 32;
        }
    }
    // Applied even when the loop above read nothing, because the fallback in ProcessData may have
    // widened the geometry since. An estimate of -1, meaning no pitch, skips it.
    const int estimate = static_cast<int>(m_periodEstimate);
    if (estimate >= 1 && estimate < 2 * m_minPeriod)
    {
        // Short periods: correlate at least two minimum periods.
        m_corrLen = std::max(std::min(2 * estimate, 2 * frameLen), 2 * m_minPeriod);
        m_halfCorrLen = m_corrLen / 2;
        m_quarterCorrLen = m_corrLen / 4;
        m_searchRadius = std::min(std::max(m_minPeriod / 4, static_cast<int>(m_periodEstimate * 0.0625f)), m_corrLen / 4);
        m_lag = m_halfCorrLen - estimate;
    }
    return true;
}

int CPSOLAAnalysis::peakAlignedLag() const
{
    const int period = m_halfCorrLen - m_lag;
    if (period <= 4 * m_minPeriod)
        return m_lag;
    // The largest squared sample within half a period either side, which must beat the sample at
    // the period by a quarter to move the mark.
    float best = 1.25f * m_buffer[period] * m_buffer[period];
    int offset = m_lag;
    const int last = std::min(period + period / 2 - 1, m_fill - 1);
    for (int i = period - period / 2; i <= last; ++i)
        if (m_buffer[i] * m_buffer[i] > best)
        {
            best = m_buffer[i] * m_buffer[i];
            offset = i - period;
        }
    int lag;
    // A peak five or more samples away pulls the mark only two samples toward it; a nearer one is
    // taken in full. With period and half both 200, a peak at 190 puts the mark at 198, and a peak
    // at 197 puts it at 197.
    if (offset <= -5)
        lag = m_lag + 2;
    else if (offset >= 5)
        lag = m_lag - 2;
    else
        lag = m_halfCorrLen - std::max(period + offset, 1);
    // Within these bounds the distance stays between 1 and m_corrLen - 1; otherwise the
    // correlation's own lag is used.
    return lag > -m_halfCorrLen && lag < m_halfCorrLen ? lag : m_lag;
}

int CPSOLAAnalysis::ProcessData(float** in, int frames)
{
    const bool withInput = in != nullptr && frames > 0;
    if (withInput)
        PushIntoBuffer(in, frames);

    while (m_fill >= 2 * m_frameLen)
    {
        float voicing = 12.0f;
        if (m_tracking && !trackAhead(withInput))
            return 0;
        if (m_corrLen > m_fill)
            return 0;
        const int candidate = m_lastMarkPos + m_halfCorrLen;

        const float peak = peakMagnitude(m_buffer, m_corrLen);
        // Near silence has no peak to find; lag 0 puts the mark half a correlation length ahead.
        if (static_cast<double>(peak) < 1e-24)
            m_lag = 0;
        else
            m_lag = findLag(m_tracking ? correlatorFor(m_corrLen) : *m_correlator);
        // Only the mark position uses the aligned lag. m_lag keeps the correlation's result, which
        // can centre the next search and gives the period stored with the mark.
        const int markLag = m_tracking && m_trackResults.voicing != 0.0f ? peakAlignedLag() : m_lag;

        int position = candidate - markLag;
        int distance = position - m_lastMarkPos;
        if (position - m_marks->GetLastPitchMark() < (m_minPeriod >> 2))
        {
            // Too close to the newest mark (e.g. noise peaking at lag H): keep the previous period.
            position = m_lastMarkPos + m_prevStep;
            distance = m_prevStep;
            // Frames of 1024 and up also reopen the search to a whole frame, centred on the
            // previous step; shorter ones keep their geometry.
            if (m_frameLen >= 1024)
            {
                m_corrLen = m_frameLen;
                m_halfCorrLen = m_frameLen / 2;
                m_quarterCorrLen = m_frameLen / 4;
                m_searchRadius = m_frameLen / 2;
                m_lag = m_frameLen / 2 - m_prevStep;
            }
            if (m_tracking)
            {
                // The tracked stream moves on without a mark.
                if (distance > m_fill || distance < 1)
                    return 0;
                FlushBuffer(distance);
                m_lastMarkPos = position;
                m_prevStep = distance;
                continue;
            }
        }
        // Returning here consumes nothing, so the next call tries again with more input. The
        // filters below must stay after this point, or the same samples would run through them
        // twice.
        if (distance > m_fill)
            return 0;

        m_highPass->Process(m_buffer, m_scratch, distance);
        const float peakHigh = peakMagnitude(m_scratch, distance);
        m_lowPass->Process(m_buffer, m_scratch, distance);
        const float peakLow = peakMagnitude(m_scratch, distance);
        const float onsetHigh = onset(peakHigh, m_prevPeakHigh, 0.01f);
        const float onsetLow = onset(peakLow, m_prevPeakLow, 0.1f);
        const float transientVal = std::max(onsetHigh, onsetLow);
        if (m_tracking)
            voicing = m_trackResults.voicing;
        else if (peakLow < 0.02f)
            voicing = 0.0f;

        // The mean square has to be taken before FlushBuffer moves these samples away.
        float energy = 0.0f;
        for (int i = 0; i < distance; ++i)
            energy += m_buffer[i] * m_buffer[i];
        energy /= static_cast<float>(distance);

        FlushBuffer(distance);
        m_lastMarkPos = position;
        m_marks->AddPitchMark(position, voicing, energy, transientVal, m_tracking ? m_trackResults.onset : 0.0f,
                              static_cast<float>(m_halfCorrLen - m_lag));
        m_prevStep = distance;
        m_prevTransientFlag = m_transientFlag;
        m_transientFlag = transientVal > 0.7f;
    }
    return 0;
}

int CPSOLAAnalysis::ProcessDataSimple()
{
    m_lastMarkPos += m_simpleHop;
    m_marks->AddPitchMark(m_lastMarkPos, 0.0f, 0.0f, 0.0f, 0.0f);
    return 0;
}

int CPSOLAAnalysis::SetEOF()
{
    // The buffer starts at m_lastMarkPos, so this is the true end of the input; it must be read
    // before zeros are added.
    const int end = m_lastMarkPos + m_fill;
    while (m_marks->GetLastPitchMark() < end && m_fill < m_eofBlock)
    {
        // ProcessData needs two frames to go on, so zeros push the remaining audio through. The
        // loop ends once a mark reaches the end or a pass adds none.
        const int pad = std::min(m_eofBlock, m_bufferSize) - m_fill;
        if (pad <= 0)
            break;
        vezfSetZero(m_buffer + m_fill, pad);
        m_fill += pad;
        const int before = m_marks->GetNumOfMarks();
        ProcessData(nullptr, 0);
        if (m_marks->GetNumOfMarks() == before)
            break;
    }
    // Marks that fell into the padding go, and one is set on the end itself. With end at 0, the
    // mark at 0 is removed and added again rather than doubled.
    while (m_marks->GetNumOfMarks() > 0 && m_marks->GetLastPitchMark() >= end)
        m_marks->RemoveLastMark();
    m_marks->AddPitchMark(end, 0.0f, 0.0f, 0.0f, 0.0f);
    return 0;
}
