#include "Engine/PhaseVocoder/CPhaseVocoderV3.h"

#include "Engine/PhaseVocoder/PhaseVocoderCommon.h"
#include "Engine/Vector/VectorOperations.h"
#include "Platform/Avx2Clones.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

namespace
{
using namespace PhaseVocoderCommon;

// What decides, bin by bin, whether the auxiliary input replaces a bin of the main spectrum.
struct AuxBins
{
    const CPhaseVocoderV3::VezTransientState_t* binDecision; // its peak's decision
    const CPhaseVocoderV3::VezTransientState_t* binState;    // its own last decision
    const int* binSteady;                                    // its peak's energy sits early in the frame
    const CPhaseVocoderV3::VezTransientState_t* decision;    // this frame's decision at its index
    float* auxMask;
    float* mainMask;
    int half;
};

// Stationary bins (not an onset now or last frame, not a compressed onset, their peak's energy
// early in the frame) come from the auxiliary input. Stride 2 is the interleaved layout, 1 the
// separate one. Branch-free, so that the separate layout's loop runs on whole vectors. Overwrite:
// the bins still hold the last frame's marks in place of the defaults, and get the values that
// marking the defaults would give.
template <int Stride, bool Overwrite>
void markAuxBins(const AuxBins& bins, int from, int to)
{
    using State = CPhaseVocoderV3::VezTransientState_t;
    float* __restrict aux = bins.auxMask;
    float* __restrict main = bins.mainMask;
    const int imOffset = Stride == 2 ? 1 : bins.half;
    for (int k = from; k < to; ++k)
    {
        const State peakDecision = bins.binDecision[k];
        const State lastState = bins.binState[k];
        const State ownDecision = bins.decision[k];
        const int steady = bins.binSteady[k];
        const bool toAux = (peakDecision != State::BeforeOnset) & (peakDecision != State::Onset)
                           & (lastState != State::Onset) & (steady != 0) & (ownDecision != State::CompressedOnset);
        const int reK = Stride * k;
        const int imK = reK + imOffset;
        // The masks hold only 0 and 1, so a maximum sets and a product clears.
        const float set = toAux ? 1.0f : 0.0f;
        const float keep = 1.0f - set;
        if constexpr (Overwrite)
        {
            aux[reK] = set;
            aux[imK] = set;
            main[reK] = keep;
            main[imK] = keep;
            continue;
        }
        aux[reK] = std::max(aux[reK], set);
        aux[imK] = std::max(aux[imK], set);
        main[reK] *= keep;
        main[imK] *= keep;
    }
}

// How many bins of [from, to) markAuxBins would leave on the main path (main mask not zero),
// without marking them.
template <int Stride, bool Overwrite>
int countMainBins(const AuxBins& bins, int from, int to)
{
    using State = CPhaseVocoderV3::VezTransientState_t;
    const float* __restrict main = bins.mainMask;
    int count = 0;
    for (int k = from; k < to; ++k)
    {
        const State peakDecision = bins.binDecision[k];
        const bool toAux = (peakDecision != State::BeforeOnset) & (peakDecision != State::Onset)
                           & (bins.binState[k] != State::Onset) & (bins.binSteady[k] != 0)
                           & (bins.decision[k] != State::CompressedOnset);
        bool kept = !toAux;
        if constexpr (!Overwrite)
            kept &= main[Stride * k] != 0.0f;
        count += kept ? 1 : 0;
    }
    return count;
}

// Bins whose last transient state keeps them among the candidates and peaks.
struct TransientBins
{
    const CPhaseVocoderV3::VezTransientState_t* state;
    bool isOnset(int bin) const { return state[bin] == CPhaseVocoderV3::Onset; }
    bool isCompressedOnset(int bin) const { return state[bin] == CPhaseVocoderV3::CompressedOnset; }
    const void* states() const { return state; }
    int onsetState() const { return CPhaseVocoderV3::Onset; }
    int compressedOnsetState() const { return CPhaseVocoderV3::CompressedOnset; }
};
} // namespace

