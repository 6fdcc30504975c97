/*
 * Fills the operation table with the vector-library set and supplies the few operations that
 * depend on the separate spectrum layout. dispatchToVectorLibrary() picks one kernel table by CPU
 * and stores kernels, portable functions and the functions below side by side. Some functions here
 * call back through the table, so they run whatever kernel is stored at the time of the call.
 */
#include "Engine/Vector/VectorOperationsVecLib.h"

#include "Engine/Fft/CvezfFFTFftw.h"
#include "Engine/Memory/vezAllocator.h"
#include "Engine/Vector/VectorKernels.h"
#include "Engine/Vector/VectorOperations.h"
#include "Engine/Vector/VectorOperationsGeneric.h"
#include "Platform/CpuFeatures.h"

#include <cstring>

namespace
{
// One AVX register; the default allocator gives malloc's 16 bytes, which loads do not need.
constexpr int k_vectorAlignment = 32;
} // namespace

const VectorKernels* vectorKernelsAvx2()
{
    // Null tells vectorKernelsBest() to take the SSE2 table; the AVX2 table is asked for only
    // after the CPU check has passed.
    return cpuHasAvx2AndFma() ? vectorKernelsAvx2Table() : nullptr;
}

const VectorKernels& vectorKernelsBest()
{
    const VectorKernels* avx2 = vectorKernelsAvx2();
    return avx2 != nullptr ? *avx2 : vectorKernelsSse2();
}

float* vezfMalloc_VecLib(int n)
{
    // n counts floats, not bytes: n = 100 asks for 400 bytes.
    return static_cast<float*>(vezAllocator::malloc(n * static_cast<int>(sizeof(float)), k_vectorAlignment));
}

// re holds X0 .. X_H, im the imaginary parts of X1 .. X_{H-1}: the separate layout is the two
// arrays back to back.
void vezfCompMergeReIm_VecLib(float* dst, const float* re, const float* im, int N)
{
    const int half = N / 2;
    if (half < 1)
        return;
    // For N = 8 this moves 5 floats and the next step 3, which fills all 8 slots. With N = 2 there
    // are no imaginary parts and im is not read.
    std::memmove(dst, re, static_cast<std::size_t>(half + 1) * sizeof(float));
    if (half > 1)
        std::memmove(dst + half + 1, im, static_cast<std::size_t>(half - 1) * sizeof(float));
}

void vezfCompSplitReIm_VecLib(float* re, float* im, const float* src, int N)
{
    const int half = N / 2;
    if (half < 1)
        return;
    std::memmove(re, src, static_cast<std::size_t>(half + 1) * sizeof(float));
    if (half > 1)
        std::memmove(im, src + half + 1, static_cast<std::size_t>(half - 1) * sizeof(float));
}

// The first and last bins are purely real, so they take a plain product and slot n is free to hold
// X_H. acc must not overlap a or b, because the real part is written before the imaginary part
// reads its inputs.
void vezfCompMac_I_VecLib(float* acc, const float* a, const float* b, int n)
{
    if (n < 1)
        return;
    acc[0] += a[0] * b[0];
    acc[n] += a[n] * b[n];
    for (int k = 1; k < n; ++k)
    {
        // With a = 1 + 2i and b = 3 + 4i the two lines add 3 - 8 = -5 and 6 + 4 = 10.
        acc[k] += a[k] * b[k] - a[n + k] * b[n + k];
        acc[n + k] += a[n + k] * b[k] + a[k] * b[n + k];
    }
}

void vezfCompConj_I_VecLib(float* a, int N)
{
    // Below N = 4 there is no bin between X0 and X_H, hence no imaginary part to negate. For N = 8
    // the slots 5 to 7 change sign.
    if (N < 4)
        return;
    const int half = N / 2;
    vezfRealMulC_I(a + half + 1, -1.0f, half - 1);
}

// Works on whole groups of four, so n is raised to the next multiple of 4.
void vsqrt_I_VecLib(float* a, int n)
{
    // n = 5 becomes 8, so the array must have room up to the rounded count, and slots 5 to 7 are
    // replaced by their roots too.
    vezfRealSqrt_I(a, (n + 3) & ~3);
}

int vezReIdx_Separate(int bin, int)
{
    return bin;
}

int vezImIdx_Separate(int bin, int half)
{
    // Valid for bins 1 to half - 1 only: with half = 4, bin 1 gives 5, while bin 0 would give 4,
    // the slot of X_H.
    return bin + half;
}

int dispatchToVectorLibrary()
{
    const VectorKernels& kernels = vectorKernelsBest();
    // The index functions change together with the merge, split, multiply-accumulate, conjugate
    // and FFT entries: a spectrum written in one layout and read with the indices of the other
    // yields the wrong bins.
    vezReIdx = &vezReIdx_Separate;
    vezImIdx = &vezImIdx_Separate;
    vezfMalloc = &vezfMalloc_VecLib;
    vezfFree = &vezfFree_Generic;
    vezfSetZero = &vezfSetZero_Generic;
    // Reductions keep the portable order of summation and tie rules.
    vezfRealFindMax = &vezfRealFindMax_Generic;
    vezfRealFindMin = &vezfRealFindMin_Generic;
    vezfRealCalcStd = &vezfRealCalcStd_Generic;
    vezfRealCalcMean = &vezfRealCalcMean_Generic;
    vezfRealCalcRMS = &vezfRealCalcRMS_Generic;
    vezfRealDotProduct = &vezfRealDotProduct_Generic;
    vezfRealMaxVec = kernels.realMaxVec;
    vezfRealAdd_I = kernels.realAdd_I;
    vezfRealSub_I = kernels.realSub_I;
    vezfRealMul_I = kernels.realMul_I;
    vezfRealMulC_I = kernels.realMulC_I;
    vezfRealDiv_I = kernels.realDiv_I;
    vezfRealMac_I = kernels.realMac_I;
    vezfRealAbs_I = kernels.realAbs_I;
    vezfRealExp_I = kernels.realExp_I;
    vezfRealSqrt_I = kernels.realSqrt_I;
    vezfRealLn_I = kernels.realLn_I;
    vezfRealLThresh_I = kernels.realLThresh_I;
    vezfRealHThresh_I = kernels.realHThresh_I;
    vezfCompMergeReIm = &vezfCompMergeReIm_VecLib;
    vezfCompSplitReIm = &vezfCompSplitReIm_VecLib;
    vezfCompAdd_I = &vezfCompAdd_I_Generic;
    vezfCompMul_I = kernels.compMul_I;
    vezfCompDiv_I = &vezfCompDiv_I_Generic;
    vezfCompPhase = kernels.compPhase;
    vezfCompMac_I = &vezfCompMac_I_VecLib;
    vezfCompAbs = kernels.compAbs;
    vezfCompConj_I = &vezfCompConj_I_VecLib;
    vezfPrincArg = kernels.princArg;
    vezfRealSinCos = kernels.realSinCos;
    vezfFFTCreateInstance = &vezfFFTCreateInstance_Fftw;
    vezfFFTDestroyInstance = &vezfFFTDestroyInstance_Fftw;
    vsqrt_I_MAC = &vsqrt_I_VecLib;
    return 10;
}
