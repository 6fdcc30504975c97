/*
 * Holds the process-wide function pointers for array arithmetic and FFT creation, and installs a
 * set of implementations into them. The dispatcher first fills the table with the portable
 * functions and then, unless asked for these alone, lets the vector-library set install itself on
 * top. A mutex serialises installation, while two atomics publish the result: the code of the
 * installed set and a flag that the table is ready. Callers must run the dispatcher before they
 * use an entry, since the pointers start out null.
 */
#include "Engine/Vector/VectorOperations.h"

#include "Engine/Fft/CvezfFFTGen.h"
#include "Engine/Vector/VectorOperationsGeneric.h"
#include "Engine/Vector/VectorOperationsVecLib.h"

#include <mutex>

// The null initialisers are constant initialisation, done before any constructor runs. A global
// object in another source file may therefore call the dispatcher during start-up without its
// entries being reset to null later.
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
// These two define where a bin's real and imaginary parts lie, so they must match the layout that
// the installed complex operations and FFT use.
int (*vezReIdx)(int, int) = nullptr;
int (*vezImIdx)(int, int) = nullptr;
void (*vsqrt_I_MAC)(float*, int) = nullptr;

std::atomic<int> DetectedCPUExtension{-1};
std::atomic<bool> bvezVecLibDispatcherInitialized{false};

// Plain pointer stores without a lock; the dispatcher calls this while holding its mutex. The
// return value is the CPU code of the portable set, which the dispatcher publishes.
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
    // The FFT factory belongs to the same set as the complex operations above, because both have
    // to agree on the spectrum layout.
    vezfFFTCreateInstance = &vezfFFTCreateInstance_Generic;
    vezfFFTDestroyInstance = &vezfFFTDestroyInstance_Generic;
    return 0;
}

// -1 asks for the best set, 0 for the portable set alone, anything else for the vector-library
// set. A call that asks for no change returns without the lock, so the engines' constructors can
// call it from any thread; the first caller fills the table while a concurrent second one waits.
// Nothing switches sets while engines run (only tests ask for the portable set).
void vezVecLibDispatcher(UsedCPUExtension_t_tag requested)
{
    // The flag is tested first because the code starts at -1, which any request from -1 upwards
    // would otherwise match before anything is installed. With code 10 installed, requests of -1
    // or 10 keep the set, while 0 fails the comparison and reinstalls. With code 0 installed, a
    // request of 10 also keeps it.
    const auto keepsInstalledSet = [requested] {
        return bvezVecLibDispatcherInitialized.load(std::memory_order_acquire)
               && (requested == -1 || requested >= DetectedCPUExtension.load(std::memory_order_acquire));
    };
    if (keepsInstalledSet())
        return;
    // A function-local static is initialised on first use, thread-safely, so the lock exists even
    // when the first call comes from a global constructor.
    static std::mutex installing;
    const std::lock_guard<std::mutex> lock(installing);
    // Checked again under the lock: a thread that waited here while another filled the table must
    // not rewrite entries that engines may already be calling.
    if (keepsInstalledSet())
        return;
    // dispatchToGeneric leaves the index functions alone, so they are set here. This also restores
    // the interleaved pair when the portable set replaces one with the separate layout.
    vezReIdx = &vezReIdx_Interleaved;
    vezImIdx = &vezImIdx_Interleaved;
    // The portable set goes in even when the vector library is wanted, so an entry which that set
    // does not replace still has a working function.
    int code = dispatchToGeneric();
    if (requested != 0)
        code = dispatchToVectorLibrary();
    // The code is stored before the flag, and the table before both. A thread that reads the flag
    // as true with acquire ordering therefore also sees the finished table and its code; setting
    // the flag earlier would let the lock-free path return with entries still null.
    DetectedCPUExtension.store(code, std::memory_order_release);
    bvezVecLibDispatcherInitialized.store(true, std::memory_order_release);
}

int vezVecLibGetCPUType()
{
    return DetectedCPUExtension.load(std::memory_order_acquire);
}
