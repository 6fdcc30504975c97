// The FFTW kind against the portable kind, which its own tests hold to the DFT. The tolerance,
// 1e-5 of the largest bin, is the one the portable kind meets against a double-precision DFT:
// single-precision FFTs of up to 32768 points differ by a few ulp times log2 N.

#include "Engine/Fft/CvezfFFTFftw.h"
#include "Engine/Fft/CvezfFFTGen.h"
#include "Engine/Memory/vezAllocator.h"
#include "Engine/ResultCodes.h"
#include "Engine/Vector/VectorOperations.h"
#include "Engine/Vector/VectorOperationsGeneric.h"
#include "Engine/Vector/VectorOperationsVecLib.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace
{
using Create = int (*)(CvezfFFT_If*&, int, int, CvezfFFT_If::_Fft_Windows_);
using Destroy = int (*)(CvezfFFT_If*&);
using Index = int (*)(int, int);

struct Kind
{
    Create create;
    Destroy destroy;
    Index re;
    Index im;
};
constexpr Kind k_portable{&vezfFFTCreateInstance_Generic, &vezfFFTDestroyInstance_Generic, &vezReIdx_Interleaved,
                          &vezImIdx_Interleaved};
constexpr Kind k_fftw{&vezfFFTCreateInstance_Fftw, &vezfFFTDestroyInstance_Fftw, &vezReIdx_Separate, &vezImIdx_Separate};

struct Fft
{
    Fft(const Kind& k, int blockSize, int zeroFill, CvezfFFT_If::_Fft_Windows_ window) : kind(k)
    {
        vezVecLibDispatcher(-1);
        result = kind.create(object, blockSize, zeroFill, window);
    }
    ~Fft()
    {
        if (object != nullptr)
            kind.destroy(object);
    }
    std::complex<double> bin(const std::vector<float>& spectrum, int k) const
    {
        const int half = static_cast<int>(spectrum.size()) / 2;
        if (k == 0)
            return spectrum[0];
        if (k == half)
            return spectrum[static_cast<std::size_t>(kind.im(0, half))];
        return {spectrum[static_cast<std::size_t>(kind.re(k, half))], spectrum[static_cast<std::size_t>(kind.im(k, half))]};
    }
    const Kind& kind;
    CvezfFFT_If* object = nullptr;
    int result = -1;
};

std::vector<float> noise(int n, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> v(static_cast<std::size_t>(n));
    for (auto& x : v)
        x = uniform(random);
    return v;
}

// Largest bin difference of two spectra relative to the largest bin.
double spectrumError(const Fft& a, const std::vector<float>& sa, const Fft& b, const std::vector<float>& sb)
{
    const int half = static_cast<int>(sa.size()) / 2;
    double worst = 0.0, largest = 0.0;
    for (int k = 0; k <= half; ++k)
    {
        worst = std::max(worst, std::abs(a.bin(sa, k) - b.bin(sb, k)));
        largest = std::max(largest, std::abs(a.bin(sa, k)));
    }
    return worst / largest;
}
} // namespace

TEST(CvezfFFTFftw, MatchesThePortableKindBothWaysForEverySize)
{
    for (int n = 4; n <= 32768; n *= 2)
    {
        const std::string where = "N = " + std::to_string(n);
        Fft portable(k_portable, n, 1, CvezfFFT_If::WindowRectangular);
        Fft fftw(k_fftw, n, 1, CvezfFFT_If::WindowRectangular);
        ASSERT_EQ(fftw.result, k_resultOk) << where;
        const auto x = noise(n, static_cast<unsigned>(n));
        std::vector<float> expected(static_cast<std::size_t>(n)), spectrum(expected.size());
        portable.object->vezfFFT(expected.data(), x.data());
        fftw.object->vezfFFT(spectrum.data(), x.data());
        EXPECT_LT(spectrumError(portable, expected, fftw, spectrum), 1e-5) << where;

        std::vector<float> back(static_cast<std::size_t>(n));
        fftw.object->vezfIFFT(back.data(), spectrum.data());
        double roundTrip = 0.0;
        for (int i = 0; i < n; ++i)
            roundTrip = std::max(roundTrip, std::fabs(static_cast<double>(back[static_cast<std::size_t>(i)]) / n
                                                      - static_cast<double>(x[static_cast<std::size_t>(i)])));
        EXPECT_LT(roundTrip, 1e-5) << where << ": inverse of forward is N times the input";
    }
}

