/*
 * Stretches audio one hop at a time, with the work of each frame split into five sub-steps per
 * channel. process takes in a hop, analyses it, finds channel 0's peaks, turns each bin by its
 * peak's rotation and overlap-adds the result. Channel 0 must go first, because the other channels
 * reuse its peaks and its stored phases. The output spectrum and the scratch rows are shared, so a
 * channel's sub-steps have to run in order and finish before the next channel begins.
 * setStretchFactor supplies the hops, windows and compensation that all of this relies on.
 */
#include "Engine/PhaseVocoder/CPhaseVocoderV3mobile.h"

#include "Engine/PhaseVocoder/PhaseVocoderCommon.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
using namespace PhaseVocoderCommon;

// The count is in floats and must not be negative, and the two ranges must not overlap, as memcpy
// requires.
void copyFloats(float* to, const float* from, int count)
{
    std::memcpy(to, from, sizeof(float) * static_cast<std::size_t>(count));
}
} // namespace

int CPhaseVocoderV3mobile::initialize(int blockSize, int hopIn, int hopOut, float stretch, int numChannels)
{
    // Two scratch rows are enough here: row 0 serves the transforms and the phase deviation, row 1
    // the phases of sub-step 1.
    initializeFrame(blockSize, hopIn, hopOut, stretch, numChannels, {2, k_historyRows, true});
    m_decision.initialize(1, m_half, true);
    m_compensation.initialize(1, blockSize, true);
    m_peakPhase.initialize(1, m_half, true);
    // Row 0 keeps channel 0's analysis phases and row 1 its synthesis phases, for the other
    // channels of the same frame.
    m_channel0Phases.initialize(2, m_half + 1, true);
    return 0;
}

void CPhaseVocoderV3mobile::reset()
{
    // The compensation table is not cleared: with the frame count at 0, setStretchFactor does not
    // apply the old one to the accumulators.
    resetFrame();
    for (CTBuffer<float>* buffer : {&m_spectrum, &m_outSpectrum, &m_phaseAdvance, &m_peakPhase, &m_peakRotation,
                                    &m_peakCos, &m_peakSin, &m_peakFlux, &m_channel0Phases, &m_scratch})
        buffer->Clear();
    m_decision.Clear();
    m_target.Clear();
}

void CPhaseVocoderV3mobile::setStretchFactor(int blockSize, int hopIn, int hopOut, float stretch)
{
    // The hops alone decide: a new stretch or block size that comes with the same two hops is not
    // taken over.
    if (hopIn == m_hopIn && hopOut == m_hopOut)
        return;
    const int b = blockSize;
    if (hopIn != m_hopIn)
        fillExpectedAdvance(m_expectedAdvance.GetDataPtr()[0], m_fftSize, hopIn);

    // A squared Hamming window, cubed for larger stretches where frames overlap less.
    const bool low = stretch < 1.5f;
    // After a reset m_stretchPrev is 0, which fits neither class, so the window is always filled
    // then.
    const bool sameClass = low ? (m_stretchPrev > 0.0f && m_stretchPrev < 1.5f) : (m_stretchPrev >= 1.5f);
    float* analysis = m_analysisWindow.GetDataPtr()[0];
    if (!sameClass)
        fillHammingPower(analysis, m_tables->cosTable.data(), b, low ? 2 : 3);
    copyFloats(m_synthesisWindow.GetDataPtr()[0], analysis, b);

    // What is already overlapped in the accumulators was normalised for the old hop: take the old
    // compensation out and put the new one in.
    const bool running = m_frameCount > 0;
    // The pointer stays the same while buildCompensation rewrites the values behind it, so the
    // multiplication uses the old table and the division the new one. In the next hop to leave, a
    // sample x with old factor 0.5 and new factor 0.8 becomes 0.5x, then 0.625x, and synthesise's
    // multiplication by 0.8 brings it back to 0.5x.
    float* compensation = m_compensation.GetDataPtr()[0];
    if (running)
        for (int c = 0; c < m_numChannels; ++c)
            vezfRealMul_I(m_output.GetDataPtr()[c], compensation, b);
    m_blockSize = b;
    m_hopIn = hopIn;
    m_hopOut = hopOut;
    buildCompensation();
    if (running)
        for (int c = 0; c < m_numChannels; ++c)
            vezfRealDiv_I(m_output.GetDataPtr()[c], compensation, b);

    m_stretch = stretch;
    // Once frames are running, m_stretchPrev keeps the previous frame's stretch until
    // synthesisSpectrum has used it.
    if (m_frameCount == 0)
        m_stretchPrev = stretch;
}

