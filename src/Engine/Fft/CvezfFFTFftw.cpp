#include "Engine/Fft/CvezfFFTFftw.h"

#include "Engine/ResultCodes.h"
#include "Engine/Vector/VectorKernels.h"
#include "Engine/Vector/VectorOperations.h"

#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>

namespace
{
// FFTW's planner keeps process-wide state: plans are made and destroyed one at a time. Only
// creation and destruction take this lock, never a transform.
std::mutex& plannerLock()
{
    static std::mutex lock;
    return lock;
}

// FFTW picks its widest codelets only for arrays aligned as wide as its widest vectors.
constexpr std::uintptr_t k_fftwAlignment = 64;

float* allocateAligned(void*& block, int floats)
{
    block = vezAllocator::malloc(floats * static_cast<int>(sizeof(float)) + static_cast<int>(k_fftwAlignment), 64);
    const auto address = reinterpret_cast<std::uintptr_t>(block);
    const auto aligned = (address + k_fftwAlignment - 1) & ~(k_fftwAlignment - 1);
    return reinterpret_cast<float*>(aligned);
}

bool isPowerOfTwo(int v)
{
    return v > 0 && (v & (v - 1)) == 0;
}
} // namespace

CvezfFFTFftw::CvezfFFTFftw(int blockSize, int zeroFillFactor, _Fft_Windows_ window)
    : CvezfFFT_If(blockSize, zeroFillFactor, window)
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
}

void CvezfFFTFftw::Init()
{
    const int half = m_fftSize / 2;
    m_window = vezfMalloc(m_blockSize);
    m_time = allocateAligned(m_timeBlock, m_fftSize);
    m_complex = allocateAligned(m_complexBlock, 2 * (half + 1));
    std::memset(m_time, 0, static_cast<std::size_t>(m_fftSize) * sizeof(float));
    std::memset(m_complex, 0, static_cast<std::size_t>(2 * (half + 1)) * sizeof(float));
    CalculateWindow(m_windowType);
    if (BuildFFTTables() != k_resultOk)
        throw std::bad_alloc();
}

int CvezfFFTFftw::BuildFFTTables()
{
    if (m_forward != nullptr)
        return k_resultOk;
    auto* spectrum = reinterpret_cast<fftwf_complex*>(m_complex);
    const std::lock_guard<std::mutex> lock(plannerLock());
    m_forward = fftwf_plan_dft_r2c_1d(m_fftSize, m_time, spectrum, FFTW_ESTIMATE);
    m_inverse = fftwf_plan_dft_c2r_1d(m_fftSize, spectrum, m_time, FFTW_ESTIMATE);
    return (m_forward != nullptr && m_inverse != nullptr) ? k_resultOk : k_resultInvalidArgument;
}

void CvezfFFTFftw::FreeFFTTables()
{
    const std::lock_guard<std::mutex> lock(plannerLock());
    if (m_forward != nullptr)
        fftwf_destroy_plan(m_forward);
    if (m_inverse != nullptr)
        fftwf_destroy_plan(m_inverse);
    m_forward = nullptr;
    m_inverse = nullptr;
}

void CvezfFFTFftw::vezfFFT(float* out, const float* in)
{
    const int half = m_fftSize / 2;
    std::memmove(m_time, in, static_cast<std::size_t>(m_blockSize) * sizeof(float));
    if (m_fftSize > m_blockSize)
        vezfSetZero(m_time + m_blockSize, m_fftSize - m_blockSize);
    if (m_windowType != WindowRectangular)
        vezfRealMul_I(m_time, m_window, m_blockSize);
    fftwf_execute_dft_r2c(m_forward, m_time, reinterpret_cast<fftwf_complex*>(m_complex));
    // Bins 0 .. H-1 split into the two halves; X_H then takes the place of Im X0, which is 0.
    vectorKernelsBest().deinterleave(out, out + half, m_complex, half);
    out[half] = m_complex[2 * half];
}

void CvezfFFTFftw::vezfIFFT(float* out, const float* in)
{
    const int half = m_fftSize / 2;
    vectorKernelsBest().interleave(m_complex, in, in + half, half);
    // The place of Im X0 carried X_H; DC and Nyquist are real.
    m_complex[1] = 0.0f;
    m_complex[2 * half] = in[half];
    m_complex[2 * half + 1] = 0.0f;
    fftwf_execute_dft_c2r(m_inverse, reinterpret_cast<fftwf_complex*>(m_complex), m_time);
    std::memcpy(out, m_time, static_cast<std::size_t>(m_blockSize) * sizeof(float));
}

int vezfFFTCreateInstance_Fftw(CvezfFFT_If*& out, int blockSize, int zeroFillFactor,
                               CvezfFFT_If::_Fft_Windows_ window)
{
    out = nullptr;
    if (blockSize % 4 != 0 || !isPowerOfTwo(blockSize) || !isPowerOfTwo(zeroFillFactor))
        return k_resultInvalidArgument;
    CvezfFFTFftw* fft = nullptr;
    try
    {
        fft = new CvezfFFTFftw(blockSize, zeroFillFactor, window);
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

int vezfFFTDestroyInstance_Fftw(CvezfFFT_If*& fft)
{
    auto* own = dynamic_cast<CvezfFFTFftw*>(fft);
    if (own == nullptr)
        return k_resultInvalidArgument;
    delete own;
    fft = nullptr;
    return k_resultOk;
}
