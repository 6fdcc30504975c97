#pragma once

#include "Engine/Memory/vezAllocator.h"

// One-coefficient FIR pre-filter: out[n] = c * x[n-1] + (1 - |c|) * x[n]. With c = -0.5 it is a
// first difference (high-pass). State carries across calls; in and out may be the same buffer.
class CSimpleFIRFilter : public vezAllocatedObject
{
public:
    static int CreateInstance(CSimpleFIRFilter*& out, float coefficient);
    static int DestroyInstance(CSimpleFIRFilter* filter);

    int Process(const float* in, float* out, int frames);
    void Reset() { m_previousInput = 0.0f; }

private:
    explicit CSimpleFIRFilter(float coefficient);

    float m_previousInput = 0.0f;
    float m_coefficient;
    float m_gain;
};

// One-pole IIR pre-filter: y[n] = -c * y[n-1] + (1 + c) * x[n] + 1e-24. With c = -0.9 it is a
// low-pass with unity gain at DC; the tiny constant keeps the recursion out of denormals.
class CSimpleIIRFilter : public vezAllocatedObject
{
public:
    static int CreateInstance(CSimpleIIRFilter*& out, float coefficient);
    static int DestroyInstance(CSimpleIIRFilter* filter);

    int Process(const float* in, float* out, int frames);
    void Reset() { m_previousOutput = 0.0f; }

private:
    explicit CSimpleIIRFilter(float coefficient);

    float m_previousOutput = 0.0f;
    float m_feedback;
    float m_gain;
};
