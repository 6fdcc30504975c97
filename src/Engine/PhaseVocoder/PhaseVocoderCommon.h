#pragma once

#include "Engine/Fft/CvezfFFT_If.h"
#include "Engine/Vector/VectorOperations.h"
#include "Platform/Avx2Clones.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

// Frame steps that the full and the lighter peak-locked phase vocoder share. Plain functions on
// the caller's buffers: none allocates, none keeps state, all may run on the audio thread.
namespace PhaseVocoderCommon
{
constexpr float k_pi = 3.1415927f;
constexpr float k_twoPi = 6.2831855f;

int nextPowerOfTwo(int value);

// Wraps into (-pi, pi] by the array operation's own steps (so -pi maps to +pi and both sets agree
// to the bit), without a call through the table for a single value.
inline float princarg(float phase)
{
    constexpr float minusInvTwoPi = -0.15915494f;
    const float y = phase + k_pi;
    const float turns = std::floor(y * minusInvTwoPi);
    return turns * k_twoPi + y + k_pi;
}

// cos(2 pi i / (blockSize - 1)) for every window index: the base of every Hamming power.
void fillCosTable(float* cosTable, int blockSize);
// A Hamming window raised to power (1 or more), built from the cos table.
void fillHammingPower(float* window, const float* cosTable, int blockSize, int power);
// Phase advance a bin's centre frequency makes over one analysis hop, for the fftSize / 2 bins
// below Nyquist (the only ones whose phase advances are tracked).
void fillExpectedAdvance(float* expected, int fftSize, int hopIn);

// Drops the oldest hop of the frame and appends hop new samples behind the rest.
void pushHop(float* frame, const float* in, int blockSize, int hop);
// Windows the frame with its centre moved to index 0 (so phases refer to the frame centre), then
// transforms and scales by 1 / fftSize. rotated holds fftSize values.
void analyseFrame(CvezfFFT_If& fft, const float* frame, const float* window, float* rotated, float* spectrum,
                  int blockSize, int fftSize);

struct MagnitudeAndPhase
{
    int half = 0;
    int dcIndex = 0;      // packed places of the real DC and Nyquist values
    int nyquistIndex = 0;
    const float* spectrum = nullptr;
    float* magnitude = nullptr;     // half + 1 values
    float* phase = nullptr;         // scratch, half + 1 values; null: magnitudes only
    float* analysisPhase = nullptr; // in: the previous frame's phases; out: this frame's
    bool copyPhase = true;          // false: analysisPhase keeps the previous ones, phase has this frame's
    // Channel 0 only (null otherwise): the instantaneous phase advance and the magnitude history.
    float* advance = nullptr;
    const float* expected = nullptr;
    float* deviation = nullptr; // scratch, half values
    float** history = nullptr;  // historyRows rows, newest first; null: kept by the caller
    int historyRows = 0;
};
void magnitudeAndPhase(const MagnitudeAndPhase& frame);

struct PeakSearch
{
    int fftSize = 0;
    int half = 0;
    int cutOffBin = 0;
    int hopIn = 0;
    bool infiniStretch = false;
    const float* magnitude = nullptr;
    const float* advance = nullptr;
    int* peaks = nullptr;      // half + 1 slots: the last candidate's "next entry" is read there
    int* binPeak = nullptr;
    int* candidates = nullptr;
    int* target = nullptr;
    // half values: scratch for the candidate list, then the nearest peak of every target bin
    int* nearest = nullptr;
};

// For a vocoder without transient bin states: no bin is kept for being an onset.
struct NoTransientBins
{
    bool isOnset(int) const { return false; }
    bool isCompressedOnset(int) const { return false; }
    const void* states() const { return nullptr; }
    int onsetState() const { return -1; }
    int compressedOnsetState() const { return -1; }
};

// Lists, four bins at a time from bin from on, every bin k whose own frequency estimate points at
// or below it while its lower neighbour's points above the neighbour, or whose 32-bit state (none
// when states is null) is onset or compressedOnset; appends them in order to found[count...].
// Returns the first bin not looked at (at most three before to); the caller lists the rest.
int listCandidatesFourAtATime(const int* target, const void* states, int onset, int compressedOnset, int from,
                              int to, int* found, int& count);

// Finds the spectral peaks of channel 0 from the instantaneous frequencies and assigns every bin
// to the peak nearest its target bin. Bins that transients mark (isOnset, isCompressedOnset) also
// become candidates and peaks. Returns the number of peaks.
template <typename TransientBins>
VEROD_AVX2_CLONES int findPeaks(const PeakSearch& search, const TransientBins& transients)
{
    const int n = search.fftSize >= 512 ? search.fftSize / 256 : 1;
    const int half = search.half;
    const int cutOff = std::max(search.cutOffBin, 1);
    int* peaks = search.peaks;
    int* binPeak = search.binPeak;
    int* candidates = search.candidates;
    int* target = search.target;
    const float* magnitude = search.magnitude;
    const float* advance = search.advance;

    if (search.infiniStretch)
    {
        for (int k = 0; k < cutOff; ++k)
        {
            peaks[k] = k;
            binPeak[k] = k;
        }
        return cutOff;
    }

    // Target bin of each bin: where its instantaneous frequency points.
    const float toBin = static_cast<float>(search.fftSize) / (static_cast<float>(search.hopIn) * k_twoPi);
    const float lastPosition = static_cast<float>(half);
    for (int k = 0; k < cutOff; ++k)
    {
        // Rounded down as truncation less one where truncation went up: no library floor and no
        // branch in the loop. Held inside 0 .. half first (which changes no bin, and NaN becomes
        // 0), so the conversion stays defined whatever the spectrum holds.
        const float position = std::min(std::max(0.0f, toBin * advance[k] + 0.5f), lastPosition);
        const int whole = static_cast<int>(position);
        int t = whole - (position < static_cast<float>(whole) ? 1 : 0);
        t = t < 1 ? k : t;
        target[k] = t >= half ? half - 1 : t;
    }
    auto deviation = [target](int k) { return target[k] - k; };

    // Candidates: where the neighbours' frequency estimates point toward each other.
    int numCandidates = 0;
    for (int k = 1; k < std::min(n, cutOff); ++k)
        candidates[numCandidates++] = k;
    // The rest are listed without branches in the scratch of the nearest-peak table (free until
    // the peaks are known): every bin is stored, only candidates advance the count. Copied behind
    // the first ones, they leave the slot after the last candidate as an earlier frame left it;
    // that slot is read later as "the next candidate".
    int* found = search.nearest;
    int numFound = 0;
    auto list = [&](int k, bool pointsBack) {
        const bool candidate =
            (static_cast<int>(pointsBack) | static_cast<int>(transients.isOnset(k)) | static_cast<int>(transients.isCompressedOnset(k))) != 0;
        found[numFound] = k;
        numFound += candidate ? 1 : 0;
    };
    if (n < cutOff)
        list(n, deviation(n) <= 0);
    for (int k = n + 1; k < std::min(2 * n, cutOff); ++k)
        list(k, deviation(k) <= 0 && deviation(k - 1) >= 0);
    int bin = listCandidatesFourAtATime(target, transients.states(), transients.onsetState(),
                                        transients.compressedOnsetState(), std::max(2 * n, n + 1), cutOff, found, numFound);
    for (; bin < cutOff; ++bin)
        list(bin, (static_cast<int>(deviation(bin) <= 0) & static_cast<int>(deviation(bin - 1) > 0)) != 0);
    std::memcpy(candidates + numCandidates, found, sizeof(int) * static_cast<std::size_t>(numFound));
    numCandidates += numFound;

    int numPeaks = 0;
    if (numCandidates == 0)
        peaks[numPeaks++] = cutOff - 1;
    else
    {
        int i = 0;
        while (i < numCandidates && candidates[i] < search.fftSize / 64)
            peaks[numPeaks++] = candidates[i++];
        if (numPeaks <= 1)
        {
            if (numCandidates > 1)
            {
                const int c0 = candidates[0];
                const int c1 = candidates[1];
                const bool rising = numCandidates > 2 && magnitude[candidates[2]] > magnitude[c1]
                                    && magnitude[c1] >= magnitude[c0];
                if (!rising)
                    peaks[numPeaks++] = c1;
            }
            i = 2;
        }
        const int upperLimit = std::min(half - 2, cutOff - 2);
        int regionEnd = -1;
        for (; i < numCandidates && candidates[i] < search.fftSize / 8; ++i)
        {
            const int c = candidates[i];
            const int previous = candidates[i - 1];
            const int next = candidates[i + 1]; // slot after the last candidate: whatever was there
            int low = c;
            if (regionEnd < 0)
            {
                while (low - 1 >= 0 && std::abs(target[low - 1] - c) < std::abs(target[low - 1] - previous))
                    --low;
            }
            else
                low = std::min(regionEnd + 1, c);
            int high = c;
            while (high + 1 <= upperLimit && std::abs(target[high + 1] - c) < std::abs(target[high + 1] - next))
                ++high;
            regionEnd = high;
            if (magnitude[c] >= magnitude[low] && magnitude[c] >= magnitude[high])
                peaks[numPeaks++] = c;
        }
        for (; i < numCandidates && candidates[i] < cutOff; ++i)
        {
            const int c = candidates[i];
            const int next = std::min(candidates[i + 1], half);
            const int previous = candidates[i - 1];
            // The compressed-onset test reads the state at the candidate's index, not its bin.
            if ((magnitude[c] >= magnitude[next] && magnitude[c] >= magnitude[previous]) || transients.isOnset(c)
                || transients.isCompressedOnset(i < half ? i : half - 1))
                peaks[numPeaks++] = c;
        }
        if (numPeaks > 0)
            peaks[numPeaks - 1] = cutOff - 1;
        else
        {
            std::memcpy(peaks, candidates, sizeof(int) * static_cast<std::size_t>(numCandidates));
            numPeaks = numCandidates;
            peaks[numPeaks - 1] = cutOff - 1;
        }
    }

    // Each bin belongs to the peak nearest its target bin, searched from three peaks behind the
    // previous bin's. Between ascending peaks a < b the search moves on exactly where
    // a + b < 2 t, so where it stops, started from the first peak, grows with t: tabulated once
    // per frame, a search started anywhere stops at the larger of its start and the table.
    int* nearest = search.nearest;
    int t = 0;
    for (int j = 0; j < numPeaks && t < half; ++j)
    {
        int end = half;
        if (j + 1 < numPeaks && peaks[j + 1] != 0 && peaks[j] < peaks[j + 1])
            end = std::min(half, (peaks[j] + peaks[j + 1]) / 2 + 1);
        for (; t < end; ++t)
            nearest[t] = j;
    }
    // The table holds no negative entry, so the search start max(index - 3, 0, table) is
    // max(index - 3, table); two bins a step keep the chain from one bin to the next short.
    int index = 0;
    int k = 0;
    for (; k + 1 < cutOff; k += 2)
    {
        const int first = nearest[target[k]];
        const int second = nearest[target[k + 1]];
        const int firstIndex = std::max(index - 3, first);
        index = std::max(index - 6, std::max(first - 3, second));
        binPeak[k] = peaks[firstIndex];
        binPeak[k + 1] = peaks[index];
    }
    if (k < cutOff)
    {
        index = std::max(index - 3, nearest[target[k]]);
        binPeak[k] = peaks[index];
    }
    return numPeaks;
}

struct PeakPhases
{
    int numPeaks = 0;
    bool classified = false; // this frame's transients were classified
    float stretchPrev = 1.0f;
    const int* peaks = nullptr;
    const float* analysisPhase = nullptr;
    const float* synthesisPhase = nullptr;
    const float* expected = nullptr;
    float* advance = nullptr;
    float* peakPhase = nullptr; // optional: each peak's new phase
    float* rotation = nullptr;
    float* rotationCos = nullptr;
    float* rotationSin = nullptr;
    // Optional, three times numPeaks values: with it the cosines and sines are taken in one pass
    // of the table's operation over all peaks.
    float* scratch = nullptr;
};

// Channel 0's new phase of every peak: advanced by the stretched instantaneous frequency, or, at a
// classified onset, reset to its analysis phase. An onset that was not classified this frame
// falls back to stationary. Stores each peak's rotation and its cosine and sine.
template <typename State>
VEROD_AVX2_CLONES void lockPeakPhases(const PeakPhases& frame, State* decision)
{
    float* advance = frame.advance;
    const float* analysisPhase = frame.analysisPhase;
    const float* synthesisPhase = frame.synthesisPhase;
    const float* expected = frame.expected;
    for (int i = 0; i < frame.numPeaks; ++i)
    {
        const int bin = frame.peaks[i];
        float phase;
        if (decision[bin] == State::Onset && frame.classified)
        {
            // Phase reset: the onset keeps its analysis phases.
            advance[bin] = princarg(analysisPhase[bin] - synthesisPhase[bin] - expected[bin]) + expected[bin];
            phase = advance[bin] + synthesisPhase[bin];
        }
        else
        {
            if (decision[bin] == State::Onset)
                decision[bin] = State::Stationary;
            phase = advance[bin] * frame.stretchPrev + synthesisPhase[bin];
        }
        phase = princarg(phase);
        if (frame.peakPhase != nullptr)
            frame.peakPhase[bin] = phase;
        const float rotation = phase - analysisPhase[bin];
        frame.rotation[bin] = rotation;
        if (frame.scratch != nullptr)
            frame.scratch[i] = rotation;
        else
        {
            // One local argument lets the compiler take cosine and sine in one call.
            frame.rotationCos[bin] = std::cos(rotation);
            frame.rotationSin[bin] = std::sin(rotation);
        }
    }
    if (frame.scratch == nullptr)
        return;
    const int n = frame.numPeaks;
    float* sines = frame.scratch + n;
    float* cosines = sines + n;
    vezfRealSinCos(sines, cosines, frame.scratch, n);
    for (int i = 0; i < n; ++i)
    {
        frame.rotationCos[frame.peaks[i]] = cosines[i];
        frame.rotationSin[frame.peaks[i]] = sines[i];
    }
}

// Turns bin (reK, imK) of spectrum by the rotation whose cosine and sine are given.
inline void rotateBin(float* out, const float* spectrum, int reK, int imK, float rotationCos, float rotationSin)
{
    out[reK] = spectrum[reK] * rotationCos - spectrum[imK] * rotationSin;
    out[imK] = spectrum[reK] * rotationSin + spectrum[imK] * rotationCos;
}

// Lists in order every bin k in [from, to) whose 32-bit state is first or second; returns how many.
int listBinsInStates(const void* states, int first, int second, int from, int to, int* found);

// Where a frame held with its centre at index 0 is loudest: the last index i of the largest
// magnitude, reading i < b / 2 from head[i] and the rest from tail[i]. NaNs never count; with
// nothing else, 0.
int loudestSample(const float* head, const float* tail, int b);

// Adds the synthesis-windowed frame (centre at index 0 of time) to the overlap-add accumulator.
void overlapAdd(float* output, const float* time, const float* window, int blockSize, int fftSize);
// Moves the accumulator on by hop samples and clears the freed end of the first blockSize values.
void advanceOutput(float* output, int blockSize, int hop);
// Moves a row of blockSize values at `start`, with nothing but zeros behind them, on by a hop:
// only the start moves until the row (two frames long) is full, then the values go back to its
// beginning.
void slideRow(float* row, int& start, int blockSize, int hop);
} // namespace PhaseVocoderCommon
