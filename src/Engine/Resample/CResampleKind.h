#pragma once

#include "Engine/Resample/CResampleBase.h"

#include <cstdint>

// The converter for one sample type: float samples with a float table, or 16-bit samples with a
// Q15 table and integer arithmetic. The history keeps a reserve in front of its working start so
// a lower ratio can widen the filter without moving the stream.
template <typename Sample>
class CResampleKind : public CResampleBase
{
public:
    ~CResampleKind() override;

    int Process(const char* in, char* out, float inRate, float outRate, unsigned numChannels,
                unsigned numFrames) override;
    void FillPreBuffer(const char* in, unsigned numChannels, unsigned numFrames) override;
    int GetNumOfOutputSamples(int numFrames, float inRate, float outRate) override;
    void Reset() override;
    int Init() override;
    void DeInit() override;
    void InitTables(int length) override;

protected:
    CResampleKind(int quality, int maxBlock, int numChannels, bool flag)
        : CResampleBase(quality, maxBlock, numChannels, flag)
    {
    }

private:
    Sample filterOne(const Sample* x, long timeRegister, int filterStep, int stride, float outputGain) const;
    Sample* workStart() { return m_history + m_workOffset; }

    Sample* m_table = nullptr;
    Sample* m_deltas = nullptr;
    Sample* m_history = nullptr;
    int m_workOffset = 0; // samples from the history's start to its working start
};

class CResampleFloat final : public CResampleKind<float>
{
public:
    CResampleFloat(int quality, int maxBlock, int numChannels, bool flag)
        : CResampleKind<float>(quality, maxBlock, numChannels, flag)
    {
    }
};

class CResampleInt final : public CResampleKind<std::int16_t>
{
public:
    CResampleInt(int quality, int maxBlock, int numChannels, bool flag)
        : CResampleKind<std::int16_t>(quality, maxBlock, numChannels, flag)
    {
    }
};
