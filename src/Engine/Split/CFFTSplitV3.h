#pragma once

#include "Engine/Fft/CvezfFFT_If.h"
#include "Engine/Memory/vezAllocator.h"
#include "Engine/Split/CSpectralEnvelopeV3.h"

// Short-time Fourier analysis with 50 % overlap that resynthesises two signals per channel: the
// full band and the upper band (every bin below the crossover removed with a short fade). With a
// formant shift set, both carry it: the spectrum is divided by its envelope and multiplied by the
// envelope read at scaled frequencies. Output lags the input by N/2 frames and comes in whole
// hops. Allocates only at creation.
class CFFTSplitV3 : public vezAllocatedObject
{
public:
    static constexpr int k_maxChannels = 48;

    // 5000004 for a rate below 8000 Hz, 5000005 for a channel count outside 1 .. 48, 5000003 for
    // an FFT size that is not a power of two of at least 16, 1000001 when memory runs out.
    static int CreateInstance(CFFTSplitV3*& out, int sampleRate, int numChannels, float crossoverHz, int fftSize,
                              int capacity);
    static int DestroyInstance(CFFTSplitV3*& split);

    virtual ~CFFTSplitV3();
    CFFTSplitV3(const CFFTSplitV3&) = delete;
    CFFTSplitV3& operator=(const CFFTSplitV3&) = delete;

    // Appends frames (in null: flushes one hop of silence) and returns the frames written to each
    // output row (a multiple of the hop size). Non-finite samples enter as silence.
    int ProcessData(float** in, float** fullOut, float** bandOut, int frames, float offset);
    void Reset();
    int GetHopSize() const { return m_hopSize; }
    void SetEnvelopeShift(float shift) { m_envelopeShift = shift; }
    float GetEnvelopeShift() const { return m_envelopeShift; }
    void SetEnvelopeOrder(int order);
    int GetEnvelopeOrder() const { return m_envelope->GetOrder(); }
    int GetSplitBin() const { return m_splitBin; }
    int GetEnvelopeLimit() const { return m_envelopeLimit; }

    void SetBuffer2Zero(float* spectrum, int firstBin, int endBin) const;
    void ShiftEnvelopeAndMultiply(const float* envelope, float* spectrum, float shift) const;

private:
    CFFTSplitV3(int sampleRate, int numChannels, float crossoverHz, int fftSize, int capacity);
    int Init();
    void applyOrder(int order);
    void overlapAddHop(float* out, float* carry, const float* time) const;

    float m_sampleRate;
    float m_envelopeShift = 1.0f;
    float m_channelSplitBin[k_maxChannels] = {};
    int m_numChannels;
    int m_fill;
    int m_overlap;
    int m_capacity;
    int m_fftSize;
    int m_hopSize;
    int m_splitBin;
    int m_envelopeLimit = 0;
    int m_cpuType = 0;
    float* m_input[k_maxChannels] = {};
    // Per channel, the second half of the last frame, which the next frame's first half completes.
    float* m_fullAccumulator[k_maxChannels] = {};
    float* m_bandAccumulator[k_maxChannels] = {};
    float* m_work = nullptr;
    float* m_work2 = nullptr;
    float* m_work3 = nullptr;
    float* m_window = nullptr;
    CvezfFFT_If* m_fft = nullptr;
    CSpectralEnvelopeV3* m_envelope = nullptr;
};