// Overlap-add normalisation for the synthesis hop: the inverse of the summed window products of
// every frame that overlaps a sample.
void CPhaseVocoderV3mobile::buildCompensation()
{
    const int b = m_blockSize;
    const int hop = m_hopOut;
    const float* analysis = m_analysisWindow.GetDataPtr()[0];
    const float* synthesis = m_synthesisWindow.GetDataPtr()[0];
    float* compensation = m_compensation.GetDataPtr()[0];
    // Without a positive hop the division below has no meaning, so the table stays as it was.
    if (hop <= 0)
        return;
    auto product = [&](int i) { return static_cast<double>(analysis[i]) * static_cast<double>(synthesis[i]); };
    const int overlaps = static_cast<int>(static_cast<double>(b) / hop + 0.5);
    for (int i = 0; i < b; ++i)
    {
        double sum = product(i);
        // Adds the earlier frames that still cover sample i. With b = 1024 and hop = 256, sample
        // 300 gets products 300, 556 and 812; k = 3 fails because 256 < 300. The modulo matters
        // only when i + k * hop equals b, which wraps to product 0.
        for (int k = 1; k <= overlaps; ++k)
            if (b - k * hop >= i)
                sum += product((i + k * hop) % b);
        // The later half holds this frame's share of the sum instead of an inverse. Past b - hop
        // no other frame is added, so the share is 1. synthesise uses only the first hop of the
        // table, but setStretchFactor divides by all of it.
        if (i <= b / 2)
            compensation[i] = static_cast<float>(1.0 / sum);
        else
            compensation[i] = sum < 1e-6 ? 1.0f : static_cast<float>(product(i) / sum);
    }
}

int CPhaseVocoderV3mobile::process(float** in, float** out, int step)
{
    if (step < 0)
    {
        if (const int channel = primedChannel(step, in); channel >= 0)
            pushHop(m_input.GetDataPtr()[channel], in[channel], m_blockSize, m_hopIn);
        return m_hopOut;
    }
    // Step 7, for example, is channel 1, sub-step 2. Steps past the last channel do nothing and
    // still return the output hop.
    const int channel = step / 5;
    const int subStep = step % 5;
    if (channel >= m_numChannels)
        return m_hopOut;
    switch (subStep)
    {
    case 0:
    {
        pushHop(m_input.GetDataPtr()[channel], in[channel], m_blockSize, m_hopIn);
        // Set again by peakStep in sub-step 2. If that step is left out, synthesisSpectrum sees
        // the flag down and does not classify against old peaks.
        if (channel == 0)
            m_analysedThisFrame = false;
        analyse(channel);
        break;
    }
    case 1:
        magnitudeAndPhase(channel);
        break;
    case 2:
        peakStep(channel, NoTransientBins{});
        break;
    case 3:
        synthesisSpectrum(channel);
        break;
    case 4:
        synthesise(channel, out);
        break;
    default:
        break;
    }
    m_lastSubStep = subStep;
    m_subStep = subStep;
    return m_hopOut;
}

void CPhaseVocoderV3mobile::analyse(int channel)
{
    analyseFrame(*m_fft, m_input.GetDataPtr()[channel], m_analysisWindow.GetDataPtr()[0], m_scratch.GetDataPtr()[0],
                 m_spectrum.GetDataPtr()[channel], m_blockSize, m_fftSize);
}

