#pragma once

#include "Engine/Buffer/CTBuffer.h"
#include "Engine/Fft/CvezfFFT_If.h"
#include "Engine/Memory/vezAllocator.h"
#include "Engine/Vector/VectorOperations.h"

#include <cstdint>

// The lighter peak-locked phase vocoder: the same frame scheme, peaks and phase locking as the
// full vocoder, but without an auxiliary input or time-weighted transient analysis. Onsets only
// reset their peaks' phases, and the overlap-add is normalised by a fixed compensation window
// built for the synthesis hop. A stretch of exactly 1 resynthesises the analysis spectrum itself.
//
// One frame is five sub-steps per channel. Allocates only in initialize; process never
// allocates. One thread at a time.
class CPhaseVocoderV3mobile : public vezAllocatedObject
{
public:
    enum VezTransientState_t : std::int32_t
    {
        Stationary = 0,
        Onset = 2
    };

    CPhaseVocoderV3mobile() = default;
    ~CPhaseVocoderV3mobile();
    CPhaseVocoderV3mobile(const CPhaseVocoderV3mobile&) = delete;
    CPhaseVocoderV3mobile& operator=(const CPhaseVocoderV3mobile&) = delete;

    // Throws std::bad_alloc on exhaustion; otherwise 0.
    int initialize(int blockSize, int hopIn, int hopOut, float stretch, int numChannels);
    void reset();
    void setStretchFactor(int blockSize, int hopIn, int hopOut, float stretch);
    // step >= 0: channel step / 5, sub-step step % 5. step in -511 .. -1: priming of channel
    // -step - 1 (input only). Sub-step 4 writes hopOut samples of that channel to out.
    int process(float** in, float** out, int step);
    int getNumOfProcessSteps() const { return 5; }
    int setCutOffBin(int bin);
    void setInfiniStretch(bool on) { m_infiniStretch = on; }

    int getCutOffBin() const { return m_cutOffBin; }
    bool getInfiniStretch() const { return m_infiniStretch; }
    const float* getAnalysisWindow() const { return m_analysisWindow.GetDataPtr()[0]; }
    const float* getSynthesisWindow() const { return m_synthesisWindow.GetDataPtr()[0]; }
    const float* getCompensationWindow() const { return m_compensation.GetDataPtr()[0]; }

private:
    void analyse(int channel);
    void magnitudeAndPhase(int channel);
    int findPeaks();
    void classifyTransients();
    void synthesisSpectrum(int channel);
    void synthesise(int channel, float** out);
    void buildCompensation();
    float princarg(float phase) const;
    // Interleaved or separate layout, resolved without a call per bin.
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
    CTBuffer<float> m_analysisPhase;
    CTBuffer<float> m_synthesisPhase;
    CTBuffer<float> m_magnitude;
    CTBuffer<float> m_output;
    CTBuffer<float> m_magnitudeHistory;
    CTBuffer<float> m_outSpectrum;
    CTBuffer<VezTransientState_t> m_decision;
    CTBuffer<float> m_phaseAdvance;
    CTBuffer<float> m_expectedAdvance;
    CTBuffer<float> m_analysisWindow;
    CTBuffer<float> m_synthesisWindow;
    CTBuffer<float> m_compensation;
    CTBuffer<float> m_cosTable;
    CTBuffer<float> m_peakPhase;
    CTBuffer<float> m_peakRotation;
    CTBuffer<float> m_peakCos;
    CTBuffer<float> m_peakSin;
    CTBuffer<float> m_peakFlux;
    CTBuffer<float> m_channel0Phases; // row 0: channel 0's analysis phases, row 1: its synthesis phases
    CTBuffer<int> m_peakList;
    CTBuffer<int> m_binPeak;
    CTBuffer<int> m_peakScratch;
    CTBuffer<int> m_nearestPeak;
    CTBuffer<int> m_target;
    CTBuffer<float> m_scratch;
    CvezfFFT_If* m_fft = nullptr;
};
