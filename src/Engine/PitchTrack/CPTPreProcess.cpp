/*
 * Reduces interleaved audio to one channel, converts its rate and filters it, all within the
 * caller's buffer. Filter does the work and returns the new sample count, while Process adds the
 * write to a ring buffer. The resampler and both filters are held for the object's lifetime and
 * are reset together when a new stream starts.
 */
#include "Engine/PitchTrack/CPTPreProcess.h"

#include "Engine/Resample/ResampleInterface.h"
#include "Engine/ResultCodes.h"

#include <new>

namespace
{
constexpr int k_quality = 3;
// Equals the frequency at which the analysis ends its harmonic sum.
constexpr float k_lowPassHz = 4000.0f;
constexpr float k_highPassHz = 30.0f;
} // namespace

int CPTPreProcess::CreateInstance(CPTPreProcess*& out, int sampleRate, int numChannels)
{
    out = nullptr;
    CPTPreProcess* pre = nullptr;
    try
    {
        pre = new CPTPreProcess(sampleRate, numChannels);
        bool built = ResampleCreateInstance(&pre->m_resampler, k_quality, k_maxBlock, 1, CResampleBase::SampleFloat, 1) ==
                         k_resultOk &&
                     pre->m_resampler != nullptr;
        // Each step runs just if the ones before it succeeded, so a failure leaves the later
        // pointers null for release.
        built = built && dADEVOZI::CEqIf::CreateInstance(pre->m_lowPass, k_targetRate, 1, dADEVOZI::CEqIf::LowPass) == k_resultOk;
        built = built && dADEVOZI::CEqIf::CreateInstance(pre->m_highPass, k_targetRate, 1, dADEVOZI::CEqIf::HighPass) == k_resultOk;
        if (!built)
        {
            delete pre;
            return k_resultOutOfMemory;
        }
    }
    catch (const std::bad_alloc&)
    {
        delete pre;
        return k_resultOutOfMemory;
    }
    pre->m_lowPass->SetFilterParameter(k_lowPassHz, 0.0f, 1.0f);
    pre->m_highPass->SetFilterParameter(k_highPassHz, 0.0f, 1.0f);
    out = pre;
    return k_resultOk;
}

int CPTPreProcess::DestroyInstance(CPTPreProcess*& pre)
{
    if (pre == nullptr)
        return k_resultInvalidArgument;
    delete pre;
    pre = nullptr;
    return k_resultOk;
}

CPTPreProcess::~CPTPreProcess()
{
    release();
}

void CPTPreProcess::release()
{
    // Also reached after a partly failed creation, when some of these pointers are still null.
    ResampleDestroyInstance(&m_resampler);
    dADEVOZI::CEqIf::DestroyInstance(m_lowPass);
    dADEVOZI::CEqIf::DestroyInstance(m_highPass);
}

int CPTPreProcess::Filter(float* io, int n)
{
    const int c = m_numChannels;
    if (n < 1 || c < 1)
        return 0;
    // Downmix in place; the tiny offsets keep the sum of cancelling channels off denormals.
    for (int i = 0; i < n; ++i)
    {
        float sum = io[c * i];
        for (int k = 1; k < c; ++k)
            sum = sum + (io[c * i + k] + 1e-15f);
        io[i] = sum / static_cast<float>(c);
    }
    const int converted = Resample(m_resampler, io, io, 1, static_cast<unsigned>(n), static_cast<float>(m_sampleRate),
                                   static_cast<float>(m_targetRate));
    // The filters were created for the target rate, so they have to follow the resampler and cover
    // the converted count, not n.
    m_lowPass->Process(io, io, converted);
    m_highPass->Process(io, io, converted);
    return converted;
}

void CPTPreProcess::Process(float* io, CRingBuffer<float>* ring, int* n)
{
    *n = Filter(io, *n);
    ring->Write(io, *n);
}

void CPTPreProcess::Reset()
{
    // All three are cleared together so that nothing of the old stream leaks into the new one.
    m_resampler->Reset();
    m_lowPass->Reset();
    m_highPass->Reset();
}

int CPTPreProcess::GetFramesNeeded(int outFrames) const
{
    return ResampleGetSamplesNeeded(m_resampler, outFrames, static_cast<float>(m_sampleRate),
                                    static_cast<float>(m_targetRate));
}
