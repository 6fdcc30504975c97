#pragma once

#include "Engine/Fft/CvezfFFT_If.h"
#include "Engine/ResultCodes.h"

#include <new>

// What the factory functions of every FFT kind share: the size checks, and construction that
// leaves nothing behind when memory runs out.
namespace FftKindFactory
{
inline bool isPowerOfTwo(int v)
{
    return v > 0 && (v & (v - 1)) == 0;
}

// 5000003 (and a null object) when blockSize is not a multiple of 4, either size is below 1 or
// not a power of two. Memory exhaustion deletes what was built and throws std::bad_alloc.
template <typename Kind>
int create(CvezfFFT_If*& out, int blockSize, int zeroFillFactor, CvezfFFT_If::_Fft_Windows_ window)
{
    out = nullptr;
    if (blockSize % 4 != 0 || !isPowerOfTwo(blockSize) || !isPowerOfTwo(zeroFillFactor))
        return k_resultInvalidArgument;
    Kind* fft = nullptr;
    try
    {
        fft = new Kind(blockSize, zeroFillFactor, window);
        fft->Init();
    }
    catch (const std::bad_alloc&)
    {
        delete fft;
        throw std::bad_alloc();
    }
    out = fft;
    return k_resultOk;
}

// 5000003 for null or an object of another kind; otherwise destroys it and nulls the pointer.
template <typename Kind>
int destroy(CvezfFFT_If*& fft)
{
    auto* own = dynamic_cast<Kind*>(fft);
    if (own == nullptr)
        return k_resultInvalidArgument;
    delete own;
    fft = nullptr;
    return k_resultOk;
}
} // namespace FftKindFactory
