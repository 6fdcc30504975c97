/*
 * Carries a frame from input samples to output samples, step by step, on buffers the caller owns.
 * pushHop slides the input frame, analyseFrame windows and transforms it, and magnitudeAndPhase
 * derives magnitudes, phases and phase advances from the spectrum. The two list functions pick
 * bins by target or state, and loudestSample locates a frame's peak sample. After the inverse
 * transform, overlapAdd and advanceOutput build the output. Frames are held with their centre at
 * index 0 between analyseFrame and overlapAdd, so both must split the block at the same half.
 */
#include "Engine/PhaseVocoder/PhaseVocoderCommon.h"

#include "Engine/Vector/VectorOperations.h"
#include "Platform/Avx2Clones.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace PhaseVocoderCommon
{
int nextPowerOfTwo(int value)
{
    // Values of 1 or less give 1, and an exact power is returned unchanged: 1000 and 1024 both
    // give 1024.
    int result = 1;
    while (result < value)
        result <<= 1;
    return result;
}

void fillCosTable(float* cosTable, int blockSize)
{
    // Dividing by blockSize - 1 puts a full turn on the last index, so windows built from the
    // table are symmetric with equal ends.
    for (int i = 0; i < blockSize; ++i)
        cosTable[i] = std::cos(static_cast<float>(i) * k_twoPi / static_cast<float>(blockSize - 1));
}

void fillHammingPower(float* window, const float* cosTable, int blockSize, int power)
{
    for (int i = 0; i < blockSize; ++i)
    {
        // Runs from about 0.077 at the ends to 1 in the middle, so higher powers narrow the window
        // without changing its peak.
        const float h = 0.53836f - 0.46164f * cosTable[i];
        float value = h;
        for (int p = 1; p < power; ++p)
            value *= h;
        window[i] = value;
    }
}

void fillExpectedAdvance(float* expected, int fftSize, int hopIn)
{
    // For hopIn = 256 and fftSize = 1024 the step is pi / 2, so bin 3 is expected to advance by 3
    // pi / 2. The values are not wrapped.
    const float step = k_twoPi * static_cast<float>(hopIn) / static_cast<float>(fftSize);
    for (int k = 0; k < fftSize / 2; ++k)
        expected[k] = static_cast<float>(k) * step;
}

void pushHop(float* frame, const float* in, int blockSize, int hop)
{
    // The ranges overlap whenever hop is less than half the block, hence memmove. hop must not
    // exceed blockSize.
    std::memmove(frame, frame + hop, sizeof(float) * static_cast<std::size_t>(blockSize - hop));
    std::memcpy(frame + blockSize - hop, in, sizeof(float) * static_cast<std::size_t>(hop));
}

VEROD_AVX2_CLONES void analyseFrame(CvezfFFT_If& fft, const float* frame, const float* window, float* rotated, float* spectrum,
                  int blockSize, int fftSize)
{
    const int b = blockSize;
    const int n = fftSize;
    const int halfB = b / 2;
    // With n equal to b the loop below writes every value. With b = 1024 and n = 2048 it fills 0
    // to 511 and 1536 to 2047, and the gap between has to be zero padding, not the previous
    // frame's samples.
    if (n > b)
        vezfSetZero(rotated, n);
    for (int i = 0; i < halfB; ++i)
    {
        rotated[i] = frame[halfB + i] * window[halfB + i];
        rotated[n - halfB + i] = frame[i] * window[i];
    }
    fft.vezfFFTScaled(spectrum, rotated, 1.0f / static_cast<float>(n));
}

VEROD_AVX2_CLONES void magnitudeAndPhase(const MagnitudeAndPhase& frame)
{
    const int half = frame.half;
    const float* spectrum = frame.spectrum;
    float* magnitude = frame.magnitude;
    float* phase = frame.phase;
    vezfCompAbs(magnitude, spectrum, half);
    const float dc = spectrum[frame.dcIndex];
    const float nyquist = spectrum[frame.nyquistIndex];
    // DC and Nyquist are single real values, so they are set apart from the array call and their
    // phase can only be 0 or pi.
    magnitude[0] = std::fabs(dc) * 0.5f;
    magnitude[half] = std::fabs(nyquist) * 0.5f;
    if (phase == nullptr)
        return;
    vezfCompPhase(phase, spectrum, half);
    phase[0] = dc >= 0.0f ? 0.0f : k_pi;
    phase[half] = nyquist >= 0.0f ? 0.0f : k_pi;

    float* analysisPhase = frame.analysisPhase;
    if (frame.advance != nullptr)
    {
        float* advance = frame.advance;
        const float* expected = frame.expected;
        float* deviation = frame.deviation;
        // analysisPhase still holds the previous frame here, so the copy at the end must stay
        // behind this step. Example: expected 3 pi / 2 and a measured difference of -pi / 4 give
        // -7 pi / 4, which wraps to pi / 4 and yields an advance of 7 pi / 4.
        for (int k = 0; k < half; ++k)
            deviation[k] = phase[k] - analysisPhase[k] - expected[k];
        vezfPrincArg(deviation, deviation, half);
        for (int k = 0; k < half; ++k)
            advance[k] = deviation[k] + expected[k];
        advance[0] = 0.0f;
    }
    if (frame.history != nullptr)
    {
        float** history = frame.history;
        float* oldest = history[frame.historyRows - 1];
        // Only row pointers rotate; the oldest row becomes the newest and is overwritten, so one
        // row is copied however long the history is.
        for (int row = frame.historyRows - 1; row > 0; --row)
            history[row] = history[row - 1];
        history[0] = oldest;
        std::memcpy(oldest, magnitude, sizeof(float) * static_cast<std::size_t>(half + 1));
    }
    if (frame.copyPhase)
        std::memcpy(analysisPhase, phase, sizeof(float) * static_cast<std::size_t>(half + 1));
}

int listCandidatesFourAtATime(const int* target, const void* states, int onset, int compressedOnset, int from,
                              int to, int* found, int& count)
{
    // from must be at least 1, because the test of bin k also reads target[k - 1]. Without SSE2
    // nothing is listed and from is returned, which leaves every bin to the caller's loop.
    int k = from;
#if defined(__SSE2__)
    // The tests of four bins become a mask of four bits, and only the set bits are stored.
    const __m128i zero = _mm_setzero_si128();
    const __m128i lanes = _mm_setr_epi32(0, 1, 2, 3);
    const __m128i onsetLanes = _mm_set1_epi32(onset);
    const __m128i compressedLanes = _mm_set1_epi32(compressedOnset);
    const auto* marksOf = static_cast<const std::int32_t*>(states);
    int listed = count;
    for (; k + 4 <= to; k += 4)
    {
        const __m128i bins = _mm_add_epi32(_mm_set1_epi32(k), lanes);
        const __m128i deviation = _mm_sub_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(target + k)), bins);
        const __m128i belowDeviation = _mm_sub_epi32(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(target + k - 1)), _mm_sub_epi32(bins, _mm_set1_epi32(1)));
        // A bin qualifies when its own deviation is zero or less and its lower neighbour's is
        // above zero. If target[9] and target[10] are both 10, the deviations are 1 and 0, and bin
        // 10 is listed.
        __m128i candidate = _mm_andnot_si128(_mm_cmpgt_epi32(deviation, zero), _mm_cmpgt_epi32(belowDeviation, zero));
        if (marksOf != nullptr)
        {
            const __m128i marks = _mm_loadu_si128(reinterpret_cast<const __m128i*>(marksOf + k));
            candidate = _mm_or_si128(candidate, _mm_or_si128(_mm_cmpeq_epi32(marks, onsetLanes),
                                                             _mm_cmpeq_epi32(marks, compressedLanes)));
        }
        // Clearing the lowest set bit each time keeps the bins ascending: mask 1010 at k = 8
        // stores 9, then 11.
        for (unsigned bits = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(candidate))); bits != 0;
             bits &= bits - 1)
            found[listed++] = k + std::countr_zero(bits);
    }
    count = listed;
