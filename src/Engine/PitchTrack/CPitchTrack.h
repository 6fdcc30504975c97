#pragma once

#include "Engine/Buffer/CRingBuffer.h"
#include "Engine/Memory/vezAllocator.h"
#include "Engine/PitchTrack/PitchTrackResults.h"

class CPTAnalysisNew;
class CPTPreProcess;

// Pitch estimates from a stream of interleaved audio at any rate from 8000 Hz: the stream is
// converted to mono 11025 Hz, collected in a ring, and every hop a frame of 1024 samples is
// analysed. Allocates only in CreateInstance; Process and Reset allocate nothing.
// One thread at a time.
class CPitchTrack : public vezAllocatedObject
{
public:
    enum _eModes_
    {
        Mode4096 = 0, // 4096-point FFT, a frame every 256 samples at 11025 Hz
        Mode8192 = 1  // 8192-point FFT, a frame every 128 samples
    };

    static constexpr int k_minSampleRate = 8000;
    static constexpr int k_maxBlock = 16384;

    // 5000004 for a rate below 8000 Hz, 5000003 for an unknown mode, 1000001 when a part cannot be
    // built; out is null on any failure.
    static int CreateInstance(CPitchTrack*& out, int sampleRate, int numChannels, _eModes_ mode);
    // 5000003 for null.
    static int DestroyInstance(CPitchTrack*& tracker);

    virtual ~CPitchTrack();
    CPitchTrack(const CPitchTrack&) = delete;
    CPitchTrack& operator=(const CPitchTrack&) = delete;

    // Takes n interleaved frames (in is overwritten by the conversion and needs room for the
    // converted block when the rate is below 11025 Hz). Every analysed frame's record is copied to
    // results, so after a call results holds the last one (unchanged when no frame was due).
    // 5000003 for n above 16384, nothing consumed.
    int Process(float* in, int n, _stPitchTrackResults_* results);
    void Reset();
    // Input frames that yield one hop at 11025 Hz.
    int GetFramesNeeded() const;

    int GetFftSize() const { return m_fftSize; }
    int GetHop() const { return m_hop; }
    int GetFrameLength() const { return m_frameLength; }
    float GetMaxLevel() const { return m_maxLevel; }

private:
    static constexpr int k_ringCapacity = 16384;

    explicit CPitchTrack(_eModes_ mode);
    void release();
    void restartRing();
    void analyseDueFrames(_stPitchTrackResults_* results);

    CPTPreProcess* m_pre = nullptr;
    CPTAnalysisNew* m_analysis = nullptr;
    CRingBuffer<float>* m_ring = nullptr;
    int m_fftSize;
    int m_hop;
    int m_frameLength = 1024;
    float* m_frameBuffer = nullptr;
    float m_maxLevel = 0.0f;
    _stPitchTrackResults_ m_record;
};
