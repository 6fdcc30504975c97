#include "Engine/Fft/CvezfFFTFftw.h"

#include "Engine/ResultCodes.h"
#include "Engine/Vector/VectorOperations.h"

#include <cmath>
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
    if (m_twiddleBlock != nullptr)
        vezAllocator::free(m_twiddleBlock);
}

void CvezfFFTFftw::Init()
{
    const int half = m_fftSize / 2;
    m_window = vezfMalloc(m_blockSize);
    m_time = allocateAligned(m_timeBlock, m_fftSize);
    m_complex = allocateAligned(m_complexBlock, 2 * half);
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
    if (BuildFFTTables() != k_resultOk)
        throw std::bad_alloc();
}

int CvezfFFTFftw::BuildFFTTables()
{
    if (m_forward != nullptr)
        return k_resultOk;
    const int half = m_fftSize / 2;
    auto* samples = reinterpret_cast<fftwf_complex*>(m_time);
    auto* spectrum = reinterpret_cast<fftwf_complex*>(m_complex);
    const std::lock_guard<std::mutex> lock(plannerLock());
    m_forward = fftwf_plan_dft_1d(half, samples, spectrum, FFTW_FORWARD, FFTW_ESTIMATE);
    m_inverse = fftwf_plan_dft_1d(half, spectrum, samples, FFTW_BACKWARD, FFTW_ESTIMATE);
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

// Z = the H-point DFT of z[m] = x[2m] + i x[2m+1]. Bins k and H - k of Z give the even samples'
// spectrum E_k = (Z_k + conj Z_{H-k}) / 2 and the odd ones' O_k = (Z_k - conj Z_{H-k}) / 2i;
// then X_k = E_k + W^k O_k and X_{H-k} = conj(E_k) - conj(W^k O_k), W = e^(-2 pi i / N).
void CvezfFFTFftw::vezfFFT(float* out, const float* in)
{
    const int half = m_fftSize / 2;
    std::memmove(m_time, in, static_cast<std::size_t>(m_blockSize) * sizeof(float));
    if (m_fftSize > m_blockSize)
        vezfSetZero(m_time + m_blockSize, m_fftSize - m_blockSize);
    if (m_windowType != WindowRectangular)
        vezfRealMul_I(m_time, m_window, m_blockSize);
    fftwf_execute_dft(m_forward, reinterpret_cast<fftwf_complex*>(m_time), reinterpret_cast<fftwf_complex*>(m_complex));

    const float* z = m_complex;
    float* re = out;
    float* im = out + half;
    re[0] = z[0] + z[1];
    im[0] = z[0] - z[1]; // X_H, in the place of Im X0
    for (int k = 1; k <= half / 2; ++k)
    {
        const int j = half - k;
        const float evenRe = 0.5f * (z[2 * k] + z[2 * j]);
        const float evenIm = 0.5f * (z[2 * k + 1] - z[2 * j + 1]);
        const float oddRe = 0.5f * (z[2 * k + 1] + z[2 * j + 1]);
        const float oddIm = -0.5f * (z[2 * k] - z[2 * j]);
        const float turnedRe = m_cos[k] * oddRe + m_sin[k] * oddIm;
        const float turnedIm = m_cos[k] * oddIm - m_sin[k] * oddRe;
        re[k] = evenRe + turnedRe;
        im[k] = evenIm + turnedIm;
        re[j] = evenRe - turnedRe;
        im[j] = turnedIm - evenIm;
    }
}

// The forward pass run backwards: Z_k = (X_k + conj X_{H-k}) + i (X_k - conj X_{H-k}) conj(W^k),
// whose inverse H-point DFT is N (x[2m] + i x[2m+1]).
void CvezfFFTFftw::vezfIFFT(float* out, const float* in)
{
    const int half = m_fftSize / 2;
    const float* re = in;
    const float* im = in + half;
    float* z = m_complex;
    z[0] = re[0] + im[0];
    z[1] = re[0] - im[0];
    for (int k = 1; k <= half / 2; ++k)
    {
        const int j = half - k;
        const float evenRe = re[k] + re[j];
        const float evenIm = im[k] - im[j];
        const float differenceRe = re[k] - re[j];
        const float differenceIm = im[k] + im[j];
        const float oddRe = differenceRe * m_cos[k] - differenceIm * m_sin[k];
        const float oddIm = differenceRe * m_sin[k] + differenceIm * m_cos[k];
        z[2 * k] = evenRe - oddIm;
        z[2 * k + 1] = evenIm + oddRe;
        z[2 * j] = evenRe + oddIm;
        z[2 * j + 1] = oddRe - evenIm;
    }
    fftwf_execute_dft(m_inverse, reinterpret_cast<fftwf_complex*>(m_complex), reinterpret_cast<fftwf_complex*>(m_time));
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