#else
    (void)target, (void)states, (void)onset, (void)compressedOnset, (void)to, (void)found, (void)count;
#endif
    return k;
}

int listBinsInStates(const void* states, int first, int second, int from, int to, int* found)
{
    const auto* state = static_cast<const std::int32_t*>(states);
    int count = 0;
    int k = from;
#if defined(__SSE2__)
    // Few bins are listed: four are tested at once, and only the listed ones are stored.
    const __m128i firstLanes = _mm_set1_epi32(first);
    const __m128i secondLanes = _mm_set1_epi32(second);
    for (; k + 4 <= to; k += 4)
    {
        const __m128i marks = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + k));
        const __m128i listed = _mm_or_si128(_mm_cmpeq_epi32(marks, firstLanes), _mm_cmpeq_epi32(marks, secondLanes));
        for (unsigned bits = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(listed))); bits != 0;
             bits &= bits - 1)
            found[count++] = k + std::countr_zero(bits);
    }
#endif
    for (; k < to; ++k)
    {
        // Each bin is stored but only a match advances the count, so a miss is overwritten by the
        // next bin. found therefore needs room for a bin that is not listed; to - from slots are
        // enough.
        found[count] = k;
        count += (state[k] == first) | (state[k] == second);
    }
    return count;
}

int loudestSample(const float* head, const float* tail, int b)
{
    const int halfB = b / 2;
#if defined(__SSE2__)
    // The largest magnitude first, four at a time (a NaN never replaces the running maximum, the
    // second operand), then its last place, searched from the end.
    const __m128 magnitudeBits = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    // -1 lies below every magnitude, so a result still negative after both halves means no number
    // was seen.
    __m128 lanes = _mm_set1_ps(-1.0f);
    float largest = -1.0f;
    auto widen = [&](const float* values, int from, int to) {
        int i = from;
        for (; i + 4 <= to; i += 4)
            lanes = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(values + i), magnitudeBits), lanes);
        for (; i < to; ++i)
            largest = std::fabs(values[i]) > largest ? std::fabs(values[i]) : largest;
    };
    widen(head, 0, halfB);
    widen(tail, halfB, b);
    alignas(16) float lane[4];
    _mm_store_ps(lane, lanes);
    for (const float value : lane)
        largest = std::max(largest, value);
    if (largest < 0.0f)
        return 0;
    const __m128 wanted = _mm_set1_ps(largest);
    auto lastOf = [&](const float* values, int from, int to) {
        int i = to;
        for (; i - 4 >= from; i -= 4)
        {
            const int found = _mm_movemask_ps(_mm_cmpeq_ps(_mm_and_ps(_mm_loadu_ps(values + i - 4), magnitudeBits), wanted));
            // The highest set bit is the last match among the four: with i = 12 and mask 0101 the
            // result is 8 + 2 = 10.
            if (found != 0)
                return i - 4 + 31 - std::countl_zero(static_cast<unsigned>(found));
        }
        for (--i; i >= from; --i)
            if (std::fabs(values[i]) == largest)
                return i;
        return -1;
    };
    // The tail holds the higher indices, so a match there wins over an equal one in the head.
    const int inTail = lastOf(tail, halfB, b);
    return inTail >= 0 ? inTail : lastOf(head, 0, halfB);