void CPhaseVocoderV3mobile::magnitudeAndPhase(int channel)
{
    MagnitudeAndPhase frame = magnitudeFrame(channel);
    frame.phase = m_scratch.GetDataPtr()[1];
    frame.analysisPhase = m_analysisPhase.GetDataPtr()[channel];
    // Only channel 0 gets the phase advance and the magnitude history, since the peak search and
    // the transient test read nothing from the others.
    if (channel == 0)
    {
        frame.advance = m_phaseAdvance.GetDataPtr()[0];
        frame.expected = m_expectedAdvance.GetDataPtr()[0];
        frame.deviation = m_scratch.GetDataPtr()[0];
        frame.history = m_magnitudeHistory.GetDataPtr();
        frame.historyRows = k_historyRows;
    }
    PhaseVocoderCommon::magnitudeAndPhase(frame);
}

// Spectral flux of each peak region against an older frame; a region whose energy changed by
// more than its old energy is an onset and gets its analysis phases back.
void CPhaseVocoderV3mobile::classifyTransients()
{
    // On an early return m_decision still holds older decisions; this flag, passed on by
    // peakPhases, tells that they are not this frame's.
    m_classifiedThisFrame = false;
    if (m_fftSize < 512 || m_numPeaks <= 0)
        return;
    m_classifiedThisFrame = true;
    const int b = m_blockSize;
    // The input hop must be above zero here. With b = 1024, a hop of 512 picks history row 0, 256
    // picks row 1, and 128 or less picks row 2.
    const int framesPerBlock = b / m_hopIn;
    const int row = framesPerBlock < 8 ? framesPerBlock / 4 : 2;
    const float* reference = m_magnitudeHistory.GetDataPtr()[row];
    const float* magnitude = m_magnitude.GetDataPtr()[0];
    const int* peaks = m_peakList.GetDataPtr()[0];
    const int* binPeak = m_binPeak.GetDataPtr()[0];
    float* flux = m_peakFlux.GetDataPtr()[0];
    VezTransientState_t* decision = m_decision.GetDataPtr()[0];
    // The count already includes this frame. With b = 4096 and a hop of 128 the limit is 4, so
    // frame 1 is judged, frames 2 to 4 count as stationary, and judging resumes at frame 5.
    const bool decide = m_frameCount == 1 || m_frameCount > (b / 8) / m_hopIn;

    // k runs on from one peak to the next, so each bin is summed once; this relies on the peaks
    // being in ascending order.
    int k = 0;
    for (int i = 0; i < m_numPeaks; ++i)
    {
        const int bin = peaks[i];
        float regionFlux = 0.0f, regionReference = 0.0f;
        while (k < m_half && binPeak[k] <= bin && k < m_cutOffBin)
        {
            const float d = magnitude[k] - reference[k];
            if (d * d > 1e-14f)
                regionFlux += d * d;
            regionReference += reference[k] * reference[k];
            ++k;
        }
        flux[i] = regionFlux / (1e-24f + regionReference);
        // A reference of 1 rising to 3 gives a flux of 4, an onset. A region that only fades gives
        // at most 1, so a decay is not taken for one. After silence the tiny constant in the
        // divisor makes the flux huge.
        decision[bin] = decide && flux[i] > 1.0f ? Onset : Stationary;
    }
}

