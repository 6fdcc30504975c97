#pragma once

namespace dADEVOZI
{
// A second-order IIR filter for interleaved or planar float audio, one of seven responses
// designed by the bilinear transform. Made and destroyed only through the factory pair.
// Allocates only in CreateInstance; Process never allocates. One thread at a time per object.
class CEqIf
{
public:
    enum _EQ_Modes
    {
        LowShelf = 0,
        HighShelf = 1,
        Peak = 2,
        LowPass = 3,  // Butterworth; passes the signal through above 0.45 of the rate
        HighPass = 4, // Butterworth; passes the signal through below 0.01 of the rate
        PeakWithoutDirect = 5,
        OnePoleLowPass = 6
    };

    // 0, or 1000001 with out null when memory cannot be had.
    static int CreateInstance(CEqIf*& out, int sampleRate, int numChannels, _EQ_Modes type);
    static int DestroyInstance(CEqIf*& eq);

    // Interleaved frames; in and out may be the same buffer.
    virtual void Process(const float* in, float* out, int frames) = 0;
    // One array per channel; in and out may be the same arrays.
    virtual void Process(const float** in, float** out, int frames) = 0;
    // Takes effect at the start of the next Process call.
    virtual int SetFilterParameter(float freqHz, float gainDb, float q) = 0;
    // Reports the last design; any pointer may be null.
    virtual void GetFilterParameter(float* freqHz, float* gainDb, float* q) const = 0;
    virtual _EQ_Modes GetFilterType() const = 0;
    // Clears the filter history; the coefficients stay.
    virtual void Reset() = 0;
    virtual ~CEqIf() = default;

protected:
    CEqIf() = default;
    CEqIf(const CEqIf&) = default;
    CEqIf& operator=(const CEqIf&) = default;
};
} // namespace dADEVOZI
