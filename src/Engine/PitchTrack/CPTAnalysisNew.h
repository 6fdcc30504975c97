#pragma once

#include "Engine/Fft/CvezfFFT_If.h"
#include "Engine/Memory/vezAllocator.h"
#include "Engine/PitchTrack/PitchTrackResults.h"

// Fundamental frequency, voicing, level and peak shape of one frame of a mono 11025 Hz signal.
// Three spectral views vote: the peak-picked magnitude spectrum with its autocorrelation (the
// spacing of the harmonics), their harmonic product, and a weighted harmonic sum; a decision stage
// corrects octave jumps against recent history and refines the peak between bins.
// Allocates only in CreateInstance; Process allocates nothing. One thread at a time.
class CPTAnalysisNew : public vezAllocatedObject
{
public:
    // 0, or 1000001 with out null when memory or an FFT object cannot be had.
    static int CreateInstance(CPTAnalysisNew*& out, int sampleRate, int fftSize, int windowLength);
    // 5000003 for null.
    static int DestroyInstance(CPTAnalysisNew*& analysis);

    virtual ~CPTAnalysisNew();
    CPTAnalysisNew(const CPTAnalysisNew&) = delete;
    CPTAnalysisNew& operator=(const CPTAnalysisNew&) = delete;

    // Analyses windowLength samples of frame; the frame is multiplied by the window in place.
    int Process(float* frame, _stPitchTrackResults_* results);
    void anaPitchRecognition(_stPitchTrackResults_* results);
    void Reset();

    int GetMinBin() const { return m_minBin; }
    int GetHarmonicStartBin() const { return m_harmonicStartBin; }
    // Bins below this hold no peak-picked content (t), and peaks are picked up to this bin (e).
    int GetPeakPickStartBin() const;
    int GetPeakPickEndBin() const;
    int GetHarmonicSumEndBin() const { return m_fftSize * 4000 / k_analysisRate; }

private:
    static constexpr int k_analysisRate = 11025; // every frequency formula assumes this rate
    static constexpr int k_historyLength = 10;

    CPTAnalysisNew(int sampleRate, int fftSize, int windowLength);
    void allocate();
    void release();
    float refinedFrequency(int bin) const;

    int m_fftSize;
    int m_half;
    int m_windowLength;
    int m_minBin;
    int m_harmonicStartBin;
    float* m_window = nullptr;
    float* m_spectrum = nullptr;
    float* m_combined = nullptr;
    float* m_hps = nullptr;
    float* m_work = nullptr;
    CvezfFFT_If* m_fftA = nullptr;
    CvezfFFT_If* m_fftB = nullptr;
    float m_level = 0.0f;
    float m_prevLevel = 0.0f;
    float m_levelChange = 0.0f;
    float m_onsetValue = 0.0f;
    float m_harmonicity = 0.0f;
    int m_hpsPeakBin = 0;
    int m_harmonicSumPeakBin = 0;
    bool m_octaveCorrected = false;
    float m_lastF0 = 0.0f;
    float m_delayedF0 = 0.0f;
    float m_history[k_historyLength] = {};
    float m_highVoicingThreshold = 0.0f;
};
