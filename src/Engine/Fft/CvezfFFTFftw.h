#pragma once

#include "Engine/Fft/CvezfFFT_If.h"
#include "Engine/Memory/vezAllocator.h"

#include <fftw3.h>

struct VectorKernels;

// The vector-library FFT object: FFTW in single precision, separate spectrum layout
// (X0, Re X1 .. Re X_{H-1}, X_H, Im X1 .. Im X_{H-1}). A real transform of N points runs as a
// complex one of H = N/2 points on the even and odd samples, with one pass that separates their
// spectra: with FFTW_ESTIMATE plans that is two to three times quicker than FFTW's own real
// transform. Both plans are made at creation with FFTW_ESTIMATE, so every run computes the same
// numbers; the transforms only execute them on the object's own buffers (FFTW's execute is
// thread-safe, its planner is not), allocating nothing.
class CvezfFFTFftw : public CvezfFFT_If, public vezAllocatedObject
{
public:
    CvezfFFTFftw(int blockSize, int zeroFillFactor, _Fft_Windows_ window);
    ~CvezfFFTFftw() override;

    void vezfFFT(float* out, const float* in) override;
    void vezfFFTScaled(float* out, const float* in, float scale) override;
    void vezfIFFT(float* out, const float* in) override;
    // Makes both plans; 0 on success, 1000001 (planning nothing) when too little memory is free
    // for FFTW's planner to be safe from ending the program, 5000003 when FFTW refuses the size.
    int BuildFFTTables() override;
    void FreeFFTTables() override;
    // Allocates the window and the buffers, fills the window and makes the plans.
    // Throws std::bad_alloc.
    void Init() override;

private:
    bool canUseDirectly(const float* p) const;

    float* m_time = nullptr;    // N real samples = H complex ones, aligned for FFTW's widest vectors
    float* m_complex = nullptr; // H interleaved complex values, aligned likewise
    float* m_cos = nullptr;     // cos and sin of 2 pi k / N for k = 0 .. H/2
    float* m_sin = nullptr;
    void* m_timeBlock = nullptr;
    void* m_complexBlock = nullptr;
    void* m_twiddleBlock = nullptr;
    const VectorKernels* m_kernels;
    fftwf_plan m_forward = nullptr;
    fftwf_plan m_inverse = nullptr;
};

// Installed as vezfFFTCreateInstance / vezfFFTDestroyInstance by the vector-library set, with the
// same results and failures as the portable factory.
int vezfFFTCreateInstance_Fftw(CvezfFFT_If*& out, int blockSize, int zeroFillFactor,
                               CvezfFFT_If::_Fft_Windows_ window);
int vezfFFTDestroyInstance_Fftw(CvezfFFT_If*& fft);
