#pragma once

#include "Engine/Memory/vezAllocator.h"

// Streaming sample-rate converter with a per-call ratio: bandlimited interpolation through a
// Kaiser-windowed sinc table (256 entries per zero crossing, linear interpolation between them),
// a fixed-point time register with 15 fraction bits, and the filter widened by the ratio when the
// rate goes down. The first call holds back historyLength input frames as look-ahead; output k of
// a stream corresponds to input time k / ratio from the first input frame.
// Allocates only in Init; Process never allocates. One thread at a time per converter.
class CResampleBase : public vezAllocatedObject
{
public:
    enum SampleType
    {
        SampleFloat = 0, // 32-bit float
        SampleInt16 = 1  // 16-bit signed integer
    };

    // 5000003 for an unknown sample type (out null); std::bad_alloc on exhaustion, with nothing
    // left allocated.
    static int Create(CResampleBase*& out, int sampleType, int quality, int maxBlock, int numChannels, bool flag);

    // Converts numFrames interleaved frames and returns the frames written to out; in and out may
    // be the same buffer when out has room for the result. Blocks above the maximum given at
    // creation, and ratios needing more history than the reserve holds, convert nothing.
    virtual int Process(const char* in, char* out, float inRate, float outRate, unsigned numChannels,
                        unsigned numFrames) = 0;
    // Places numFrames frames at the working start of the history as the stream's past.
    virtual void FillPreBuffer(const char* in, unsigned numChannels, unsigned numFrames) = 0;
    virtual int GetNumOfOutputSamples(int numFrames, float inRate, float outRate) = 0;
    // Back to the state after Init, without allocating.
    virtual void Reset() = 0;
    virtual int Init() = 0;
    virtual void DeInit() = 0;
    virtual ~CResampleBase() = default;
    virtual void InitTables(int length) = 0;

    float sinc(float x) const;
    // Kaiser window at index i of a wing of length entries.
    float window(float i, int length) const;
    int getNumOfSamplesNeeded(int outFrames, float inRate, float outRate) const;

    int GetTableLength() const { return m_tableLength; }
    int GetHalfLength() const { return m_halfLength; }
    int GetHistoryLength() const { return m_historyLength; }
    float GetRolloff() const { return m_rolloff; }

protected:
    CResampleBase(int quality, int maxBlock, int numChannels, bool flag);
    CResampleBase(const CResampleBase&) = delete;
    CResampleBase& operator=(const CResampleBase&) = delete;

    // History span the ratio needs: the filter reaches halfLength input frames, or halfLength / ratio
    // when the rate goes down.
    int requiredHistory(float ratio) const;
    void resetCounters();

    int m_quality;
    int m_maxBlock;
    int m_numChannels;
    bool m_flag; // stored only
    int m_tableLength;
    int m_samplesPerCrossing = 256;
    int m_halfLength;
    int m_historyLength;
    int m_appendPos;
    int m_centrePos;
    int m_pending = 0;
    double m_time;
    bool m_first = true;
    int m_creep = 0;
    int m_channels = 0;
    float m_rolloff;
    float m_beta = 9.0f;
    float m_gain = 0.99f;
    int m_reserve;    // samples in front of the working start
    int m_bufferSize; // samples from the working start on
};