// A Hann window over a zero-filled block, transformed in place, as the engine's analyses do.
TEST(CvezfFFTFftw, WindowsZeroFillsAndWorksInPlaceLikeThePortableKind)
{
    for (const auto window : {CvezfFFT_If::WindowHann, CvezfFFT_If::WindowRectangular})
    {
        Fft portable(k_portable, 64, 4, window);
        Fft fftw(k_fftw, 64, 4, window);
        ASSERT_EQ(fftw.result, k_resultOk);
        EXPECT_EQ(fftw.object->GetFftSize(), 256);
        auto expected = noise(256, 9);
        auto spectrum = expected; // junk beyond the block must not reach the transform
        portable.object->vezfFFT(expected.data(), expected.data());
        fftw.object->vezfFFT(spectrum.data(), spectrum.data());
        EXPECT_LT(spectrumError(portable, expected, fftw, spectrum), 1e-5) << "window " << window;

        // The inverse returns blockSize values and leaves the spectrum alone.
        const auto spectrumBefore = spectrum;
        std::vector<float> back(64, 99.0f), backExpected(64);
        fftw.object->vezfIFFT(back.data(), spectrum.data());
        portable.object->vezfIFFT(backExpected.data(), expected.data());
        EXPECT_EQ(spectrum, spectrumBefore);
        for (int i = 0; i < 64; ++i)
            EXPECT_NEAR(back[static_cast<std::size_t>(i)], backExpected[static_cast<std::size_t>(i)], 1e-5 * 256) << i;
    }
}

// Whole unwindowed blocks go straight to FFTW when the caller's buffer is aligned like the
// object's own, through a copy otherwise: both ways give the same numbers, and the input stays.
TEST(CvezfFFTFftw, AlignedAndMisalignedBuffersGiveTheSameResult)
{
    constexpr int n = 256;
    Fft fft(k_fftw, n, 1, CvezfFFT_If::WindowRectangular);
    ASSERT_EQ(fft.result, k_resultOk);
    const auto x = noise(n, 3);
    std::vector<float> alignedIn(x), alignedOut(n), shiftedIn(n + 1), shiftedOut(n + 1);
    std::copy(x.begin(), x.end(), shiftedIn.begin() + 1);
    fft.object->vezfFFT(alignedOut.data(), alignedIn.data());
    fft.object->vezfFFT(shiftedOut.data() + 1, shiftedIn.data() + 1);
    EXPECT_EQ(alignedIn, x);
    EXPECT_TRUE(std::equal(alignedOut.begin(), alignedOut.end(), shiftedOut.begin() + 1));

    std::vector<float> back(n), shiftedBack(n + 1);
    fft.object->vezfIFFT(back.data(), alignedOut.data());
    fft.object->vezfIFFT(shiftedBack.data() + 1, alignedOut.data());
    EXPECT_TRUE(std::equal(back.begin(), back.end(), shiftedBack.begin() + 1));
    for (int i = 0; i < n; ++i)
        EXPECT_NEAR(back[static_cast<std::size_t>(i)] / n, x[static_cast<std::size_t>(i)], 1e-5) << i;
}

TEST(CvezfFFTFftw, RefusesInvalidSizesAndObjectsOfTheOtherKind)
{
    const struct
    {
        int blockSize;
        int zeroFill;
    } cases[] = {{12, 1}, {0, 1}, {-4, 1}, {2, 1}, {8, 0}, {8, 3}, {24, 2}};
    for (const auto& c : cases)
    {
        Fft fft(k_fftw, c.blockSize, c.zeroFill, CvezfFFT_If::WindowRectangular);
        EXPECT_EQ(fft.result, k_resultInvalidArgument) << c.blockSize << " x " << c.zeroFill;
        EXPECT_EQ(fft.object, nullptr);
    }

    CvezfFFT_If* none = nullptr;
    EXPECT_EQ(vezfFFTDestroyInstance_Fftw(none), k_resultInvalidArgument);
    Fft portable(k_portable, 16, 1, CvezfFFT_If::WindowRectangular);
    EXPECT_EQ(vezfFFTDestroyInstance_Fftw(portable.object), k_resultInvalidArgument);
    EXPECT_NE(portable.object, nullptr);
}

