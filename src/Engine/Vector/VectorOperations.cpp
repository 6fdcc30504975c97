#include "Engine/Vector/VectorOperations.h"

#include "Engine/Fft/CvezfFFTGen.h"
#include "Engine/Vector/VectorOperationsGeneric.h"

#include <mutex>

float* (*vezfMalloc)(int) = nullptr;
void (*vezfFree)(float*&) = nullptr;
void (*vezfSetZero)(float*, int) = nullptr;
void (*vezfRealFindMax)(const float*, float*, int*, int) = nullptr;
void (*vezfRealFindMin)(const float*, float*, int*, int) = nullptr;
void (*vezfRealMaxVec)(float*, const float*, int) = nullptr;
void (*vezfRealCalcStd)(const float*, float*, int) = nullptr;
void (*vezfRealCalcMean)(const float*, float*, int) = nullptr;
void (*vezfRealCalcRMS)(const float*, float*, int) = nullptr;
void (*vezfRealAdd_I)(float*, const float*, int) = nullptr;
void (*vezfRealAddC_I)(float*, float, int) = nullptr;
void (*vezfRealSub_I)(float*, const float*, int) = nullptr;
void (*vezfRealMul_I)(float*, const float*, int) = nullptr;
void (*vezfRealMulC_I)(float*, float, int) = nullptr;
void (*vezfRealDiv_I)(float*, const float*, int) = nullptr;
void (*vezfRealMac_I)(float*, const float*, const float*, int) = nullptr;
void (*vezfRealAbs_I)(float*, int) = nullptr;
void (*vezfRealExp_I)(float*, int) = nullptr;
void (*vezfRealSqrt_I)(float*, int) = nullptr;
void (*vezfRealLn_I)(float*, float, float, int) = nullptr;
void (*vezfRealLThresh_I)(float*, float, float, int) = nullptr;
void (*vezfRealHThresh_I)(float*, float, float, int) = nullptr;
void (*vezfRealDotProduct)(const float*, const float*, float*, int) = nullptr;
void (*vezfCompMergeReIm)(float*, const float*, const float*, int) = nullptr;
void (*vezfCompSplitReIm)(float*, float*, const float*, int) = nullptr;
void (*vezfCompAdd_I)(float*, const float*, int) = nullptr;
void (*vezfCompMul_I)(float*, const float*, int) = nullptr;
void (*vezfCompDiv_I)(float*, const float*, int) = nullptr;
void (*vezfCompPhase)(float*, const float*, int) = nullptr;
void (*vezfCompMac_I)(float*, const float*, const float*, int) = nullptr;
void (*vezfCompAbs)(float*, const float*, int) = nullptr;
void (*vezfCompConj_I)(float*, int) = nullptr;
void (*vezfPrincArg)(float*, const float*, int) = nullptr;
void (*vezfRealSinCos)(float*, float*, const float*, int) = nullptr;
int (*vezfFFTCreateInstance)(CvezfFFT_If*&, int, int, CvezfFFT_If::_Fft_Windows_) = nullptr;
int (*vezfFFTDestroyInstance)(CvezfFFT_If*&) = nullptr;
int (*vezReIdx)(int, int) = nullptr;
int (*vezImIdx)(int, int) = nullptr;
void (*vsqrt_I_MAC)(float*, int) = nullptr;

std::atomic<int> DetectedCPUExtension{-1};
std::atomic<bool> bvezVecLibDispatcherInitialized{false};

int dispatchToGeneric()
{
    vezfMalloc = &vezfMalloc_Generic;
    vezfFree = &vezfFree_Generic;
    vezfSetZero = &vezfSetZero_Generic;
    vezfRealFindMax = &vezfRealFindMax_Generic;
    vezfRealFindMin = &vezfRealFindMin_Generic;
    vezfRealMaxVec = &vezfRealMaxVec_Generic;
    vezfRealCalcStd = &vezfRealCalcStd_Generic;
    vezfRealCalcMean = &vezfRealCalcMean_Generic;
    vezfRealCalcRMS = &vezfRealCalcRMS_Generic;
    vezfRealAdd_I = &vezfRealAdd_I_Generic;
    vezfRealAddC_I = &vezfRealAddC_I_Generic;
    vezfRealSub_I = &vezfRealSub_I_Generic;
    vezfRealMul_I = &vezfRealMul_I_Generic;
    vezfRealMulC_I = &vezfRealMulC_I_Generic;
    vezfRealDiv_I = &vezfRealDiv_I_Generic;
    vezfRealMac_I = &vezfRealMac_I_Generic;
    vezfRealAbs_I = &vezfRealAbs_I_Generic;
    vezfRealExp_I = &vezfRealExp_I_Generic;
    vezfRealSqrt_I = &vezfRealSqrt_I_Generic;
    vezfRealLn_I = &vezfRealLn_I_Generic;
    vezfRealLThresh_I = &vezfRealLThresh_I_Generic;
    vezfRealHThresh_I = &vezfRealHThresh_I_Generic;
    vezfRealDotProduct = &vezfRealDotProduct_Generic;
    vezfCompMergeReIm = &vezfCompMergeReIm_Generic;
    vezfCompSplitReIm = &vezfCompSplitReIm_Generic;
    vezfCompAdd_I = &vezfCompAdd_I_Generic;
    vezfCompMul_I = &vezfCompMul_I_Generic;
    vezfCompDiv_I = &vezfCompDiv_I_Generic;
    vezfCompPhase = &vezfCompPhase_Generic;
    vezfCompMac_I = &vezfCompMac_I_Generic;
    vezfCompAbs = &vezfCompAbs_Generic;
    vezfCompConj_I = &vezfCompConj_I_Generic;
    vezfPrincArg = &vezfPrincArg_Generic;
    vezfRealSinCos = &vezfRealSinCos_Generic;
    vezfFFTCreateInstance = &vezfFFTCreateInstance_Generic;
    vezfFFTDestroyInstance = &vezfFFTDestroyInstance_Generic;
    return 0;
}

// Only the portable set exists on this platform, so the first call installs it and every later
// call, whatever it asks for, finds the table complete. call_once makes a second thread that
// constructs an engine at the same time wait until the table is filled.
void vezVecLibDispatcher(UsedCPUExtension_t_tag)
{
    static std::once_flag installed;
    std::call_once(installed, [] {
        vezReIdx = &vezReIdx_Interleaved;
        vezImIdx = &vezImIdx_Interleaved;
        const int code = dispatchToGeneric();
        DetectedCPUExtension.store(code, std::memory_order_release);
        bvezVecLibDispatcherInitialized.store(true, std::memory_order_release);
    });
}

int vezVecLibGetCPUType()
{
    return DetectedCPUExtension.load(std::memory_order_acquire);
}
