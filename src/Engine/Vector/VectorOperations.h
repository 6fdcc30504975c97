#pragma once

#include "Engine/Fft/CvezfFFT_If.h"

#include <atomic>

// The process-wide table of array operations. Every numeric loop of the engine over whole float
// arrays calls through these pointers. vezVecLibDispatcher(-1) fills the table once; every engine
// object calls it before it touches an entry, and later calls return at once. After that the
// entries are read without locks from any thread.
//
// Shared conventions: counts are element counts, never negative; a count of 0 changes nothing;
// "_I" operations work in place on their first array. Nothing here allocates except vezfMalloc
// and the FFT factory, and nothing checks pointers or overlap.
//
// A packed real spectrum of an N-point FFT (H = N/2) holds X0, X_H and X1 .. X_{H-1} in N floats;
// index it through vezReIdx(k, H) / vezImIdx(k, H). vezImIdx(0, H) addresses X_H. The complex
// operations take n = number of slots, normally H: slot 0 is the pair (X0, X_H).

// Argument of the dispatcher: -1 asks for the best set available, 0 for the portable set, any
// other value for the vector-library set. Once a set is installed, -1 and any code at or above
// the installed one keep it, so nothing brings the vector library back after the portable set.
using UsedCPUExtension_t_tag = int;

extern float* (*vezfMalloc)(int n);
extern void (*vezfFree)(float*& p);
extern void (*vezfSetZero)(float* x, int n);
extern void (*vezfRealFindMax)(const float* x, float* maxOut, int* idxOut, int n);
extern void (*vezfRealFindMin)(const float* x, float* minOut, int* idxOut, int n);
extern void (*vezfRealMaxVec)(float* a, const float* b, int n);
extern void (*vezfRealCalcStd)(const float* x, float* out, int n);
extern void (*vezfRealCalcMean)(const float* x, float* out, int n);
extern void (*vezfRealCalcRMS)(const float* x, float* out, int n);
extern void (*vezfRealAdd_I)(float* a, const float* b, int n);
extern void (*vezfRealAddC_I)(float* a, float c, int n);
extern void (*vezfRealSub_I)(float* a, const float* b, int n);
extern void (*vezfRealMul_I)(float* a, const float* b, int n);
extern void (*vezfRealMulC_I)(float* a, float c, int n);
extern void (*vezfRealDiv_I)(float* a, const float* b, int n);
extern void (*vezfRealMac_I)(float* acc, const float* a, const float* b, int n);
extern void (*vezfRealAbs_I)(float* a, int n);
extern void (*vezfRealExp_I)(float* a, int n);
extern void (*vezfRealSqrt_I)(float* a, int n);
extern void (*vezfRealLn_I)(float* a, float threshold, float replacement, int n);
extern void (*vezfRealLThresh_I)(float* a, float threshold, float replacement, int n);
extern void (*vezfRealHThresh_I)(float* a, float threshold, float replacement, int n);
extern void (*vezfRealDotProduct)(const float* a, const float* b, float* out, int n);
extern void (*vezfCompMergeReIm)(float* dst, const float* re, const float* im, int N);
extern void (*vezfCompSplitReIm)(float* re, float* im, const float* src, int N);
extern void (*vezfCompAdd_I)(float* a, const float* b, int n);
extern void (*vezfCompMul_I)(float* a, const float* b, int n);
extern void (*vezfCompDiv_I)(float* a, const float* b, int n);
extern void (*vezfCompPhase)(float* dst, const float* src, int n);
extern void (*vezfCompMac_I)(float* acc, const float* a, const float* b, int n);
extern void (*vezfCompAbs)(float* dst, const float* src, int n);
extern void (*vezfCompConj_I)(float* a, int N);
extern void (*vezfPrincArg)(float* dst, const float* src, int n);
extern void (*vezfRealSinCos)(float* sinOut, float* cosOut, const float* in, int n);
extern int (*vezfFFTCreateInstance)(CvezfFFT_If*& out, int blockSize, int zeroFillFactor,
                                    CvezfFFT_If::_Fft_Windows_ window);
extern int (*vezfFFTDestroyInstance)(CvezfFFT_If*& fft);
extern int (*vezReIdx)(int bin, int half);
extern int (*vezImIdx)(int bin, int half);
// Filled only by a vector-library set; stays null with the portable set.
extern void (*vsqrt_I_MAC)(float* a, int n);

// CPU-extension code of the installed set: -1 before the first dispatcher call, 0 for the
// portable set (interleaved spectrum layout), 10 for the vector-library set (separate layout).
// Consumers that branch on the layout treat codes 9 to 11 as separate.
extern std::atomic<int> DetectedCPUExtension;
extern std::atomic<bool> bvezVecLibDispatcherInitialized;

void vezVecLibDispatcher(UsedCPUExtension_t_tag requested);
int vezVecLibGetCPUType();
// Stores every portable function into its entry (not the index functions) and returns 0.
int dispatchToGeneric();