// A power-of-two factor folded into the transform gives, to the bit, the spectrum scaled
// afterwards: for both kinds, for sizes whose last pass runs on whole vectors and on the scalar
// tail alone, and in place.
TEST(CvezfFFTFftw, ScaledTransformIsTheTransformScaledAfterwardsToTheBit)
{
    for (const Kind* kind : {&k_portable, &k_fftw})
        for (const int n : {4, 8, 16, 64, 4096})
            for (const float scale : {1.0f, 1.0f / static_cast<float>(n), 0.125f})
            {
                const std::string where = std::string(kind == &k_fftw ? "fftw" : "portable") + " N = "
                                          + std::to_string(n) + " scale " + std::to_string(scale);
                Fft fft(*kind, n, 1, CvezfFFT_If::WindowRectangular);
                ASSERT_EQ(fft.result, k_resultOk) << where;
                const auto x = noise(n, static_cast<unsigned>(n) + 5);
                std::vector<float> expected(static_cast<std::size_t>(n));
                fft.object->vezfFFT(expected.data(), x.data());
                for (auto& value : expected)
                    value *= scale;
                std::vector<float> scaled(static_cast<std::size_t>(n));
                fft.object->vezfFFTScaled(scaled.data(), x.data(), scale);
                EXPECT_EQ(scaled, expected) << where;
                auto inPlace = x;
                fft.object->vezfFFTScaled(inPlace.data(), inPlace.data(), scale);
                EXPECT_EQ(inPlace, expected) << where << " in place";
            }
}

#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
namespace
{
// Plans an object again with the address space limited and every byte malloc can still get taken,
// so any allocation of FFTW's planner would fail: 0 when nothing was planned then, and the object
// plans and transforms once the memory is back.
int planWithNoMemoryLeft()
{
    Fft fft(k_fftw, 4096, 1, CvezfFFT_If::WindowRectangular);
    if (fft.result != k_resultOk)
        return 2;
    fft.object->FreeFFTTables();
    vezAllocator::releaseKeptMappings();
    std::vector<void*> blocks;
    blocks.reserve(1 << 18);
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    rlimit previous{};
    getrlimit(RLIMIT_AS, &previous);
    const auto limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (1u << 20);
    const rlimit tight{limit, previous.rlim_max};
    if (setrlimit(RLIMIT_AS, &tight) != 0)
        return 3;
    // Large requests first; then every small size class, which also empties malloc's per-size caches.
    const auto takeAll = [&blocks](std::size_t size) {
        for (void* p = nullptr; blocks.size() < blocks.capacity() && (p = std::malloc(size)) != nullptr;)
            blocks.push_back(p);
    };
    takeAll(1u << 16);
    takeAll(1u << 12);
    for (std::size_t size = 1024; size >= 16; size -= 8)
        takeAll(size);
    const int refused = fft.object->BuildFFTTables();
    for (void* p : blocks)
        std::free(p);
    setrlimit(RLIMIT_AS, &previous);
    if (refused != k_resultOutOfMemory)
        return 4;
    if (fft.object->BuildFFTTables() != k_resultOk)
        return 5;
    std::vector<float> impulse(4096, 0.0f), spectrum(4096);
    impulse[0] = 1.0f;
    fft.object->vezfFFT(spectrum.data(), impulse.data());
    return spectrum[0] == 1.0f && spectrum[100] == 1.0f ? 0 : 6;
}
} // namespace

// FFTW's planner ends the program when it cannot allocate: without room for it the object plans
// nothing and reports the want of memory, and plans once there is room again.
TEST(CvezfFFTFftwDeathTest, PlansOnlyWithRoomForThePlanner)
{
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(std::_Exit(planWithNoMemoryLeft()), ::testing::ExitedWithCode(0), "");
}
#endif
