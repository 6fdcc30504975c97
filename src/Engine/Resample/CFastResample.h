#pragma once

#include "Engine/Memory/vezAllocator.h"

// Cubic resampler at the end of every core: reads a block at a fractional step and interpolates
// each output frame from four neighbouring input frames. A step above 1.0 shortens the signal and
// raises the pitch. The read position and the last three input frames carry over between calls,
// so consecutive blocks join without seams; the output is delayed by 2 input frames.
// Allocates only in Init; one thread at a time.
class CFastResample : public vezAllocatedObject
{
public:
    // 1 = cubic Hermite with Catmull-Rom tangents; any other value = the four-point cubic.
    using InterpolationType_t = int;

    CFastResample(int numChannels, int maxFrames, InterpolationType_t type);
    virtual ~CFastResample();

    CFastResample(const CFastResample&) = delete;
    CFastResample& operator=(const CFastResample&) = delete;

    // 0, or 1000001 when an allocation fails. Buffers hold maxFrames input frames per call.
    int Init(int maxFrames);
    void Reset();
    // Writes one frame per step position below frames (about frames / step) to out and returns
    // their number; out must have room for them. At most maxFrames input frames are read.
    int ProcessData(const float* const* in, int frames, float** out, float step);

private:
    void release();
    template <bool CubicHermite>
    int interpolateBlock(int n, float** out, float step);

    static constexpr int k_history = 4;

    int m_numChannels;
    int m_maxFrames;
    bool m_cubicHermite;
    float** m_channelBuffers = nullptr; // each points at element 4 of its storage
    double m_position = 0.0;
    int m_index = 0;
    float m_fraction = 0.0f;
};
