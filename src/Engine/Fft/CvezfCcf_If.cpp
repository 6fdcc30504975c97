/*
 * Correlates two real sequences by multiplying one spectrum with the conjugate of the other and
 * transforming back. The inputs are copied into zero-padded work buffers, which the transforms
 * then overwrite, so one object serves one call at a time. Creation sizes the transform from the
 * longest input allowed and then allocates everything the calls need.
 */
#include "Engine/Fft/CvezfCcf_If.h"

#include "Engine/ResultCodes.h"
#include "Engine/Vector/VectorOperations.h"

#include <algorithm>
#include <cstring>
#include <new>

CvezfCcf_If::CvezfCcf_If(int fftSize, bool normalise) : m_fftSize(fftSize), m_normalise(normalise) {}

CvezfCcf_If::~CvezfCcf_If()
{
    if (m_fft != nullptr)
        vezfFFTDestroyInstance(m_fft);
    vezfFree(m_bufferX);
    vezfFree(m_bufferY);
}

// Kept apart from the constructor so that, if an allocation throws, the object already exists and
// its destructor can release the part obtained.
void CvezfCcf_If::allocate()
{
    vezfFFTCreateInstance(m_fft, m_fftSize, 1, CvezfFFT_If::WindowRectangular);
    m_bufferX = vezfMalloc(m_fftSize);
    m_bufferY = vezfMalloc(m_fftSize);
}

void CvezfCcf_If::vezfCcf(float* out, const float* x, const float* y, const int* lengths)
{
    const int n = m_fftSize;
    const int lx = lengths[0];
    const int ly = lengths[1];
    // Only the padding after each input needs clearing; the inputs overwrite the rest.
    std::memcpy(m_bufferX, x, static_cast<std::size_t>(lx) * sizeof(float));
    std::memcpy(m_bufferY, y, static_cast<std::size_t>(ly) * sizeof(float));
    vezfSetZero(m_bufferX + lx, n - lx);
    vezfSetZero(m_bufferY + ly, n - ly);

    float sigmaX = 1.0f;
    float sigmaY = 1.0f;
    if (m_normalise)
    {
        // The deviations must be taken before the in-place transforms destroy the samples, and
        // over the input lengths alone so that the padding does not count.
        vezfRealCalcStd(m_bufferX, &sigmaX, lx);
        vezfRealCalcStd(m_bufferY, &sigmaY, ly);
    }

    m_fft->vezfFFT(m_bufferX, m_bufferX);
    m_fft->vezfFFT(m_bufferY, m_bufferY);
    // The conjugate turns the product from a convolution into a correlation. The factor 1 / n then
    // removes the gain of the unscaled forward and inverse pair.
    vezfCompConj_I(m_bufferY, n);
    vezfCompMul_I(m_bufferX, m_bufferY, n / 2);
    vezfRealMulC_I(m_bufferX, 1.0f / static_cast<float>(n), n);
    const int shorter = std::min(lx, ly);
    if (m_normalise)
        vezfRealMulC_I(m_bufferX, 1.0f / (static_cast<float>(shorter) * sigmaX * sigmaY), n);
    m_fft->vezfIFFT(m_bufferX, m_bufferX);

    if (out == nullptr)
        return;
    // Negative lags wrapped to the end of the buffer; put them in front of lag 0.
    const int total = lx + ly - 1;
    // With lx = 5 and ly = 3 there are 7 lags: -2 and -1 come from the last two buffer elements,
    // then 0 to 4 from its start.
    const int negativeLags = shorter - 1;
    std::memcpy(out, m_bufferX + n - negativeLags, static_cast<std::size_t>(negativeLags) * sizeof(float));
    std::memcpy(out + negativeLags, m_bufferX,
                static_cast<std::size_t>(total - negativeLags) * sizeof(float));
}

int vezfCCFCreateInstance(CvezfCcf_If*& out, int maxLength, bool normalise)
{
    vezVecLibDispatcher(-1);
    out = nullptr;
    if (maxLength < 1)
        return k_resultInvalidArgument;
    // At least 4: the smallest transform an FFT object accepts (maxLength 1 would ask for 2).
    int fftSize = 4;
    while (fftSize < 2 * maxLength)
        fftSize <<= 1;
    CvezfCcf_If* ccf = nullptr;
    try
    {
        ccf = new CvezfCcf_If(fftSize, normalise);
        ccf->allocate();
    }
    catch (const std::bad_alloc&)
    {
        delete ccf;
        // A shortage of memory reaches the caller as an exception with out still null, whereas a
        // bad length is a returned code.
        throw std::bad_alloc();
    }
    out = ccf;
    return k_resultOk;
}

int vezfCCFDestroyInstance(CvezfCcf_If*& p)
{
    if (p == nullptr)
        return k_resultInvalidArgument;
    delete p;
    p = nullptr;
    return k_resultOk;
}
