#pragma once

// The array loops of the vector-library set, compiled once per instruction set (SSE2, the
// x86-64 baseline, and AVX2 with FMA). The dispatcher picks one table at run time from the CPU's
// features. Spectra here use the separate layout: X0, Re X1 .. Re X_{H-1}, X_H, Im X1 .. Im X_{H-1}.
// Nothing here allocates, locks or checks pointers.
struct VectorKernels
{
    const char* name;
    void (*realAdd_I)(float* a, const float* b, int n);
    void (*realSub_I)(float* a, const float* b, int n);
    void (*realMul_I)(float* a, const float* b, int n);
    void (*realMulC_I)(float* a, float c, int n);
    void (*realDiv_I)(float* a, const float* b, int n);
    void (*realMac_I)(float* acc, const float* a, const float* b, int n);
    void (*realMaxVec)(float* a, const float* b, int n);
    void (*realAbs_I)(float* a, int n);
    void (*realExp_I)(float* a, int n);
    void (*realSqrt_I)(float* a, int n);
    void (*realLn_I)(float* a, float threshold, float replacement, int n);
    void (*realLThresh_I)(float* a, float threshold, float replacement, int n);
    void (*realHThresh_I)(float* a, float threshold, float replacement, int n);
    void (*realSinCos)(float* sinOut, float* cosOut, const float* in, int n);
    void (*princArg)(float* dst, const float* src, int n);
    void (*compPhase)(float* dst, const float* src, int n);
    void (*compAbs)(float* dst, const float* src, int n);
    void (*compMul_I)(float* a, const float* b, int n);
    // The passes around a complex FFT of H points that make it a real one of N = 2H points.
    // z holds H interleaved complex values; re, im the separate layout's halves; cosine and sine
    // hold cos and sin of 2 pi k / N for k = 0 .. H/2. The spectrum comes out times scale, a power
    // of two, which is exact: the same values as scaling afterwards.
    void (*realSpectrumFromHalf)(float* re, float* im, const float* z, const float* cosine, const float* sine, int half,
                                 float scale);
    void (*halfFromRealSpectrum)(float* z, const float* re, const float* im, const float* cosine, const float* sine, int half);
};

const VectorKernels& vectorKernelsSse2();
// Null when the CPU (or the operating system) lacks AVX2 or FMA.
const VectorKernels* vectorKernelsAvx2();
// The AVX2 table without the check; only vectorKernelsAvx2 calls it.
const VectorKernels* vectorKernelsAvx2Table();
// The fastest table this CPU runs.
const VectorKernels& vectorKernelsBest();
