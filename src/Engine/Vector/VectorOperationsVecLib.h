#pragma once

#include "Engine/Fft/CvezfFFT_If.h"

// The vector-library set: the same operations as the portable set on the separate spectrum
// layout (X0, Re X1 .. Re X_{H-1}, X_H, Im X1 .. Im X_{H-1}), with the array loops taken from the
// best kernel table of the CPU (SSE2 or AVX2/FMA, SLEEF for the transcendental functions) and
// FFT objects on FFTW. The complex operations assume n = H slots, as every caller passes.

float* vezfMalloc_VecLib(int n);
void vezfCompMergeReIm_VecLib(float* dst, const float* re, const float* im, int N);
void vezfCompSplitReIm_VecLib(float* re, float* im, const float* src, int N);
void vezfCompMac_I_VecLib(float* acc, const float* a, const float* b, int n);
void vezfCompConj_I_VecLib(float* a, int N);
void vsqrt_I_VecLib(float* a, int n);
int vezReIdx_Separate(int bin, int half);
int vezImIdx_Separate(int bin, int half);

// Stores the separate-layout index functions and every vector-library entry (all but
// vezfRealAddC_I) into the table and returns the CPU code 10.
int dispatchToVectorLibrary();
