#pragma once

#include "Engine/Buffer/CTBuffer.h"
#include "Engine/Fft/CvezfFFT_If.h"
#include "Engine/Memory/vezAllocator.h"
#include "Engine/PhaseVocoder/PhaseVocoderCommon.h"

#include <memory>
#include <vector>

// What the full and the lighter peak-locked phase vocoder hold alike: the frame's geometry and
// counters, the buffers of the analysis, the peak search and the peak phases, and the transform.
// Each vocoder adds its own steps around them. Allocates, and takes the tables' lock, only in
// initializeFrame.
class CPhaseVocoderV3Base : public vezAllocatedObject
{
public:
    CPhaseVocoderV3Base(const CPhaseVocoderV3Base&) = delete;
    CPhaseVocoderV3Base& operator=(const CPhaseVocoderV3Base&) = delete;

    int getNumOfProcessSteps() const { return 5; }
    int setCutOffBin(int bin);
    int getCutOffBin() const { return m_cutOffBin; }
    const float* getAnalysisWindow() const { return m_analysisWindow.GetDataPtr()[0]; }
    const float* getSynthesisWindow() const { return m_synthesisWindow.GetDataPtr()[0]; }

protected:
    CPhaseVocoderV3Base() = default;
    ~CPhaseVocoderV3Base();

    // How many rows of the shared buffers a vocoder uses.
    struct FrameRows
    {
        int scratch = 0; // of the transform's size
        int history = 0; // the newest frames before this one that the transient detector compares against
        bool phasesPerChannel = true; // false: only channel 0's analysis and synthesis phases are kept
    };

    // What depends on the frame's size alone, held once for every vocoder of that size and never
    // written after it is made.
    struct FrameTables
    {
        std::vector<float> cosTable; // blockSize values: the base of every Hamming power
        std::vector<float> timeRamp; // fftSize values: -1 at the start up to 1 - 2 / fftSize
    };
    // The tables for frames of blockSize samples: the ones a live vocoder holds, or new ones. Takes
    // a lock, so never on the audio thread. Throws std::bad_alloc.
    static std::shared_ptr<const FrameTables> tablesFor(int blockSize);

    // Sets the geometry for frames of blockSize samples, allocates the shared buffers and makes
    // the transform. Throws std::bad_alloc.
    void initializeFrame(int blockSize, int hopIn, int hopOut, float stretch, int numChannels, FrameRows rows);
    // Back to the state before the first setStretchFactor: counters, hops and the shared history.
    void resetFrame();

    // The fields of a magnitude-and-phase step that every channel's call fills alike.
    PhaseVocoderCommon::MagnitudeAndPhase magnitudeFrame(int channel);
    // A step from -511 to -1 primes channel -step - 1 with its input alone: returns that channel,
    // or -1 where there is nothing to prime (no input, or a channel beyond the vocoder's).
    int primedChannel(int step, float** in);
    // Sub-step 2: channel 0 finds this frame's peaks, keeping the bins the transients mark, and
    // counts the frame as analysed.
    template <typename TransientBins>
    void peakStep(int channel, const TransientBins& transients)
    {
        if (channel != 0)
            return;
        m_numPeaks = PhaseVocoderCommon::findPeaks(peakSearch(), transients);
        ++m_frameCount;
        m_analysedThisFrame = true;
    }
    // Channel 0's peak search over this frame's magnitudes and phase advances.
    PhaseVocoderCommon::PeakSearch peakSearch();
    // Channel 0's peak phases from this frame's peaks, into the per-peak rotation rows.
    PhaseVocoderCommon::PeakPhases peakPhases();

    // Packed-spectrum places of bin k, without a call per bin: the layout is interleaved or
    // separate, and initializeFrame asked the index functions which.
    int re(int k) const { return m_interleaved ? 2 * k : k; }
    int im(int k) const { return m_interleaved ? 2 * k + 1 : k + m_half; }

    int m_blockSize = 0;
    int m_fftSize = 0;
    int m_half = 0;
    int m_hopIn = 0;
    int m_hopOut = 0;
    int m_numChannels = 0;
    bool m_interleaved = true;
    float m_stretch = 1.0f;
    float m_stretchPrev = 0.0f;
    int m_cutOffBin = 0;
    bool m_infiniStretch = false;
    bool m_analysedThisFrame = false;
    bool m_classifiedThisFrame = false;
    int m_frameCount = 0;
    int m_numPeaks = 0;
    int m_subStep = 0;
    int m_lastSubStep = 0;

    CTBuffer<float> m_input;
    CTBuffer<float> m_spectrum;
    CTBuffer<float> m_magnitude;
    CTBuffer<float> m_analysisPhase;
    CTBuffer<float> m_synthesisPhase;
    CTBuffer<float> m_output;
    CTBuffer<float> m_magnitudeHistory;
    CTBuffer<float> m_outSpectrum;
    CTBuffer<float> m_phaseAdvance;
    CTBuffer<float> m_expectedAdvance;
    CTBuffer<float> m_analysisWindow;
    CTBuffer<float> m_synthesisWindow;
    std::shared_ptr<const FrameTables> m_tables;
    CTBuffer<float> m_peakFlux;
    CTBuffer<float> m_peakRotation;
    CTBuffer<float> m_peakCos;
    CTBuffer<float> m_peakSin;
    CTBuffer<int> m_peakList;
    CTBuffer<int> m_binPeak;
    CTBuffer<int> m_peakScratch;
    CTBuffer<int> m_nearestPeak;
    CTBuffer<int> m_target;
    CTBuffer<float> m_scratch;
    CvezfFFT_If* m_fft = nullptr;
};
