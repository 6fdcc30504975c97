#pragma once

#include "Engine/Fft/CvezfFFT_If.h"
#include "Engine/Memory/vezAllocator.h"

// True-envelope estimate of a magnitude spectrum: the log spectrum is smoothed by a cepstral
// lifter and raised to the smoothed curve, again and again, until the curve lies within one
// natural-log unit of every peak. Allocates only at creation.
class CSpectralEnvelopeV3 : public vezAllocatedObject
{
public:
    // Upper bound on the smoothing passes; real spectra settle within a handful.
    static constexpr int k_maxIterations = 40;

    static int CreateInstance(CSpectralEnvelopeV3*& out, int size);
    // 5000003 for null; otherwise deletes and nulls.
    static int DestroyInstance(CSpectralEnvelopeV3*& envelope);

    virtual ~CSpectralEnvelopeV3();
    CSpectralEnvelopeV3(const CSpectralEnvelopeV3&) = delete;
    CSpectralEnvelopeV3& operator=(const CSpectralEnvelopeV3&) = delete;

    // magnitude: N/2 magnitudes in an array of N floats (overwritten). envelopeOut: N floats, the
    // linear envelope in the packed-spectrum layout. Non-finite magnitudes count as silence.
    void ProcessData(float* magnitude, float* envelopeOut);
    void SetOrder(int order);
    int GetOrder() const { return m_order; }
    // Passes the last ProcessData needed (for tests of the bound).
    int GetLastIterations() const { return m_lastIterations; }

private:
    explicit CSpectralEnvelopeV3(int size);
    void Init();

    int m_size;
    int m_order = 0;
    int m_lifterLength = 0;
    int m_cpuType = 0;
    int m_lastIterations = 0;
    float m_threshold = 1.0f;
    float* m_cepstrum = nullptr; // the smoothed cepstrum, zero past the lifter
    float* m_spectrum = nullptr; // the transform of the log spectrum
    float* m_accumulator = nullptr;
    float* m_lifter = nullptr;
    CvezfFFT_If* m_fft = nullptr;
};
