/*
 * Sets up, clears and hands out the working memory that a peak-locked phase vocoder runs on.
 * initializeFrame sizes the shared buffers from the block size and creates the transform;
 * resetFrame takes the counters and the running signal state back to zero. During a frame,
 * magnitudeFrame, peakSearch and peakPhases pack pointers into those buffers for the common
 * functions. One step's results reach the next through the same rows: magnitudes and phase
 * advances feed the peak search, and its peak list feeds the peak phases.
 */
#include "Engine/PhaseVocoder/CPhaseVocoderV3Base.h"

#include <algorithm>
#include <map>
#include <mutex>

using namespace PhaseVocoderCommon;

// The registry keeps weak references, so the tables live only as long as some caller holds them.
// The lock stays held while new tables are filled, so two threads asking for the same size share
// one copy instead of building it twice.
std::shared_ptr<const CPhaseVocoderV3Base::FrameTables> CPhaseVocoderV3Base::tablesFor(int blockSize)
{
    // An entry outlives its tables only as a few bytes: the next vocoder of that size makes them anew.
    struct Registry
    {
        std::mutex lock;
        std::map<int, std::weak_ptr<const FrameTables>> bySize;
    };
    // Never destroyed: a worker may still be building engines while the process exits.
    static Registry* const registry = new Registry;
    const std::lock_guard<std::mutex> held(registry->lock);
    std::weak_ptr<const FrameTables>& entry = registry->bySize[blockSize];
    // This gives null both for a size asked for the first time, whose entry was just made by the
    // lookup, and for one whose last holder is gone; both go on to build.
    if (auto tables = entry.lock())
        return tables;
    auto tables = std::make_shared<FrameTables>();
    const int n = nextPowerOfTwo(blockSize);
    tables->cosTable.resize(static_cast<std::size_t>(blockSize));
    fillCosTable(tables->cosTable.data(), blockSize);
    tables->timeRamp.resize(static_cast<std::size_t>(n));
    // With n = 1024 the ramp is -1 at i = 0, 0 at i = 512 and about 0.998 at i = 1023.
    for (int i = 0; i < n; ++i)
        tables->timeRamp[static_cast<std::size_t>(i)] = 2.0f * static_cast<float>(i) / static_cast<float>(n) - 1.0f;
    // Stored only once the tables are complete: if an allocation above throws, the entry stays
    // empty and the next call starts again.
    entry = tables;
    return tables;
}

CPhaseVocoderV3Base::~CPhaseVocoderV3Base()
{
    // Null until initializeFrame has run, so a vocoder that was never initialised has nothing to
    // destroy.
    if (m_fft != nullptr)
        vezfFFTDestroyInstance(m_fft);
}

void CPhaseVocoderV3Base::initializeFrame(int blockSize, int hopIn, int hopOut, float stretch, int numChannels,
                                          FrameRows rows)
{
    vezVecLibDispatcher(-1);
    m_blockSize = blockSize;
    m_hopIn = hopIn;
    m_hopOut = hopOut;
    m_numChannels = numChannels;
    m_fftSize = nextPowerOfTwo(blockSize);
    m_half = m_fftSize / 2;
    // Interleaved means bin 1 sits at places 2 and 3, and place 1 belongs to bin 0. Any other
    // answer makes re() and im() use the separate layout, with the second half starting at m_half.
    m_interleaved = vezReIdx(1, m_half) == 2 && vezImIdx(1, m_half) == 3 && vezImIdx(0, m_half) == 1;
    m_cutOffBin = m_half;
    m_infiniStretch = false;
    m_frameCount = m_numPeaks = m_subStep = m_lastSubStep = 0;

    const int b = blockSize;
    const int n = m_fftSize;
    const int h1 = m_half + 1;
    m_input.initialize(numChannels, 2 * b, true);
    m_spectrum.initialize(numChannels, n + 1, true);
    m_magnitude.initialize(numChannels, h1, true);
    // With a single phase row, a vocoder must not index these two buffers by channel.
    const int phaseRows = rows.phasesPerChannel ? numChannels : 1;
    m_analysisPhase.initialize(phaseRows, h1, true);
    m_synthesisPhase.initialize(phaseRows, h1, true);
    m_output.initialize(numChannels, 2 * b, true);
    m_magnitudeHistory.initialize(rows.history, h1, true);
    m_outSpectrum.initialize(1, n, true);
    m_phaseAdvance.initialize(1, m_half, true);
    m_expectedAdvance.initialize(1, m_half, true);
    m_analysisWindow.initialize(1, b, true);
    m_synthesisWindow.initialize(1, b, true);
    m_peakFlux.initialize(1, m_half, true);
    m_peakRotation.initialize(1, m_half, true);
    m_peakCos.initialize(1, m_half, true);
    m_peakSin.initialize(1, m_half, true);
    // One slot beyond the list: the last candidate's "next entry" is read there.
    m_peakList.initialize(1, m_half + 1, true);
    m_binPeak.initialize(1, m_half + 1, true);
    m_peakScratch.initialize(1, m_half + 1, true);
    m_nearestPeak.initialize(1, m_half, true);
    m_target.initialize(1, m_half + 1, true);
    m_scratch.initialize(rows.scratch, n, true);

    m_tables = tablesFor(b);

    // A repeated initializeFrame would otherwise leak the earlier transform.
    if (m_fft != nullptr)
        vezfFFTDestroyInstance(m_fft);
    vezfFFTCreateInstance(m_fft, n, 1, CvezfFFT_If::WindowRectangular);
    m_stretchPrev = stretch;
    m_stretch = stretch;
}