#else
    auto at = [=](int i) { return std::fabs(i < halfB ? head[i] : tail[i]); };
    int index = 0;
    float largest = -1.0f;
    for (int i = 0; i < b; ++i)
        if (at(i) >= largest)
        {
            largest = at(i);
            index = i;
        }
    return index;
#endif
}

VEROD_AVX2_CLONES void overlapAdd(float* output, const float* time, const float* window, int blockSize, int fftSize)
{
    const int halfB = blockSize / 2;
    for (int i = 0; i < halfB; ++i)
    {
        // Undoes the rotation of analyseFrame: the last halfB values of time precede the centre
        // and go to the front of the block. Samples in the zero-padded middle of a longer
        // transform are dropped.
        output[i] += time[fftSize - halfB + i] * window[i];
        output[halfB + i] += time[i] * window[halfB + i];
    }
}

void advanceOutput(float* output, int blockSize, int hop)
{
    std::memmove(output, output + hop, sizeof(float) * static_cast<std::size_t>(blockSize - hop));
    // The next frame is added onto this end, so old samples left here would sound again.
    vezfSetZero(output + blockSize - hop, hop);
}

void slideRow(float* row, int& start, int blockSize, int hop)
{
    if (start + hop > blockSize)
    {
        // With blockSize = 1024 and hop = 256 the start goes 256, 512, 768, 1024. The next call
        // moves 768 values from index 1280 to 0 and clears 768 to 2047, which restores the zeros
        // that later hops slide into.
        std::memmove(row, row + start + hop, sizeof(float) * static_cast<std::size_t>(blockSize - hop));
        vezfSetZero(row + blockSize - hop, start + hop);
        start = 0;
    }
    else
        start += hop;
}
} // namespace PhaseVocoderCommon