void CPhaseVocoderV3mobile::synthesisSpectrum(int channel)
{
    const int half = m_half;
    const int* peaks = m_peakList.GetDataPtr()[0];
    const int* binPeak = m_binPeak.GetDataPtr()[0];
    VezTransientState_t* decision = m_decision.GetDataPtr()[0];
    float* peakPhase = m_peakPhase.GetDataPtr()[0];
    float* rotation = m_peakRotation.GetDataPtr()[0];
    float* rotationCos = m_peakCos.GetDataPtr()[0];
    float* rotationSin = m_peakSin.GetDataPtr()[0];
    const float* analysisPhase = m_analysisPhase.GetDataPtr()[channel];
    float* synthesisPhase = m_synthesisPhase.GetDataPtr()[channel];
    float* storedAnalysis = m_channel0Phases.GetDataPtr()[0];
    float* storedSynthesis = m_channel0Phases.GetDataPtr()[1];

    if (channel == 0)
    {
        if (m_analysedThisFrame)
            classifyTransients();
        else
            m_classifiedThisFrame = false;
        PeakPhases frame = peakPhases();
        frame.peakPhase = peakPhase;
        lockPeakPhases(frame, decision);
    }
    else
    {
        // Every channel turns by channel 0's rotation, so inter-channel phase differences survive.
        for (int i = 0; i < m_numPeaks; ++i)
        {
            const int bin = peaks[i];
            // If channel 0 went from 0.5 to 1.7 at this peak, a channel at 0.2 goes to 1.4: the
            // same turn of 1.2. The rotation rows are overwritten with it for the loop over the
            // bins below.
            peakPhase[bin] = analysisPhase[bin] + (storedSynthesis[bin] - storedAnalysis[bin]);
            rotation[bin] = peakPhase[bin] - analysisPhase[bin];
            rotationCos[bin] = std::cos(rotation[bin]);
            rotationSin[bin] = std::sin(rotation[bin]);
        }
    }

    const float* spectrum = m_spectrum.GetDataPtr()[channel];
    float* outSpectrum = m_outSpectrum.GetDataPtr()[0];
    // Gives DC and the bins from the cut-off up a defined synthesis phase, as the loop below skips
    // them. Their output stays zero, except for DC and Nyquist.
    copyFloats(synthesisPhase, analysisPhase, half + 1);
    vezfSetZero(outSpectrum, m_fftSize);
    // Without peaks, binPeak names no valid rotation for this frame, so only DC and Nyquist are
    // passed on.
    if (m_numPeaks > 0)
        for (int k = 1; k < m_cutOffBin; ++k)
        {
            const int peak = binPeak[k];
            synthesisPhase[k] = analysisPhase[k] + rotation[peak];
            rotateBin(outSpectrum, spectrum, re(k), im(k), rotationCos[peak], rotationSin[peak]);
        }
    // Bin 0's pair is two separate real values, not one complex number, so it is copied instead of
    // rotated.
    outSpectrum[re(0)] = spectrum[re(0)];
    outSpectrum[im(0)] = spectrum[im(0)];
    if (channel == 0)
    {
        copyFloats(storedAnalysis, analysisPhase, half + 1);
        copyFloats(storedSynthesis, synthesisPhase, half + 1);
    }
    // From here on m_stretchPrev is this frame's stretch, which the identity test in synthesise
    // depends on.
    m_stretchPrev = m_stretch;
}

void CPhaseVocoderV3mobile::synthesise(int channel, float** out)
{
    // At a stretch of exactly 1 the frame is resynthesised from its own analysis: identity.
    const bool identity = m_stretchPrev == 1.0f && !m_infiniStretch;
    float* time = m_scratch.GetDataPtr()[0];
    // The identity path sends out the whole analysed spectrum, so the cut-off bin has no effect
    // there.
    m_fft->vezfIFFT(time, identity ? m_spectrum.GetDataPtr()[channel] : m_outSpectrum.GetDataPtr()[0]);

    float* output = m_output.GetDataPtr()[channel];
    overlapAdd(output, time, m_synthesisWindow.GetDataPtr()[0], m_blockSize, m_fftSize);
    // Only the first hop is scaled, because later frames still add to the rest.
    vezfRealMul_I(output, m_compensation.GetDataPtr()[0], m_hopOut);
    // The finished samples must be taken before advanceOutput moves the accumulator on. With no
    // output given the frame still runs, so the overlap state keeps in step.
    if (out != nullptr)
        copyFloats(out[channel], output, m_hopOut);
    advanceOutput(output, m_blockSize, m_hopOut);
}
