/*
 * Two first-order filters that run sample by sample, one on the previous input and one on the
 * previous output. Each instance remembers a single sample between calls, so it serves one channel
 * of one continuous stream.
 */
#include "Engine/Psola/CSimpleFIRFilter.h"

#include "Engine/ResultCodes.h"
#include "Platform/Avx2Clones.h"

#include <cmath>
#include <new>

// With c = -0.5 both weights have size 0.5, so a constant input cancels to 0; with c = 0.5 they
// add up to 1.
CSimpleFIRFilter::CSimpleFIRFilter(float coefficient)
    : m_coefficient(coefficient), m_gain(1.0f - std::fabs(coefficient))
{
}

int CSimpleFIRFilter::CreateInstance(CSimpleFIRFilter*& out, float coefficient)
{
    try
    {
        out = new CSimpleFIRFilter(coefficient);
    }
    catch (const std::bad_alloc&)
    {
        out = nullptr;
        return k_resultOutOfMemory;
    }
    return k_resultOk;
}

int CSimpleFIRFilter::DestroyInstance(CSimpleFIRFilter* filter)
{
    delete filter;
    return k_resultOk;
}

VEROD_AVX2_CLONES int CSimpleFIRFilter::Process(const float* in, float* out, int frames)
{
    for (int i = 0; i < frames; ++i)
    {
        // Saved before the write, since out[i] may be the same location as in[i].
        const float x = in[i];
        out[i] = m_coefficient * m_previousInput + m_gain * x;
        m_previousInput = x;
    }
    return k_resultOk;
}

// With c = -0.9 the feedback is 0.9 and the gain 0.1, so a constant 1 settles at 0.1 / (1 - 0.9) =
// 1. The recursion decays only while |c| is below 1.
CSimpleIIRFilter::CSimpleIIRFilter(float coefficient) : m_feedback(-coefficient), m_gain(1.0f + coefficient) {}

int CSimpleIIRFilter::CreateInstance(CSimpleIIRFilter*& out, float coefficient)
{
    try
    {
        out = new CSimpleIIRFilter(coefficient);
    }
    catch (const std::bad_alloc&)
    {
        out = nullptr;
        return k_resultOutOfMemory;
    }
    return k_resultOk;
}

int CSimpleIIRFilter::DestroyInstance(CSimpleIIRFilter* filter)
{
    delete filter;
    return k_resultOk;
}

int CSimpleIIRFilter::Process(const float* in, float* out, int frames)
{
    for (int i = 0; i < frames; ++i)
    {
        const float y = m_feedback * m_previousOutput + m_gain * in[i] + 1e-24f;
        out[i] = y;
        m_previousOutput = y;
    }
    return k_resultOk;
}
