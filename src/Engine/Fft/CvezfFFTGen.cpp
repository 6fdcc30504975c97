/*
 * Provides the portable transform, running rdft in place on the caller's output for the forward
 * direction and on a scratch buffer for the inverse. The work tables in m_ip and m_w are filled by
 * the first transform and reused by later ones, so even a transform changes the object's state.
 */
#include "Engine/Fft/CvezfFFTGen.h"

#include "Engine/Fft/FftKindFactory.h"
#include "Engine/Fft/Rdft.h"
#include "Engine/Vector/VectorOperations.h"

#include <cmath>
#include <cstring>

CvezfFFTGen::CvezfFFTGen(int blockSize, int zeroFillFactor, _Fft_Windows_ window)
    : CvezfFFT_If(blockSize, zeroFillFactor, window)
{
}

CvezfFFTGen::~CvezfFFTGen()
{
    vezfFree(m_window);
    if (m_ip != nullptr)
        vezAllocator::free(m_ip);
    if (m_w != nullptr)
        vezAllocator::free(m_w);
    if (m_scratch != nullptr)
        vezAllocator::free(m_scratch);
}

void CvezfFFTGen::Init()
{
    const int n = m_fftSize;
    m_window = vezfMalloc(m_blockSize);
    m_ip = static_cast<int*>(vezAllocator::malloc(static_cast<int>(sizeof(int)), 8));
    m_w = static_cast<float*>(vezAllocator::malloc(rdftWorkSize(n) * static_cast<int>(sizeof(float)), 8));
    m_scratch = static_cast<float*>(vezAllocator::malloc(n * static_cast<int>(sizeof(float)), 8));
    // ip[0] = 0 means the tables are not built yet; the first transform builds them.
    m_ip[0] = 0;
    CalculateWindow(m_windowType);
}

void CvezfFFTGen::vezfFFT(float* out, const float* in)
{
    // The transform runs inside out, which therefore needs room for m_fftSize floats although in
    // supplies only m_blockSize.
    if (out != in)
        std::memcpy(out, in, static_cast<std::size_t>(m_blockSize) * sizeof(float));
    if (m_fftSize > m_blockSize)
        vezfSetZero(out + m_blockSize, m_fftSize - m_blockSize);
    if (m_windowType != WindowRectangular)
        vezfRealMul_I(out, m_window, m_blockSize);
    rdft(m_fftSize, 1, out, m_ip, m_w);
}

void CvezfFFTGen::vezfIFFT(float* out, const float* in)
{
    // rdft overwrites its array, in is const, and out need hold only m_blockSize samples, so the
    // full-length work happens in m_scratch. After the final doubling a forward and inverse pair
    // returns N times the signal: for N = 8, a sample of 1 leaves rdft as 4 and ends as 8.
    std::memcpy(m_scratch, in, static_cast<std::size_t>(m_fftSize) * sizeof(float));
    rdft(m_fftSize, -1, m_scratch, m_ip, m_w);
    std::memcpy(out, m_scratch, static_cast<std::size_t>(m_blockSize) * sizeof(float));
    // rdft's inverse gives N/2 times the input.
    vezfRealMulC_I(out, 2.0f, m_blockSize);
}

int vezfFFTCreateInstance_Generic(CvezfFFT_If*& out, int blockSize, int zeroFillFactor,
                                  CvezfFFT_If::_Fft_Windows_ window)
{
    return FftKindFactory::create<CvezfFFTGen>(out, blockSize, zeroFillFactor, window);
}

int vezfFFTDestroyInstance_Generic(CvezfFFT_If*& fft)
{
    return FftKindFactory::destroy<CvezfFFTGen>(fft);
}
