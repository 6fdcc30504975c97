#include "Engine/PhaseVocoder/CPhaseVocoderV3.h"

#include "Engine/PhaseVocoder/PhaseVocoderCommon.h"
#include "Platform/Avx2Clones.h"

#include <algorithm>
#include <cmath>

// The vocoder's onset detection: onsets found in the newest input hop or announced from outside
// (the transient counter), and every frame's classification of its peaks as stationary, onset,
// compressed onset or the hold just before an onset.

namespace
{
using namespace PhaseVocoderCommon;
} // namespace

int CPhaseVocoderV3::computeTransientTarget() const
{
    if (m_hopIn <= 0)
        return 0;
    const int half = m_hopIn / 2;
    return std::max((m_transientCounter + half) % m_hopIn, 0) - half;
}

int CPhaseVocoderV3::setNextTransientCounter(int counter, bool enabled)
{
    m_transientCounter = counter;
    m_transientCounterEnabled = enabled;
    m_onsetPlaced = false;
    m_transientTarget = computeTransientTarget();
    return m_transientTarget;
}

void CPhaseVocoderV3::announceOnsetInNewestHop()
{
    // An onset found as it enters the frame is announced like an external transient: frames
    // whose centre it has not reached hold their earlier magnitudes, and the frame whose centre
    // lies within half a hop of it resets its phases with the onset moved to its stretched time.
    // The spectral centroid alone decides an onset only once it has passed the centre, by more
    // the smaller the hop, and the output then places it late by that distance times (stretch - 1).
    const int halfHop = m_hopIn / 2;
    if (!m_transientCounterEnabled || m_frameCount < 1 || m_transientCounter >= m_transientTarget - halfHop)
        return;
    const int b = m_blockSize;
    const int piece = std::max(b / 128, 8);
    const int history = 8 * piece;
    // The newest hop, less its last piece, so that every candidate has a piece after it.
    const int from = std::max(b - m_hopIn - piece, history);
    const int to = b - piece;
    const float* frame = inputFrame(0);
    auto power = [frame](int start, int length) {
        float sum = 0.0f;
        for (int i = start; i < start + length; ++i)
            sum += frame[i] * frame[i];
        return sum / static_cast<float>(length);
    };
    // The energy of every piece around the candidates, summed once: a candidate's history is
    // eight of them and what follows it two, far cheaper than their own sums. Both add the same
    // squares in another order, so they differ by under 0.2 % for any history of fewer than 16,000
    // values; a candidate is passed over on the estimates only when it misses the rise by 2 %,
    // and every other one takes the exact sums, so each decision is the one they give.
    float* pieceEnergy = m_scratch.GetDataPtr()[2];
    const int numPieces = (to - from) / piece + 9;
    for (int p = 0; p < numPieces; ++p)
    {
        const float* values = frame + from - history + p * piece;
        float sums[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        int i = 0;
        for (; i + 4 <= piece; i += 4)
            for (int lane = 0; lane < 4; ++lane)
                sums[lane] += values[i + lane] * values[i + lane];
        for (; i < piece; ++i)
            sums[0] += values[i] * values[i];
        pieceEnergy[p] = (sums[0] + sums[1]) + (sums[2] + sums[3]);
    }
    for (int start = from, p = 0; start + piece <= to; start += piece, ++p)
    {
        float beforeEstimate = 0.0f;
        for (int q = p; q < p + 8; ++q)
            beforeEstimate += pieceEnergy[q];
        const float afterEstimate = pieceEnergy[p + 8] + pieceEnergy[p + 9];
        if (1.01f * afterEstimate / static_cast<float>(2 * piece)
            < 31.6f * 0.99f * (beforeEstimate / static_cast<float>(history)))
            continue;
        const float after = power(start, 2 * piece);
        // A rise of 15 dB from at least -60 dB: an attack, not the swell of a sung note.
        if (after < 1e-6f)
            continue;
        const float before = power(start - history, history);
        if (after < 31.6f * before)
            continue;
        // The onset is where the signal first comes within 10 dB of the level it rises to. The
        // band split lets a little ringing run ahead of an attack; that must not count.
        const int reach = std::min(start + 4 * piece, b);
        float level = after;
        for (int i = start; i + piece <= reach; i += piece)
            level = std::max(level, power(i, piece));
        const float threshold = std::max(0.1f * level, 4.0f * before);
        int onset = start;
        for (int i = start - piece; i < reach; ++i)
            if (frame[i] * frame[i] > threshold)
            {
                onset = i;
                break;
            }
        m_transientCounter = onset - m_halfBlock;
        m_transientTarget = computeTransientTarget();
        m_onsetPlaced = false;
        return;
    }
}

VEROD_AVX2_CLONES void CPhaseVocoderV3::classifyTransients()
{
    m_classifiedThisFrame = false;
    if (m_fftSize < 512 || m_numPeaks <= 0)
        return;
    m_classifiedThisFrame = true;
    const int b = m_blockSize;
    const int half = m_half;
    const int n = m_fftSize / 256;
    const bool firstFrame = m_frameCount == 1;
    const int row = std::min({std::max(m_frameCount - 1, 2), (b / m_hopIn) / 4 + 1, k_historyRows});
    // The history runs a frame behind: the frame `row` frames back sits in row - 1.
    const float* reference = m_magnitudeHistory.GetDataPtr()[row - 1];
    const float* magnitude = m_magnitude.GetDataPtr()[0];
    const float* timeWeighted = m_timeWeighted.GetDataPtr()[0];
    const int* peaks = m_peakList.GetDataPtr()[0];
    const int* binPeak = m_binPeak.GetDataPtr()[0];
    float* flux = m_peakFlux.GetDataPtr()[0];
    float* energy = m_peakEnergy.GetDataPtr()[0];
    float* centroid = m_peakCentroid.GetDataPtr()[0];
    VezTransientState_t* decision = m_decision.GetDataPtr()[0];
    const VezTransientState_t* binState = m_binState.GetDataPtr()[0];

    // Low band, treated as one region.
    float fluxSum = 0.0f, referenceSum = 0.0f, weightedSum = 0.0f, magnitudeSum = 0.0f;
    float lowEnergy = 0.0f, restEnergy = 1e-24f, restWeighted = 0.0f;
    const int lowEnd = std::max(n, 2);
    for (int k = 1; k < lowEnd; ++k)
    {
        const float d = magnitude[k] - reference[k];
        if (d * d > 1e-14f)
            fluxSum += d * d;
        referenceSum += reference[k] * reference[k];
        const float e = magnitude[k] * magnitude[k];
        magnitudeSum += e;
        weightedSum += timeWeighted[k];
        if (k <= n / 2)
            lowEnergy += e;
        else
        {
            restEnergy += e;
            restWeighted -= timeWeighted[k];
        }
    }
    const float lowFlux = fluxSum / (1e-24f + referenceSum);
    const float lowCentroid = -weightedSum / (1e-24f + magnitudeSum);
    for (int i = 0; i < n - 1 && i < m_numPeaks; ++i)
    {
        flux[i] = lowFlux;
        energy[i] = lowEnergy / static_cast<float>(std::max(n - 1, 1));
        centroid[std::min(i + 1, half - 1)] = lowCentroid;
    }

    int k = std::max(n - 2, 0);
    const int end = std::min(half, m_cutOffBin);
    // Each bin's terms first, in loops over whole arrays; the regions then only add them up, in
    // the same order as ever.
    float* __restrict fluxTerm = m_scratch.GetDataPtr()[0];
    float* __restrict referenceTerm = m_scratch.GetDataPtr()[1];
    float* __restrict energyTerm = m_scratch.GetDataPtr()[2];
    for (int j = k; j < end; ++j)
    {
        const float d = magnitude[j] - reference[j];
        // A select, not a branch: adding +0 leaves the (never negative) sum unchanged.
        fluxTerm[j] = d * d > 1e-14f ? d * d : 0.0f;
        referenceTerm[j] = reference[j] * reference[j];
        energyTerm[j] = magnitude[j] * magnitude[j];
    }
    for (int i = std::max(n - 2, 0); i < m_numPeaks; ++i)
    {
        const int bin = peaks[i];
        float regionFlux = 0.0f, regionReference = 0.0f, regionEnergy = 1e-24f, regionWeighted = 0.0f;
        while (k < end && binPeak[k] <= bin)
        {
            regionFlux += fluxTerm[k];
            regionReference += referenceTerm[k];
            regionEnergy += energyTerm[k];
            regionWeighted += timeWeighted[k];
            ++k;
        }
        flux[i] = regionFlux / (1e-24f + regionReference);
        energy[i] = regionEnergy;
        centroid[bin] = -regionWeighted / regionEnergy;
        restWeighted -= regionWeighted;
        restEnergy += regionEnergy;
    }
    const float globalCentroid = restWeighted / (restEnergy + 1e-24f);

    const float c = std::min(1.0f, static_cast<float>(m_hopIn) / static_cast<float>(b / 8));
    const float lo = m_infiniStretch ? -0.5f : -0.2f;
    const float hi = m_infiniStretch ? 0.5f : 0.1f;
    const float globalLimit = m_infiniStretch ? -0.5f : (m_stretch >= 1.5f ? -0.25f : -0.225f);
    float before = 0.0f, onset = 0.0f, compress = 0.0f;
    bool onsetFrame = false;
    const bool onsetAllowed = firstFrame ? (m_hopIn < b / 4) : (m_frameCount > m_hopIn / (b / 4));
    for (int i = 0; i < m_numPeaks; ++i)
    {
        const int bin = peaks[i];
        const float f = flux[i];
        const float z = centroid[bin];
        const VezTransientState_t p = binState[bin];
        VezTransientState_t result = Stationary;
        if (f <= 0.75f)
            result = Stationary;
        else if (z <= lo * c || globalCentroid <= globalLimit)
        {
            result = firstFrame ? Onset : BeforeOnset;
            before += energy[i];
        }
        else if (z < hi * c || p == BeforeOnset)
        {
            if (((f > 5.0f && p != Onset) || (f <= 5.0f && p == BeforeOnset)) && onsetAllowed)
            {
                result = Onset;
                onset += energy[i];
                onsetFrame = true;
            }
        }
        else if (p == Onset && stretchChanged())
        {
            result = BeforeOnset;
            before += energy[i];
        }
        else if (m_stretchPrev < 0.5f)
        {
            result = CompressedOnset;
            compress += energy[i];
        }
        else if (firstFrame)
            result = Onset;
        decision[bin] = result;
    }

    m_transientPos = 0;
    if (onsetFrame)
    {
        const float* frame = m_windowedFrame.GetDataPtr()[0];
        int index = loudestSample(frame, frame + m_fftSize - b, b);
        if (index > m_hopIn)
            index = index > b - m_hopIn ? index - b : 0;
        m_transientPos = index;
    }

    auto replace = [&](VezTransientState_t from, VezTransientState_t to) {
        for (int i = 0; i < m_numPeaks; ++i)
            if (decision[peaks[i]] == from)
                decision[peaks[i]] = to;
    };

    const int halfHop = m_hopIn / 2;
    if (m_transientCounterEnabled && m_transientTarget - halfHop <= m_transientCounter && m_transientCounter <= b / 2)
    {
        if (m_transientCounter > m_transientTarget + halfHop)
        {
            replace(Onset, BeforeOnset);
            if (m_stretch == 1.0f)
                m_bypass = true;
        }
        else
        {
            m_transientPos = m_transientTarget;
            replace(BeforeOnset, Onset);
            m_onsetPlaced = true;
        }
        return;
    }

    const float total = lowEnergy + restEnergy;
    if (m_onsetPlaced && m_transientCounter > -b / 2)
    {
        // The onset has its frame already; while it is still inside later frames their energy
        // centroid still looks like one to come, and holding or resetting again would cut a gap
        // into the sound just after it or play it twice.
        replace(Onset, Stationary);
        replace(BeforeOnset, Stationary);
        m_transientPos = 0;
        if (compress / total > 0.4f)
            replace(Stationary, CompressedOnset);
        return;
    }
    bool setBypass = false;
    if (onset / total > 0.2f)
    {
        replace(BeforeOnset, Onset);
        setBypass = m_stretch == 1.0f && m_transientCounter > -b / 2;
    }
    if (before / total > 0.2f && before > onset && globalCentroid < lo * c)
    {
        replace(Onset, BeforeOnset);
        return;
    }
    if (compress / total > 0.4f)
        replace(Stationary, CompressedOnset);
    if (setBypass)
        m_bypass = true;
}