void CPhaseVocoderV3Base::resetFrame()
{
    // Zero hops differ from any real pair, so the next setStretchFactor cannot mistake its hops
    // for unchanged ones and skip its work.
    m_hopIn = 0;
    m_hopOut = 0;
    m_cutOffBin = m_half;
    m_frameCount = m_numPeaks = m_subStep = m_lastSubStep = 0;
    m_stretchPrev = 0.0f;
    m_infiniStretch = false;
    m_analysedThisFrame = m_classifiedThisFrame = false;
    for (CTBuffer<float>* buffer :
         {&m_input, &m_output, &m_magnitude, &m_analysisPhase, &m_synthesisPhase, &m_magnitudeHistory})
        buffer->Clear();
    m_peakList.Clear();
    m_binPeak.Clear();
    m_peakScratch.Clear();
}

int CPhaseVocoderV3Base::setCutOffBin(int bin)
{
    m_cutOffBin = std::min(bin, m_half);
    return m_cutOffBin;
}

int CPhaseVocoderV3Base::primedChannel(int step, float** in)
{
    // 512 lies outside the sub-steps 0 to 4, so it marks the last call as a priming one, even when
    // there was nothing to prime.
    m_lastSubStep = 512;
    // Step -1 gives channel 0 and step -3 gives channel 2, which a vocoder of two channels turns
    // into -1.
    const int channel = -step - 1;
    return step >= -511 && channel < m_numChannels && in != nullptr ? channel : -1;
}

MagnitudeAndPhase CPhaseVocoderV3Base::magnitudeFrame(int channel)
{
    MagnitudeAndPhase frame;
    frame.half = m_half;
    // The DC and Nyquist values are both real, so they share bin 0's pair of places: 0 and 1 when
    // interleaved, 0 and m_half when separate.
    frame.dcIndex = re(0);
    frame.nyquistIndex = im(0);
    frame.spectrum = m_spectrum.GetDataPtr()[channel];
    frame.magnitude = m_magnitude.GetDataPtr()[channel];
    return frame;
}

PeakSearch CPhaseVocoderV3Base::peakSearch()
{
    // Reads row 0 of the magnitudes and advances, so channel 0's sub-step 1 must have run for this
    // frame.
    PeakSearch search;
    search.fftSize = m_fftSize;
    search.half = m_half;
    search.cutOffBin = m_cutOffBin;
    search.hopIn = m_hopIn;
    search.infiniStretch = m_infiniStretch;
    search.magnitude = m_magnitude.GetDataPtr()[0];
    search.advance = m_phaseAdvance.GetDataPtr()[0];
    search.peaks = m_peakList.GetDataPtr()[0];
    search.binPeak = m_binPeak.GetDataPtr()[0];
    search.candidates = m_peakScratch.GetDataPtr()[0];
    search.nearest = m_nearestPeak.GetDataPtr()[0];
    search.target = m_target.GetDataPtr()[0];
    return search;
}

PeakPhases CPhaseVocoderV3Base::peakPhases()
{
    // The peakPhase pointer is left for the caller to set.
    PeakPhases frame;
    frame.numPeaks = m_numPeaks;
    frame.classified = m_classifiedThisFrame;
    frame.stretchPrev = m_stretchPrev;
    frame.peaks = m_peakList.GetDataPtr()[0];
    frame.analysisPhase = m_analysisPhase.GetDataPtr()[0];
    frame.synthesisPhase = m_synthesisPhase.GetDataPtr()[0];
    frame.expected = m_expectedAdvance.GetDataPtr()[0];
    frame.advance = m_phaseAdvance.GetDataPtr()[0];
    frame.rotation = m_peakRotation.GetDataPtr()[0];
    frame.rotationCos = m_peakCos.GetDataPtr()[0];
    frame.rotationSin = m_peakSin.GetDataPtr()[0];
    return frame;
}
