#pragma once

#include "Engine/Fft/CvezfFFT_If.h"
#include "Engine/Memory/vezAllocator.h"

// Full linear cross-correlation c[m] = sum_l x[l + m] * y[l] of two real sequences through one
// FFT of the smallest power of two N >= 2 * maxLength, so the circular correlation of the
// zero-filled buffers equals the linear one at every lag written out. All memory is allocated at
// creation; a call costs two forward and one inverse FFT. One thread at a time per object.
class CvezfCcf_If : public vezAllocatedObject
{
public:
    virtual ~CvezfCcf_If();

    CvezfCcf_If(const CvezfCcf_If&) = delete;
    CvezfCcf_If& operator=(const CvezfCcf_If&) = delete;

    // lengths[0] = lx, lengths[1] = ly, each at most maxLength. out is null (compute only) or has
    // room for lx + ly - 1 values: lags -(E - 1) .. lx + ly - 1 - E in increasing order,
    // E = min(lx, ly), which is the whole correlation when lx >= ly.
    void vezfCcf(float* out, const float* x, const float* y, const int* lengths);

    int GetFftSize() const { return m_fftSize; }

private:
    friend int vezfCCFCreateInstance(CvezfCcf_If*& out, int maxLength, bool normalise);
    friend int vezfCCFDestroyInstance(CvezfCcf_If*& p);

    CvezfCcf_If(int fftSize, bool normalise);
    void allocate();

    int m_fftSize;
    bool m_normalise;
    float* m_bufferX = nullptr;
    float* m_bufferY = nullptr;
    CvezfFFT_If* m_fft = nullptr;
};

// 5000003 and a null object when maxLength < 1. Normalisation divides by min(lx, ly) and both
// sample standard deviations (undefined for a constant input).
int vezfCCFCreateInstance(CvezfCcf_If*& out, int maxLength, bool normalise);
// 5000003 for null; otherwise destroys the object and nulls the pointer.
int vezfCCFDestroyInstance(CvezfCcf_If*& p);
