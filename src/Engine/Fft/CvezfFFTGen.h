#pragma once

#include "Engine/Fft/CvezfFFT_If.h"
#include "Engine/Memory/vezAllocator.h"

// The portable FFT object: the engine's own radix-4 real FFT, interleaved spectrum layout.
// Its twiddle and bit-reversal tables are built on the first transform and kept.
class CvezfFFTGen : public CvezfFFT_If, public vezAllocatedObject
{
public:
    CvezfFFTGen(int blockSize, int zeroFillFactor, _Fft_Windows_ window);
    ~CvezfFFTGen() override;

    void vezfFFT(float* out, const float* in) override;
    void vezfIFFT(float* out, const float* in) override;
    // The tables are built lazily inside the transform; nothing to do here.
    int BuildFFTTables() override { return 0; }
    void FreeFFTTables() override {}
    // Allocates the window and the working buffers and fills the window. Throws std::bad_alloc.
    void Init() override;

private:
    int* m_ip = nullptr;
    float* m_w = nullptr;
    float* m_scratch = nullptr;
};

// Installed as vezfFFTCreateInstance / vezfFFTDestroyInstance by the portable set.
// Result 5000003 (and a null object) when blockSize is not a multiple of 4, either size is below 1
// or not a power of two. Memory exhaustion leaves nothing behind and throws std::bad_alloc.
int vezfFFTCreateInstance_Generic(CvezfFFT_If*& out, int blockSize, int zeroFillFactor,
                                  CvezfFFT_If::_Fft_Windows_ window);
// 5000003 for null or an object of another kind; otherwise destroys it and nulls the pointer.
int vezfFFTDestroyInstance_Generic(CvezfFFT_If*& fft);
