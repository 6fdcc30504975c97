#pragma once

#include "Engine/Buffer/CRingBuffer.h"
#include "Engine/Eq/CEqIf.h"
#include "Engine/Memory/vezAllocator.h"
#include "Engine/Resample/CResampleBase.h"

// Turns interleaved audio at any rate into the pitch analysis's mono 11025 Hz signal: downmix,
// windowed-sinc rate conversion, a 4000 Hz low-pass and a 30 Hz high-pass (which at 11025 Hz lies
// below the equaliser's lower limit and passes the signal through). Works in the caller's buffer.
// Allocates only in CreateInstance. One thread at a time.
class CPTPreProcess : public vezAllocatedObject
{
public:
    static constexpr int k_targetRate = 11025;
    static constexpr int k_maxBlock = 16384;

    // 0, or 1000001 with out null when a part cannot be built.
    static int CreateInstance(CPTPreProcess*& out, int sampleRate, int numChannels);
    // 5000003 for null.
    static int DestroyInstance(CPTPreProcess*& pre);

    virtual ~CPTPreProcess();
    CPTPreProcess(const CPTPreProcess&) = delete;
    CPTPreProcess& operator=(const CPTPreProcess&) = delete;

    // Converts *n interleaved frames of io in place and appends the result to the ring, whose free
    // space the caller keeps large enough; *n becomes the number of 11025 Hz samples. Below
    // 11025 Hz the result is longer than the input: io needs room for n * 11025 / rate + 1 samples.
    void Process(float* io, CRingBuffer<float>* ring, int* n);
    // The converting part of Process alone: returns the samples left at the start of io.
    int Filter(float* io, int n);
    // Back to a fresh stream (allocation-free).
    void Reset();
    int GetFramesNeeded(int outFrames) const;

private:
    CPTPreProcess(int sampleRate, int numChannels) : m_numChannels(numChannels), m_sampleRate(sampleRate) {}
    void release();

    CResampleBase* m_resampler = nullptr;
    dADEVOZI::CEqIf* m_lowPass = nullptr;
    dADEVOZI::CEqIf* m_highPass = nullptr;
    int m_numChannels;
    int m_sampleRate;
    int m_targetRate = k_targetRate;
};