int CPhaseVocoderV3::initialize(int blockSize, int hopIn, int hopOut, float stretch, int numChannels)
{
    // The other channels follow channel 0's peaks and rotations: only its phases carry on.
    initializeFrame(blockSize, hopIn, hopOut, stretch, numChannels, {3, k_historyRows, false});
    m_halfBlock = blockSize / 2;
    m_auxCrossoverBin = m_half;
    m_allowAux = m_doAux = false;
    m_transientCounter = m_transientTarget = m_transientPos = 0;

    const int b = blockSize;
    const int n = m_fftSize;
    const int h1 = m_half + 1;
    m_windowStart.initialize(3, numChannels, true);
    m_nextPhase.initialize(1, h1, true);
    m_heldMagnitude.initialize(numChannels, h1, true);
    m_auxInput.initialize(numChannels, b, true);
    m_auxSpectrum.initialize(numChannels, n, true);
    m_auxOutput.initialize(numChannels, 2 * b, true);
    m_outZeroFrom = 0;
    m_decision.initialize(1, m_half, true);
    m_binState.initialize(1, m_half, true);
    m_binDecision.initialize(1, m_half, true);
    m_binTurn.initialize(3, m_half, true);
    m_peakTurn.initialize(1, 3 * (m_half + 1), true);
    m_heldBins.initialize(2, m_half, true);
    m_binsGathered = -1;
    m_stateOnsets.initialize(1, m_half, true);
    m_numStateOnsets = 0;
    m_timeWeighted.initialize(1, m_half, true);
    m_peakEnergy.initialize(1, m_half, true);
    m_peakCentroid.initialize(1, m_half, true);
    m_overlapAddGain.initialize(b);
    m_auxWindow.initialize(1, n, true);
    m_auxMask.initialize(1, n, true);
    m_mainMask.initialize(1, n, true);
    m_maskFrom = 0;
    m_maskTo = m_half;
    m_masksStale = m_marksOverwrite = false;
    m_fillHeld = false;
    m_windowedFrame.initialize(numChannels, n, true);

    buildAuxWindow(hopOut);
    return 0;
}

void CPhaseVocoderV3::reset()
{
    resetFrame();
    m_halfBlock = m_blockSize / 2;
    m_auxCrossoverBin = m_half;
    m_transientCounter = m_transientTarget = 0;
    m_onsetPlaced = false;
    m_transientPos = 0;
    m_transientCounterEnabled = true;
    m_allowAux = m_doAux = false;
    m_bypass = true;
    for (CTBuffer<float>* buffer : {&m_auxInput, &m_auxOutput, &m_heldMagnitude, &m_auxWindow})
        buffer->Clear();
    m_windowStart.Clear();
    m_auxFrom = m_auxTo = 0;
    m_auxWritten = 0;
    m_decision.Clear();
    m_binState.Clear();
    m_numStateOnsets = 0;
    m_overlapAddGain.reset();
}

void CPhaseVocoderV3::setInfiniStretch(bool on)
{
    m_infiniStretch = on;
    if (on)
        m_bypass = false;
}

VEROD_AVX2_CLONES void CPhaseVocoderV3::setStretchFactor(int blockSize, int hopIn, int hopOut, float stretch)
{
    if (hopIn != m_hopIn || hopOut != m_hopOut)
    {
        const int b = blockSize;
        if (hopIn != m_hopIn)
            fillExpectedAdvance(m_expectedAdvance.GetDataPtr()[0], m_fftSize, hopIn);

        // Analysis window: a power of a Hamming window, steeper for small hops so that the
        // overlapped frames keep their time resolution.
        const float* cosTable = m_tables->cosTable.data();
        float* analysis = m_analysisWindow.GetDataPtr()[0];
        int power = 1;
        bool rebuild = true;
        if (hopIn <= b / 8)
        {
            const bool low = stretch < 1.5f;
            power = low ? 4 : 3;
            const bool sameClass = low ? (m_stretchPrev > 0.0f && m_stretchPrev < 1.5f) : (m_stretchPrev >= 1.5f);
            if (hopIn < b / 4 && sameClass)
                rebuild = false;
        }
        if (rebuild)
            fillHammingPower(analysis, cosTable, b, power);

        float* synthesis = m_synthesisWindow.GetDataPtr()[0];
        if (stretch < 0.75f)
        {
            // Compression: a steep rise and a slower fall keep onsets from smearing backwards.
            if (!(m_stretchPrev > 0.0f && m_stretchPrev < 1.0f) && b >= 2)
                for (int i = 0; i < b / 2; ++i)
                {
                    const float e = 0.5f - 0.5f * cosTable[i];
                    float power10 = e;
                    bool tiny = false;
                    for (int p = 2; p <= 10; ++p)
                    {
                        power10 *= e;
                        if (power10 < 1e-20f)
                            tiny = true;
                    }
                    synthesis[i] = tiny ? 0.0f : power10;
                    synthesis[b - 1 - i] = e * e * e;
                }
        }
        else if (m_stretchPrev < 0.75f)
            std::memcpy(synthesis, analysis, sizeof(float) * static_cast<std::size_t>(b));

        m_overlapAddGain.setWindows(analysis, synthesis, b, hopOut);

        if (m_allowAux && hopOut < m_fftSize / 2 && hopOut > 0)
        {
            float* window = m_auxWindow.GetDataPtr()[0];
            const int centre = m_fftSize / 2;
            for (int j = 0; j < centre; ++j)
                window[centre + j] = j < hopOut ? std::sin(static_cast<float>(hopOut + j) * k_pi
                                                           / static_cast<float>(2 * hopOut - 1))
                                                : 0.0f;
            findAuxWindowSupport();
        }

        m_hopIn = hopIn;
        m_hopOut = hopOut;
        m_blockSize = b;
        m_halfBlock = b / 2;
        m_stretch = stretch;
        m_transientTarget = computeTransientTarget();
        if (m_frameCount == 0)
            m_stretchPrev = stretch;
    }
    if (stretch != 1.0f)
        m_bypass = false;
}

