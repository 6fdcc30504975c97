#pragma once

#include "Engine/Fft/CvezfCcf_If.h"
#include "Engine/PitchTrack/CPitchTrack.h"
#include "Engine/PitchTrack/PitchTrackResults.h"
#include "Engine/Memory/vezAllocator.h"
#include "Engine/Psola/CPitchMarks.h"
#include "Engine/Psola/CSimpleFIRFilter.h"

namespace vezSPAdapter
{
// Linear cross-correlation of two frames, centred: after KKF(x, y, n, n), output[M/2 + k] holds
// M * sum x[i + k] * y[i]. Allocates only in Init.
class CKKF : public vezAllocatedObject
{
public:
    CKKF() = default;
    virtual ~CKKF();
    CKKF(const CKKF&) = delete;
    CKKF& operator=(const CKKF&) = delete;

    virtual int Init(int length);
    void KKF(const float* x, const float* y, int nx, int ny);
    const float* GetOutput() const { return m_output; }
    int GetLength() const { return m_length; }

private:
    int m_length = 0;
    CvezfCcf_If* m_ccf = nullptr;
    float* m_output = nullptr;
};
} // namespace vezSPAdapter

// Places one pitch mark per pitch period of the (channel-summed) upper band into the shared
// store. The period comes from the autocorrelation of the signal with itself half a frame later,
// searched only in a window of lags around the previous result so the marks follow the pitch.
class CPSOLAAnalysisIf
{
public:
    virtual ~CPSOLAAnalysisIf() = default;
    virtual int Reset() = 0;
    virtual int ProcessData(float** in, int frames) = 0;
    virtual int ProcessDataSimple() = 0;
    virtual int SetEOF() = 0;
    virtual int GetNumOfFreeFramesInBufferLeft() const = 0;
};

class CPSOLAAnalysisEnhIf : public CPSOLAAnalysisIf
{
public:
    // 1 = correlation analysis (the engine always asks for it); any other mode places the marks
    // one tracked period apart (CPSOLAAnalysisRT).
    using _eOperationModes = int;

    // 5000003 for a null store or a rate of 512000 Hz or more; 1000001 (out null) when
    // initialisation fails.
    static int CreateInstance(CPSOLAAnalysisEnhIf*& out, CPitchMarksIf* marks, float sampleRate, int frameSize,
                              int numChannels, int pitchTrack, _eOperationModes mode, int bufferSize);
    static int DestroyInstance(CPSOLAAnalysisEnhIf* analysis);
};

class CPSOLAAnalysis : public CPSOLAAnalysisEnhIf, public vezAllocatedObject
{
public:
    // The longest frame of the analysis without a frame size of its own (at the highest rates).
    // Without a pitch tracker every call consumes the input down to less than two frames.
    static constexpr int k_longestDefaultFrame = 4096;

    CPSOLAAnalysis(CPitchMarksIf* marks, float sampleRate, int frameSize, int numChannels, bool pitchTrack,
                   int bufferSize);
    ~CPSOLAAnalysis() override;

    CPSOLAAnalysis(const CPSOLAAnalysis&) = delete;
    CPSOLAAnalysis& operator=(const CPSOLAAnalysis&) = delete;

    int Init();
    void DeInit();

    int Reset() override;
    int ProcessData(float** in, int frames) override;
    int ProcessDataSimple() override;
    int SetEOF() override;
    int GetNumOfFreeFramesInBufferLeft() const override { return m_bufferSize - m_fill; }

    void PushIntoBuffer(float** in, int frames);
    void FlushBuffer(int frames);

    int GetFrameLength() const { return m_frameLen; }
    int GetMinPeriod() const { return m_minPeriod; }
    int GetBufferSize() const { return m_bufferSize; }
    bool IsTracking() const { return m_tracking; }

protected:
    // For variants that replace the construction: stores the shared fields only.
    CPSOLAAnalysis(CPitchMarksIf* marks, float sampleRate, int numChannels);

    _stPitchTrackResults_ m_trackResults; // the tracker's latest estimate
    float m_periodEstimate = 0.0f;        // tracked period in samples

private:
    int findLag(vezSPAdapter::CKKF& correlator);
    float onset(float peak, float& previousPeak, float threshold) const;
    // Tracker mode: runs the tracker over the input the marks will need and sets the correlation
    // geometry from the tracked period. False when the input does not reach far enough yet.
    bool trackAhead(bool withInput);
    vezSPAdapter::CKKF& correlatorFor(int length);
    // Tracker mode: the mark lag moved toward the waveform peak of the period.
    int peakAlignedLag() const;

protected:

    CPitchMarksIf* m_marks;
    float m_sampleRate;
    int m_frameLen = 0;
    int m_bufferSize = 0;
    int m_numChannels;
    int m_corrLen = 0;
    int m_halfCorrLen = 0;
    int m_quarterCorrLen = 0;
    int m_searchRadius = 0;
    int m_initialCorrLen = 0;
    int m_initialHalfCorrLen = 0;
    int m_initialQuarterCorrLen = 0;
    int m_initialSearchRadius = 0;
    int m_minPeriod = 0;
    int m_simpleHop = 0;
    int m_eofBlock = 0;
    int m_lastMarkPos = 0;
    int m_fill = 0;
    int m_lag = 0;
    int m_prevStep = 0;
    float* m_buffer = nullptr;
    float* m_scratch = nullptr;
    CSimpleFIRFilter* m_highPass = nullptr;
    CSimpleIIRFilter* m_lowPass = nullptr;
    float m_prevPeakHigh = 0.0f;
    float m_prevPeakLow = 0.0f;
    bool m_transientFlag = false;
    bool m_prevTransientFlag = false;
    vezSPAdapter::CKKF* m_correlator = nullptr;

    // Tracker mode only.
    static constexpr int k_trackCorrelators = 5; // lengths L/4, L/2, L, 2L, 4L
    bool m_tracking = false;
    CPitchTrack* m_tracker = nullptr;
    float* m_trackBuffer = nullptr;
    int m_trackFill = 0;
    int m_trackReadPos = 0; // input position up to which the tracker has read
    vezSPAdapter::CKKF* m_trackCorrelators[k_trackCorrelators] = {};
};
