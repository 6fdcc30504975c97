/*
 * Computes real transforms with FFTW by treating N real samples as N/2 complex ones and letting a
 * vector kernel convert between that half-size spectrum and the real one. Init allocates the
 * aligned buffers and twiddles before making the plans, because the plans are tied to those
 * buffers. Each transform passes through m_complex and uses m_time only when the caller's array
 * cannot serve directly. These shared work buffers limit an object to one transform at a time.
 */
#include "Engine/Fft/CvezfFFTFftw.h"

#include "Engine/Fft/FftKindFactory.h"
#include "Engine/Vector/VectorKernels.h"
#include "Engine/Vector/VectorOperations.h"
#include "Platform/FftwPlanner.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>

namespace
{
// FFTW picks its widest codelets only for arrays aligned as wide as its widest vectors.
constexpr std::uintptr_t k_fftwAlignment = 64;

// Rounds the address up to a multiple of 64, for instance 0x1010 to 0x1040. That moves it by at
// most 63 bytes, which the extra 64 requested cover. The block pointer keeps the original address,
// the one that must be freed.
float* allocateAligned(void*& block, int floats)
{
    block = vezAllocator::malloc(floats * static_cast<int>(sizeof(float)) + static_cast<int>(k_fftwAlignment), 64);
    const auto address = reinterpret_cast<std::uintptr_t>(block);
    const auto aligned = (address + k_fftwAlignment - 1) & ~(k_fftwAlignment - 1);
    return reinterpret_cast<float*>(aligned);
}

} // namespace

CvezfFFTFftw::CvezfFFTFftw(int blockSize, int zeroFillFactor, _Fft_Windows_ window)
    : CvezfFFT_If(blockSize, zeroFillFactor, window), m_kernels(&vectorKernelsBest())
{
}

CvezfFFTFftw::~CvezfFFTFftw()
{
    FreeFFTTables();
    vezfFree(m_window);
    if (m_timeBlock != nullptr)
        vezAllocator::free(m_timeBlock);
    if (m_complexBlock != nullptr)
        vezAllocator::free(m_complexBlock);
    if (m_twiddleBlock != nullptr)
        vezAllocator::free(m_twiddleBlock);
}

void CvezfFFTFftw::Init()
{
    const int half = m_fftSize / 2;
    m_window = vezfMalloc(m_blockSize);
    m_time = allocateAligned(m_timeBlock, m_fftSize);
    m_complex = allocateAligned(m_complexBlock, 2 * half);
    // For N = 16, half is 8 and k runs from 0 to 4. The sines follow the cosines directly in one
    // block, so m_sin need not lie on a 64-byte boundary.
    const int twiddles = half / 2 + 1;
    m_cos = allocateAligned(m_twiddleBlock, 2 * twiddles);
    m_sin = m_cos + twiddles;
    std::memset(m_time, 0, static_cast<std::size_t>(m_fftSize) * sizeof(float));
    std::memset(m_complex, 0, static_cast<std::size_t>(2 * half) * sizeof(float));
    for (int k = 0; k < twiddles; ++k)
    {
        const double angle = 2.0 * 3.14159265358979323846 * k / m_fftSize;
        m_cos[k] = static_cast<float>(std::cos(angle));
        m_sin[k] = static_cast<float>(std::sin(angle));
    }
    CalculateWindow(m_windowType);
    // Every size that reaches here is valid, so the plans are refused only for want of memory.
    if (BuildFFTTables() != k_resultOk)
        throw std::bad_alloc();
}