// The input row holds twice a frame: each hop is appended behind the frame, which moves on by a
// hop, and only when the row is full does the frame move back to its start.
float* CPhaseVocoderV3::inputFrame(int channel)
{
    return m_input.GetDataPtr()[channel] + m_windowStart.GetDataPtr()[0][channel];
}

void CPhaseVocoderV3::pushInput(int channel, const float* in)
{
    const int b = m_blockSize;
    const int hop = m_hopIn;
    float* row = m_input.GetDataPtr()[channel];
    int& start = m_windowStart.GetDataPtr()[0][channel];
    if (start + hop > b)
    {
        std::memmove(row, row + start + hop, sizeof(float) * static_cast<std::size_t>(b - hop));
        start = 0;
    }
    else
        start += hop;
    std::memcpy(row + start + b - hop, in, sizeof(float) * static_cast<std::size_t>(hop));
}

// The output row likewise: frames are added to the B values from the start on, and everything
// behind them is kept zero, so moving on by a hop needs no clearing until the row is full.
void CPhaseVocoderV3::advanceOutput(int channel)
{
    slideRow(m_output.GetDataPtr()[channel], m_windowStart.GetDataPtr()[1][channel], m_blockSize, m_hopOut);
}

bool CPhaseVocoderV3::stretchChanged() const
{
    // The core alternates the output hop by one sample to meet a fractional stretch on average;
    // only a larger step is a change of stretch.
    return std::fabs(m_stretch - m_stretchPrev) * static_cast<float>(m_hopIn) > 1.5f;
}

