/*
 * Declares the scalar versions of the vector operations, with the signatures the operation table
 * expects. The _I functions write their result back into their first array.
 * dispatchToVectorLibrary() also puts the free, the zeroing, the reductions and the complex add
 * and divide from here into the table, so a change to one of those shows with the vector kernels
 * in use as well.
 */
#pragma once

#include "Engine/Fft/CvezfFFT_If.h"

// The portable implementations behind the operation table: plain loops over the standard maths
// library, single precision, accumulated from index 0 upwards. Spectra use the interleaved layout:
// X0, X_H, Re X1, Im X1, Re X2, Im X2, ...

float* vezfMalloc_Generic(int n);
// Also installed next to vezfMalloc_VecLib(), so it has to accept blocks that vezAllocator::malloc
// returned with 32-byte alignment.
void vezfFree_Generic(float*& p);
void vezfSetZero_Generic(float* x, int n);
void vezfRealFindMax_Generic(const float* x, float* maxOut, int* idxOut, int n);
void vezfRealFindMin_Generic(const float* x, float* minOut, int* idxOut, int n);
void vezfRealMaxVec_Generic(float* a, const float* b, int n);
void vezfRealCalcStd_Generic(const float* x, float* out, int n);
void vezfRealCalcMean_Generic(const float* x, float* out, int n);
void vezfRealCalcRMS_Generic(const float* x, float* out, int n);
void vezfRealAdd_I_Generic(float* a, const float* b, int n);
void vezfRealAddC_I_Generic(float* a, float c, int n);
void vezfRealSub_I_Generic(float* a, const float* b, int n);
void vezfRealMul_I_Generic(float* a, const float* b, int n);
void vezfRealMulC_I_Generic(float* a, float c, int n);
void vezfRealDiv_I_Generic(float* a, const float* b, int n);
void vezfRealMac_I_Generic(float* acc, const float* a, const float* b, int n);
void vezfRealAbs_I_Generic(float* a, int n);
void vezfRealExp_I_Generic(float* a, int n);
void vezfRealSqrt_I_Generic(float* a, int n);
void vezfRealLn_I_Generic(float* a, float threshold, float replacement, int n);
void vezfRealLThresh_I_Generic(float* a, float threshold, float replacement, int n);
void vezfRealHThresh_I_Generic(float* a, float threshold, float replacement, int n);
void vezfRealDotProduct_Generic(const float* a, const float* b, float* out, int n);
void vezfCompMergeReIm_Generic(float* dst, const float* re, const float* im, int N);
void vezfCompSplitReIm_Generic(float* re, float* im, const float* src, int N);
void vezfCompAdd_I_Generic(float* a, const float* b, int n);
void vezfCompMul_I_Generic(float* a, const float* b, int n);
void vezfCompDiv_I_Generic(float* a, const float* b, int n);
void vezfCompPhase_Generic(float* dst, const float* src, int n);
void vezfCompMac_I_Generic(float* acc, const float* a, const float* b, int n);
void vezfCompAbs_Generic(float* dst, const float* src, int n);
void vezfCompConj_I_Generic(float* a, int N);
void vezfPrincArg_Generic(float* dst, const float* src, int n);
void vezfRealSinCos_Generic(float* sinOut, float* cosOut, const float* in, int n);
// In the interleaved layout bin k from 1 to H-1 has its parts at 2k and 2k+1, so bin 3 is at 6 and
// 7. The half argument keeps the signature equal to that of the separate layout, whose imaginary
// index needs it.
int vezReIdx_Interleaved(int bin, int half);
int vezImIdx_Interleaved(int bin, int half);