int CvezfFFTFftw::BuildFFTTables()
{
    if (m_forward != nullptr)
        return k_resultOk;
    const int half = m_fftSize / 2;
    // Each even sample becomes a real part and the odd sample after it the imaginary part.
    auto* samples = reinterpret_cast<fftwf_complex*>(m_time);
    auto* spectrum = reinterpret_cast<fftwf_complex*>(m_complex);
    // Under the lock no other plan can take the headroom before this one is made.
    const std::lock_guard<std::mutex> lock(fftwPlannerLock());
    if (!hasMemoryHeadroom(fftwPlannerHeadroom()))
        return k_resultOutOfMemory;
    // The forward plan must preserve its input because it may run straight on the caller's const
    // array. The inverse reads only m_complex, which is scratch.
    m_forward = fftwf_plan_dft_1d(half, samples, spectrum, FFTW_FORWARD, FFTW_ESTIMATE | FFTW_PRESERVE_INPUT);
    m_inverse = fftwf_plan_dft_1d(half, spectrum, samples, FFTW_BACKWARD, FFTW_ESTIMATE);
    noteFftwPlanMade();
    return (m_forward != nullptr && m_inverse != nullptr) ? k_resultOk : k_resultInvalidArgument;
}

void CvezfFFTFftw::FreeFFTTables()
{
    destroyFftwPlans(m_forward, m_inverse);
}

// FFTW may run a plan on other arrays aligned like the planned ones: a whole unwindowed block
// is read, and a whole block written, in place, without the copy through m_time.
bool CvezfFFTFftw::canUseDirectly(const float* p) const
{
    // With zero filling the caller's array may hold just m_blockSize samples, fewer than the plan
    // would touch, so the sizes must match as well as the alignment.
    return m_blockSize == m_fftSize && fftwf_alignment_of(const_cast<float*>(p)) == fftwf_alignment_of(m_time);
}

void CvezfFFTFftw::vezfFFT(float* out, const float* in)
{
    vezfFFTScaled(out, in, 1.0f);
}

void CvezfFFTFftw::vezfFFTScaled(float* out, const float* in, float scale)
{
    const int half = m_fftSize / 2;
    const float* samples = in;
    // Windowing and padding need a copy, since the input may not be altered. The spectrum goes to
    // m_complex first, so out may be the same array as in.
    if (m_windowType != WindowRectangular || !canUseDirectly(in))
    {
        std::memmove(m_time, in, static_cast<std::size_t>(m_blockSize) * sizeof(float));
        if (m_fftSize > m_blockSize)
            vezfSetZero(m_time + m_blockSize, m_fftSize - m_blockSize);
        if (m_windowType != WindowRectangular)
            vezfRealMul_I(m_time, m_window, m_blockSize);
        samples = m_time;
    }
    // The plan preserves its input (FFTW's default for complex transforms).
    fftwf_execute_dft(m_forward, reinterpret_cast<fftwf_complex*>(const_cast<float*>(samples)),
                      reinterpret_cast<fftwf_complex*>(m_complex));
    m_kernels->realSpectrumFromHalf(out, out + half, m_complex, m_cos, m_sin, half, scale);
}

void CvezfFFTFftw::vezfIFFT(float* out, const float* in)
{
    const int half = m_fftSize / 2;
    // The whole input spectrum is consumed here before out is written, so an in-place call works.
    m_kernels->halfFromRealSpectrum(m_complex, in, in + half, m_cos, m_sin, half);
    float* samples = canUseDirectly(out) ? out : m_time;
    fftwf_execute_dft(m_inverse, reinterpret_cast<fftwf_complex*>(m_complex), reinterpret_cast<fftwf_complex*>(samples));
    // Only the first m_blockSize samples go back; the zero-filled tail is dropped.
    if (samples != out)
        std::memcpy(out, m_time, static_cast<std::size_t>(m_blockSize) * sizeof(float));
}

int vezfFFTCreateInstance_Fftw(CvezfFFT_If*& out, int blockSize, int zeroFillFactor,
                               CvezfFFT_If::_Fft_Windows_ window)
{
    return FftKindFactory::create<CvezfFFTFftw>(out, blockSize, zeroFillFactor, window);
}

int vezfFFTDestroyInstance_Fftw(CvezfFFT_If*& fft)
{
    return FftKindFactory::destroy<CvezfFFTFftw>(fft);
}