// The phase of bin k as the table's phase operation gives it over a whole spectrum: the same
// operation, run on a spectrum of that one bin.
float CPhaseVocoderV3::binPhase(const float* spectrum, int k) const
{
    float bin[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    bin[m_interleaved ? 2 : 1] = spectrum[re(k)];
    bin[3] = spectrum[im(k)];
    float phase[2];
    vezfCompPhase(phase, bin, 2);
    return phase[1];
}

// The turned phases of the held bins of a channel after the first, in the order of the held-bin
// list: their values are gathered into a spectrum of their own and the table's phase operation
// runs once over it, which gives each bin what binPhase gives it (the operation works bin by
// bin), unless a value is infinite: the operation then turns to its exact fallback for the whole
// spectrum, so such frames take the bins one by one.
void CPhaseVocoderV3::heldBinPhases(const float* spectrum, const float* binRotation, float* phases)
{
    const int count = m_numHeldBins;
    if (count <= 0)
        return;
    const int* heldBins = m_heldBins.GetDataPtr()[0];
    // Fewer than half the bins are held, so the gathered spectrum fits a scratch row of the
    // transform's size; the caller holds the phases in the next row.
    float* gathered = m_scratch.GetDataPtr()[0];
    // Slot 0 of the gathered spectrum is its DC and Nyquist place; the bins follow from slot 1.
    const int size = count + 1;
    const int reStride = m_interleaved ? 2 : 1;
    const int imOffset = m_interleaved ? 1 : size;
    bool infinite = false;
    for (int i = 0; i < count; ++i)
    {
        const int k = heldBins[i];
        const float real = spectrum[re(k)];
        const float imaginary = spectrum[im(k)];
        infinite |= std::isinf(real) || std::isinf(imaginary);
        gathered[reStride * (i + 1)] = real;
        gathered[reStride * (i + 1) + imOffset] = imaginary;
    }
    if (infinite)
    {
        for (int i = 0; i < count; ++i)
            phases[i] = binPhase(spectrum, heldBins[i]) + binRotation[heldBins[i]];
        return;
    }
    float* turned = phases;
    // The operation writes slot 0 as well: the phases are written one place ahead and moved back.
    vezfCompPhase(turned, gathered, size);
    for (int i = 0; i < count; ++i)
        phases[i] = turned[i + 1] + binRotation[heldBins[i]];
}

int CPhaseVocoderV3::process(float** in, float** aux, float** out, int step)
{
    if (step < 0)
    {
        if (const int channel = primedChannel(step, in); channel >= 0)
            pushInput(channel, in[channel]);
        return m_hopOut;
    }
    const int channel = step / 5;
    const int subStep = step % 5;
    if (channel >= m_numChannels)
        return m_hopOut;
    // The auxiliary input row holds half a block: an output hop longer than that has no room in it,
    // so such a hop plays the main path alone.
    const bool withAux = m_doAux && aux != nullptr && m_hopOut <= m_halfBlock;
    switch (subStep)
    {
    case 0:
    {
        pushInput(channel, in[channel]);
        if (channel == 0)
        {
            if (m_transientCounter > -m_halfBlock)
                m_transientCounter -= m_hopIn;
            m_analysedThisFrame = false;
            announceOnsetInNewestHop();
        }
        analyse(channel);
        break;
    }
    case 1:
        magnitudeAndPhase(channel);
        if (withAux)
            auxAnalysis(channel, aux[channel]);
        break;
    case 2:
        peakStep(channel, TransientBins{m_binState.GetDataPtr()[0]});
        break;
    case 3:
        synthesisSpectrum(channel, withAux && m_allowAux);
        if (withAux)
        {
            mulAuxMask(m_auxSpectrum.GetDataPtr()[channel]);
            mulMainMask(m_outSpectrum.GetDataPtr()[0]);
        }
        break;
    case 4:
        synthesise(channel, out, withAux);
        break;
    default:
        break;
    }
    m_lastSubStep = subStep;
    m_subStep = subStep;
    return m_hopOut;
}

VEROD_AVX2_CLONES void CPhaseVocoderV3::analyse(int channel)
{
    const int b = m_blockSize;
    const int n = m_fftSize;
    const int halfB = b / 2;
    float* rotated = m_windowedFrame.GetDataPtr()[channel];
    float* spectrum = m_spectrum.GetDataPtr()[channel];
    analyseFrame(*m_fft, inputFrame(channel), m_analysisWindow.GetDataPtr()[0], rotated, spectrum, b, n);

    if (channel != 0)
        return;
    // The time-weighted transform of the same frame gives each bin's energy centre in time.
    float* ramped = m_scratch.GetDataPtr()[0];
    const float* ramp = m_tables->timeRamp.data();
    // The ramp is read half a block ahead, wrapping at n: two plain loops instead of a division
    // per sample.
    const int split = n - halfB;
    for (int i = 0; i < split; ++i)
        ramped[i] = rotated[i] * ramp[i + halfB];
    for (int i = split; i < n; ++i)
        ramped[i] = rotated[i] * ramp[i - split];
    float* weighted = m_scratch.GetDataPtr()[1];
    m_fft->vezfFFTScaled(weighted, ramped, 1.0f / static_cast<float>(n));
    float* timeWeighted = m_timeWeighted.GetDataPtr()[0];
    for (int k = 1; k < m_half; ++k)
        timeWeighted[k] = weighted[re(k)] * spectrum[re(k)]
                          + weighted[im(k)] * spectrum[im(k)];
}

void CPhaseVocoderV3::magnitudeAndPhase(int channel)
{
    MagnitudeAndPhase frame = magnitudeFrame(channel);
    frame.copyPhase = false;
    if (channel != 0)
    {
        // The other channels follow channel 0's peaks: only the bins of onsets and held peaks
        // need their own phase, which the synthesis takes bin by bin.
        PhaseVocoderCommon::magnitudeAndPhase(frame);
        return;
    }
    // The last frame's magnitudes join the history as its newest row by trading rows, not by a
    // copy, and this frame's are computed into the row that drops out: the history runs one
    // frame behind the magnitudes, so row r holds the frame r + 1 frames back.
    float** history = m_magnitudeHistory.GetDataPtr();
    float* oldest = history[k_historyRows - 1];
    for (int row = k_historyRows - 1; row > 0; --row)
        history[row] = history[row - 1];
    history[0] = m_magnitude.GetDataPtr()[0];
    m_magnitude.GetDataPtr()[0] = oldest;
    frame.magnitude = oldest;
    frame.phase = m_nextPhase.GetDataPtr()[0];
    frame.analysisPhase = m_analysisPhase.GetDataPtr()[0];
    frame.advance = m_phaseAdvance.GetDataPtr()[0];
    frame.expected = m_expectedAdvance.GetDataPtr()[0];
    frame.deviation = m_scratch.GetDataPtr()[0];
    PhaseVocoderCommon::magnitudeAndPhase(frame);
    // This frame's phases become the analysis phases by trading rows, not by a copy.
    std::swap(m_analysisPhase.GetDataPtr()[0], m_nextPhase.GetDataPtr()[0]);
}

VEROD_AVX2_CLONES void CPhaseVocoderV3::synthesisSpectrum(int channel, bool withAux)
{
    const int half = m_half;
    const int b = m_blockSize;
    const int* binPeak = m_binPeak.GetDataPtr()[0];
    VezTransientState_t* decision = m_decision.GetDataPtr()[0];
    VezTransientState_t* binState = m_binState.GetDataPtr()[0];
    float* rotation = m_peakRotation.GetDataPtr()[0];
    float* rotationCos = m_peakCos.GetDataPtr()[0];
    float* rotationSin = m_peakSin.GetDataPtr()[0];
    const bool analysed = m_analysedThisFrame;

    if (channel == 0 && m_masksStale)
    {
        // The marking below sets every mask value of its bins, so the reset leaves them out.
        const int markFrom = std::max(m_auxCrossoverBin, 1);
        m_marksOverwrite = withAux && m_numPeaks > 0 && m_cutOffBin > markFrom;
        if (m_marksOverwrite)
            resetMasks(markFrom, m_cutOffBin);
        else
            resetMasks(0, 0);
        m_masksStale = false;
    }

    if (channel == 0)
    {
        if (analysed)
            classifyTransients();
        else
            m_classifiedThisFrame = false;
        PeakPhases frame = peakPhases();
        frame.scratch = m_peakTurn.GetDataPtr()[0];
        lockPeakPhases(frame, decision);
    }

    // Read after this frame's classification, which places the transient.
    const int tp = m_frameCount <= 1 ? 0 : m_transientPos;
    // Channel 0's phases, the only ones kept: the other channels read them and never write them.
    const float* analysisPhase = m_analysisPhase.GetDataPtr()[0];
    float* synthesisPhase = m_synthesisPhase.GetDataPtr()[0];
    const float* magnitude = m_magnitude.GetDataPtr()[channel];
    float* held = m_heldMagnitude.GetDataPtr()[channel];
    const float* spectrum = m_spectrum.GetDataPtr()[channel];
    float* outSpectrum = m_outSpectrum.GetDataPtr()[0];
    const float* centroid = m_peakCentroid.GetDataPtr()[0];
    float* auxMask = m_auxMask.GetDataPtr()[0];
    float* mainMask = m_mainMask.GetDataPtr()[0];
    const bool maskChannel = withAux && channel == 0;

    if (m_numPeaks <= 0)
    {
        if (channel == 0)
            std::memcpy(synthesisPhase, analysisPhase, sizeof(float) * static_cast<std::size_t>(half + 1));
        silenceOutputBins(0);
        return;
    }
    // Bins from the cut-off up keep their analysis phase and stay silent; the loops below write
    // every bin under it.
    const int firstSilent = std::max(m_cutOffBin, 1);
    if (channel == 0)
    {
        synthesisPhase[0] = analysisPhase[0];
        std::memcpy(synthesisPhase + firstSilent, analysisPhase + firstSilent,
                    sizeof(float) * static_cast<std::size_t>(half + 1 - firstSilent));
    }
    silenceOutputBins(firstSilent);

    const float onsetGain = m_overlapAddGain.onsetGain(tp);
    // While toggling the onset's place is stretched by the whole period; moving it further than
    // half an output hop inside one frame would wrap the frame's tail round to its start.
    const float toggleShift = std::clamp(static_cast<float>(tp) * m_stretchPrev * static_cast<float>(1 - m_framesPerInputHop),
                                         -0.5f * static_cast<float>(m_hopOut), 0.5f * static_cast<float>(m_hopOut));
    const float shift = static_cast<float>(tp) * (1.0f - m_stretchPrev) + toggleShift;
    // The members the loop needs, held in locals: the stores into the spectra would otherwise make
    // the compiler read them again for every bin.
    const int cutOff = m_cutOffBin;
    const int crossover = m_auxCrossoverBin;
    const int reStride = m_interleaved ? 2 : 1;
    const int imOffset = m_interleaved ? 1 : half;

    // Every bin turns with its peak: the peak's rotation, its cosine and sine and its decision are
    // gathered per bin once a frame (the peaks are channel 0's), so that each channel's bins run
    // through plain loops over whole arrays. The bins of onsets and held peaks are listed and
    // redone one by one afterwards.
    float* __restrict binRotation = m_binTurn.GetDataPtr()[0];
    float* __restrict binCos = m_binTurn.GetDataPtr()[1];
    float* __restrict binSin = m_binTurn.GetDataPtr()[2];
    VezTransientState_t* __restrict binDecision = m_binDecision.GetDataPtr()[0];
    int* __restrict heldBins = m_heldBins.GetDataPtr()[0];
    int* __restrict binSteady = m_heldBins.GetDataPtr()[1];
    if (channel == 0 || cutOff != m_binsGathered)
    {
        // Only the auxiliary marking, on channel 0, asks whether a bin's peak is steady.
        auto gather = [&](auto withSteady) {
            for (int k = 1; k < cutOff; ++k)
            {
                const int peak = binPeak[k];
                binRotation[k] = rotation[peak];
                binCos[k] = rotationCos[peak];
                binSin[k] = rotationSin[peak];
                binDecision[k] = decision[peak];
                if constexpr (decltype(withSteady)::value)
                    binSteady[k] = centroid[peak] < 0.3f;
            }
        };
        if (maskChannel)
            gather(std::true_type{});
        else
            gather(std::false_type{});
        m_numHeldBins = listBinsInStates(binDecision, BeforeOnset, Onset, 1, cutOff, heldBins);
        m_binsGathered = cutOff;
    }
    // Only channel 0's phases carry on to the next frame; the others are needed only below.
    if (channel == 0)
    {
        const float* __restrict from = analysisPhase;
        float* __restrict to = synthesisPhase;
        for (int k = 1; k < cutOff; ++k)
            to[k] = from[k] + binRotation[k];
    }
    {
        const float* __restrict in = spectrum;
        float* __restrict out = outSpectrum;
        if (m_interleaved)
            for (int k = 1; k < cutOff; ++k)
            {
                const float real = in[2 * k];
                const float imaginary = in[2 * k + 1];
                out[2 * k] = real * binCos[k] - imaginary * binSin[k];
                out[2 * k + 1] = real * binSin[k] + imaginary * binCos[k];
            }
        else
            for (int k = 1; k < cutOff; ++k)
            {
                const float real = in[k];
                const float imaginary = in[half + k];
                out[k] = real * binCos[k] - imaginary * binSin[k];
                out[half + k] = real * binSin[k] + imaginary * binCos[k];
            }
    }
    // A turning bin takes its current magnitude as the one to hold, unless it was an onset. The
    // kept bins are listed (held peaks now, onsets last frame): every bin takes the new magnitude
    // in one copy, and the listed ones get their held values back.
    {
        float* saved = m_scratch.GetDataPtr()[2];
        const int* stateOnsets = m_stateOnsets.GetDataPtr()[0];
        int numSaved = 0;
        for (int i = 0; i < m_numHeldBins; ++i)
            saved[numSaved++] = held[heldBins[i]];
        for (int i = 0; i < m_numStateOnsets; ++i)
            saved[numSaved++] = held[stateOnsets[i]];
        if (cutOff > 1)
            std::memcpy(held + 1, magnitude + 1, sizeof(float) * static_cast<std::size_t>(cutOff - 1));
        numSaved = 0;
        for (int i = 0; i < m_numHeldBins; ++i)
            held[heldBins[i]] = saved[numSaved++];
        for (int i = 0; i < m_numStateOnsets; ++i)
            held[stateOnsets[i]] = saved[numSaved++];
    }
    if (maskChannel)
    {
        // Both marking passes below stay within [crossover, cut-off).
        if (crossover < cutOff)
        {
            m_maskFrom = std::min(m_maskFrom, std::max(crossover, 0));
            m_maskTo = std::max(m_maskTo, cutOff);
        }
        AuxBins bins{binDecision, binState, binSteady, decision, auxMask, mainMask, half};
        const int from = std::max(crossover, 1);
        // When fewer than a quarter of the bins from the crossover up would stay on the main path,
        // they all go to the auxiliary path: the bins are counted first, and marked only when
        // they keep their own marks.
        int toMain = 0;
        for (int k = crossover; k < std::min(from, cutOff); ++k)
            toMain += mainMask[re(k)] != 0.0f ? 1 : 0;
        if (m_interleaved)
            toMain += m_marksOverwrite ? countMainBins<2, true>(bins, from, cutOff) : countMainBins<2, false>(bins, from, cutOff);
        else
            toMain += m_marksOverwrite ? countMainBins<1, true>(bins, from, cutOff) : countMainBins<1, false>(bins, from, cutOff);
        const int span = cutOff - crossover;
        if (span > 0 && toMain * 4 < span)
        {
            // Frame after frame the same bins go to the auxiliary path, and the reset left the
            // last frame's fill of them alone: the masks already hold it.
            const bool alreadyFilled = m_fillHeld && m_filledFrom == crossover && m_filledTo == cutOff;
            if (!alreadyFilled && m_interleaved)
            {
                std::fill(auxMask + re(crossover), auxMask + re(cutOff), 1.0f);
                std::fill(mainMask + re(crossover), mainMask + re(cutOff), 0.0f);
            }
            else if (!alreadyFilled)
                for (const int offset : {0, half})
                {
                    std::fill(auxMask + offset + crossover, auxMask + offset + cutOff, 1.0f);
                    std::fill(mainMask + offset + crossover, mainMask + offset + cutOff, 0.0f);
                }
            m_fillHeld = true;
            m_filledFrom = crossover;
            m_filledTo = cutOff;
        }
        else
        {
            if (m_interleaved)
                m_marksOverwrite ? markAuxBins<2, true>(bins, from, cutOff) : markAuxBins<2, false>(bins, from, cutOff);
            else
                m_marksOverwrite ? markAuxBins<1, true>(bins, from, cutOff) : markAuxBins<1, false>(bins, from, cutOff);
            m_fillHeld = false;
        }
        m_marksOverwrite = false;
    }

    float* heldPhase = m_scratch.GetDataPtr()[1];
    if (channel != 0)
        heldBinPhases(spectrum, binRotation, heldPhase);
    for (int i = 0; i < m_numHeldBins; ++i)
    {
        const int k = heldBins[i];
        const int reK = k * reStride;
        const int imK = reK + imOffset;
        float phase = channel == 0 ? synthesisPhase[k] : heldPhase[i];
        if (binDecision[k] == BeforeOnset)
        {
            outSpectrum[reK] = held[k] * std::cos(phase);
            outSpectrum[imK] = held[k] * std::sin(phase);
            continue;
        }
        if (shift != 0.0f)
        {
            // Move the onset to its stretched time: a linear phase across the bins.
            phase += k_twoPi * shift * static_cast<float>(k) / static_cast<float>(b);
            if (channel == 0)
                synthesisPhase[k] = phase;
            outSpectrum[reK] = magnitude[k] * std::cos(phase);
            outSpectrum[imK] = magnitude[k] * std::sin(phase);
        }
        outSpectrum[reK] *= onsetGain;
        outSpectrum[imK] *= onsetGain;
    }
    outSpectrum[re(0)] = spectrum[re(0)];
    outSpectrum[im(0)] = spectrum[im(0)];

    if (channel == m_numChannels - 1)
    {
        if (m_cutOffBin > 1)
        {
            std::memcpy(binState + 1, binDecision + 1,
                        sizeof(VezTransientState_t) * static_cast<std::size_t>(m_cutOffBin - 1));
            noteStateOnsets(binDecision);
        }
        m_stretchPrev = m_stretch;
    }
}

// The states below the cut-off were just taken from the bins' decisions, whose onsets are among
// the held bins; the onsets listed from the cut-off up keep their states. States change nowhere
// else but in a reset, which clears them, so the list always holds every onset state.
void CPhaseVocoderV3::noteStateOnsets(const VezTransientState_t* binDecision)
{
    int* stateOnsets = m_stateOnsets.GetDataPtr()[0];
    const int cutOff = m_cutOffBin;
    int count = 0;
    for (int i = 0; i < m_numStateOnsets; ++i)
    {
        stateOnsets[count] = stateOnsets[i];
        count += stateOnsets[i] >= cutOff;
    }
    const int* heldBins = m_heldBins.GetDataPtr()[0];
    for (int i = 0; i < m_numHeldBins; ++i)
    {
        stateOnsets[count] = heldBins[i];
        count += binDecision[heldBins[i]] == Onset;
    }
    m_numStateOnsets = count;
}

// Clears the synthesis spectrum's bins from `from` up (0: DC and Nyquist too). Nothing but this
// writes there: every bin below the cut-off is written each frame, and the masks only multiply
// the silent bins by 0 or 1. So the bins from m_outZeroFrom up are still zero from an earlier
// frame, and only those between `from` and it need clearing.
void CPhaseVocoderV3::silenceOutputBins(int from)
{
    const int to = m_outZeroFrom;
    m_outZeroFrom = from;
    if (to <= from)
        return;
    float* outSpectrum = m_outSpectrum.GetDataPtr()[0];
    if (m_interleaved)
        vezfSetZero(outSpectrum + 2 * from, 2 * (to - from));
    else
        for (const int offset : {0, m_half})
            vezfSetZero(outSpectrum + offset + from, to - from);
}

VEROD_AVX2_CLONES void CPhaseVocoderV3::synthesise(int channel, float** out, bool withAux)
{
    const int b = m_blockSize;
    const int n = m_fftSize;
    const int halfB = b / 2;
    // In bypass the inverse of the analysis spectrum is the windowed frame itself (the 1/N of the
    // analysis cancels the inverse's N), so the transform is skipped.
    const float* time = m_windowedFrame.GetDataPtr()[channel];
    if (!m_bypass)
    {
        float* synthesised = m_scratch.GetDataPtr()[0];
        m_fft->vezfIFFT(synthesised, m_outSpectrum.GetDataPtr()[0]);
        time = synthesised;
    }

    float* output = m_output.GetDataPtr()[channel] + m_windowStart.GetDataPtr()[1][channel];
    overlapAdd(output, time, m_synthesisWindow.GetDataPtr()[0], b, n);

    if (channel == 0)
        m_overlapAddGain.addFrame(m_hopOut);
    vezfRealMul_I(output, m_overlapAddGain.gain(), m_hopOut);

    if (withAux)
    {
        // The auxiliary window is zero outside [m_auxFrom, m_auxTo), so only that stretch of the
        // frame is windowed and added. The accumulator holds values only below the centre, and the
        // auxiliary input only its newest hop above it, so only those are moved on and cleared.
        float* auxTime = m_scratch.GetDataPtr()[1];
        m_fft->vezfIFFT(auxTime, m_auxSpectrum.GetDataPtr()[channel]);
        const int from = m_auxFrom;
        const int to = std::min(m_auxTo, b);
        float* auxOutput = auxOutputFrame(channel);
        if (to > from)
        {
            vezfRealMul_I(auxTime + from, m_auxWindow.GetDataPtr()[0] + from, to - from);
            vezfRealAdd_I(auxOutput + from, auxTime + from, to - from);
        }
        if (!m_bypass)
            vezfRealAdd_I(output, auxOutput, m_hopOut);
        advanceAuxOutput(channel, to);
        float* auxInput = m_auxInput.GetDataPtr()[channel];
        std::memmove(auxInput + halfB - m_hopOut, auxInput + halfB,
                     sizeof(float) * static_cast<std::size_t>(m_hopOut));
        vezfSetZero(auxInput + halfB, std::min(std::max(m_auxWritten, m_hopOut), halfB));
        m_auxWritten = 0;
    }

    if (out != nullptr)
        std::memcpy(out[channel], output, sizeof(float) * static_cast<std::size_t>(m_hopOut));
    advanceOutput(channel);

    if (channel == m_numChannels - 1 && m_overlapAddGain.countdown() == halfB && m_hopOut > 0 && m_hopOut < n / 2)
    {
        float* auxWindow = m_auxWindow.GetDataPtr()[0];
        const int centre = n / 2;
        vezfSetZero(auxWindow, centre);
        for (int j = 0; j < m_hopOut; ++j)
            auxWindow[centre - m_hopOut + j] = auxWindow[centre + m_hopOut - 1 - j];
        findAuxWindowSupport();
    }
}
