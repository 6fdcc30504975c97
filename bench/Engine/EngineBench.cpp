// Speed of the engine's numeric building blocks: ns per call, and for the per-block paths a
// multiple of real time at 512-frame blocks and 48 kHz.
#include "Engine/Buffer/CBuffSrc.h"
#include "Engine/Fft/CvezfFFTFftw.h"
#include "Engine/Fft/CvezfFFTGen.h"
#include "Engine/Resample/CFastResample.h"
#include "Engine/Vector/VectorKernels.h"
#include "Engine/Vector/VectorOperations.h"
#include "Engine/Vector/VectorOperationsGeneric.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
constexpr int k_blockFrames = 512;
constexpr double k_sampleRate = 48000.0;

// Valid only for a benchmark whose iteration handles one block of k_blockFrames. Each iteration
// then counts as about 10.67 ms of audio, divided by the elapsed time.
void setRealTimeCounter(benchmark::State& state)
{
    state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * k_blockFrames / k_sampleRate,
                                                      benchmark::Counter::kIsRate);
}

// A repeatable test signal of two sines, at 0.031 and 0.7 radians per sample (about 237 Hz and
// 5348 Hz at 48 kHz). Its level stays within 1.25.
std::vector<float> signal(int frames)
{
    std::vector<float> x(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
        x[static_cast<size_t>(i)] = std::sin(0.031f * static_cast<float>(i)) + 0.25f * std::sin(0.7f * static_cast<float>(i));
    return x;
}

// The portable FFT kind (kind 0) beside the FFTW kind of the vector-library set (kind 1).
void BM_FftForwardInverse(benchmark::State& state)
{
    vezVecLibDispatcher(-1);
    const int n = static_cast<int>(state.range(0));
    const bool fftw = state.range(1) != 0;
    // Filled in by the create function. The instance must go back to the destroy function of the
    // same kind, which is why the flag is tested again at the end.
    CvezfFFT_If* fft = nullptr;
    if (fftw)
        vezfFFTCreateInstance_Fftw(fft, n, 1, CvezfFFT_If::WindowRectangular);
    else
        vezfFFTCreateInstance_Generic(fft, n, 1, CvezfFFT_If::WindowRectangular);
    auto x = signal(n);
    std::vector<float> spectrum(static_cast<size_t>(n));
    for (auto _ : state)
    {
        fft->vezfFFT(spectrum.data(), x.data());
        fft->vezfIFFT(x.data(), spectrum.data());
        // The forward and inverse pair leaves the signal multiplied by n, and x is the next
        // iteration's input. Without this scaling the values would grow by n per pass: at 512, or
        // 2^9, fifteen passes reach 2^135, beyond the range of a float. The scaling is timed
        // together with the transforms.
        vezfRealMulC_I(x.data(), 1.0f / static_cast<float>(n), n);
        benchmark::DoNotOptimize(x.data());
    }
    if (fftw)
        vezfFFTDestroyInstance_Fftw(fft);
    else
        vezfFFTDestroyInstance_Generic(fft);
}
// The product of five sizes and two kinds gives ten runs.
BENCHMARK(BM_FftForwardInverse)->ArgsProduct({{512, 1024, 2048, 4096, 8192}, {0, 1}})->ArgNames({"N", "fftw"});

// A phase vocoder's per-frame array work on one 2048-bin spectrum (phase, magnitude, principal
// argument, sine and cosine) through the portable set (table 0) and each kernel table the CPU
// runs (1 SSE2, 2 AVX2).
void BM_SpectrumOperations(benchmark::State& state)
{
    constexpr int half = 2048;
    // Null stands for the portable set. The AVX2 getter returns a pointer that can be null too,
    // unlike the SSE2 one, which returns a reference.
    const VectorKernels* table = state.range(0) == 0   ? nullptr
                                 : state.range(0) == 1 ? &vectorKernelsSse2()
                                                       : vectorKernelsAvx2();
    // The argument has to be tested along with the pointer. Otherwise a CPU without AVX2 would run
    // the portable functions and report them as table 2.
    if (state.range(0) == 2 && table == nullptr)
    {
        state.SkipWithError("no AVX2 on this CPU");
        return;
    }
    // Two floats per bin, 4096 in all.
    const auto spectrum = signal(2 * half);
    std::vector<float> phase(half), magnitude(half), sines(half), cosines(half);
    for (auto _ : state)
    {
        if (table == nullptr)
        {
            vezfCompPhase_Generic(phase.data(), spectrum.data(), half);
            vezfCompAbs_Generic(magnitude.data(), spectrum.data(), half);
            // Works in place on the phases. They are computed anew from the unchanged spectrum in
            // each iteration, so the input of every step stays the same from pass to pass.
            vezfPrincArg_Generic(phase.data(), phase.data(), half);
            vezfRealSinCos_Generic(sines.data(), cosines.data(), phase.data(), half);
        }
        else
        {
            table->compPhase(phase.data(), spectrum.data(), half);
            table->compAbs(magnitude.data(), spectrum.data(), half);
            table->princArg(phase.data(), phase.data(), half);
            table->realSinCos(sines.data(), cosines.data(), phase.data(), half);
        }
        benchmark::DoNotOptimize(sines.data());
        benchmark::DoNotOptimize(magnitude.data());
    }
}
BENCHMARK(BM_SpectrumOperations)->Arg(0)->Arg(1)->Arg(2)->ArgNames({"table"});

void BM_FastResampleStereo(benchmark::State& state)
{
    CFastResample resampler(2, k_blockFrames, 1);
    resampler.Init(k_blockFrames);
    auto left = signal(k_blockFrames);
    auto right = signal(k_blockFrames);
    // Twice the input length leaves room whichever way the factor acts: 512 frames become about
    // 542 when multiplied by 1.0594631 and about 483 when divided by it.
    std::vector<float> outLeft(k_blockFrames * 2), outRight(k_blockFrames * 2);
    const float* in[2] = {left.data(), right.data()};
    float* out[2] = {outLeft.data(), outRight.data()};
    for (auto _ : state)
    {
        // The factor is 2^(1/12), one equal-tempered semitone. The same block is fed each time,
        // while the resampler keeps its own state between calls.
        benchmark::DoNotOptimize(resampler.ProcessData(in, k_blockFrames, out, 1.0594631f));
        benchmark::ClobberMemory();
    }
    setRealTimeCounter(state);
}
BENCHMARK(BM_FastResampleStereo);

// One zero-copy transfer: attach a block, take two half blocks, release.
void BM_FifoStereoTransfer(benchmark::State& state)
{
    CBuffSrc queue;
    queue.Init(2, 4 * k_blockFrames, 0, true);
    auto left = signal(k_blockFrames);
    auto right = signal(k_blockFrames);
    std::vector<float> outLeft(k_blockFrames), outRight(k_blockFrames);
    float* in[2] = {left.data(), right.data()};
    float* out[2] = {outLeft.data(), outRight.data()};
    for (auto _ : state)
    {
        queue.SetDataPtr(in, k_blockFrames);
        // The first take is one frame short, so 255 + 256 = 511 frames are read while the block is
        // attached. The last frame is still unread at the release and is taken after it, which
        // brings the frames taken back level with the 512 attached before the next iteration.
        queue.GetBlockPostIncrement(out, k_blockFrames / 2 - 1);
        queue.GetBlockPostIncrement(out, k_blockFrames / 2);
        queue.ReleaseDataPtr();
        queue.GetBlockPostIncrement(out, 1);
        benchmark::ClobberMemory();
    }
    setRealTimeCounter(state);
}
BENCHMARK(BM_FifoStereoTransfer);
} // namespace
