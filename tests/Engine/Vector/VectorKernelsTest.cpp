// Every kernel table the CPU runs (SSE2 always, AVX2/FMA where present) against the portable set,
// the reference. Tolerances are per element and relative to the reference value unless stated:
// exact where both sides do the same correctly rounded IEEE operations; a few units in the last
// place (1 ulp = 1.19e-7 relative) where SLEEF's vector functions (at most 1 ulp from the true
// value) meet glibc's (also within 1 ulp), or where FMA rounds once instead of twice.

#include "Engine/Vector/VectorKernels.h"
#include "Engine/Vector/VectorOperations.h"
#include "Engine/Vector/VectorOperationsGeneric.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace
{
// Lengths around both vector widths and their tails, and one long array.
constexpr int k_lengths[] = {0, 1, 3, 4, 7, 8, 9, 15, 17, 1003};
constexpr float k_sentinel = 12345.0f;

std::vector<const VectorKernels*> tables()
{
    std::vector<const VectorKernels*> all{&vectorKernelsSse2()};
    if (const VectorKernels* avx2 = vectorKernelsAvx2())
        all.push_back(avx2);
    return all;
}

std::vector<float> uniform(int n, float low, float high, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> dist(low, high);
    std::vector<float> v(static_cast<std::size_t>(n));
    for (auto& x : v)
        x = dist(random);
    return v;
}

// Worst |kernel - reference| / max(|reference|, floor) over the first n values.
double worstError(const std::vector<float>& kernel, const std::vector<float>& reference, int n, double floor)
{
    double worst = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double ref = reference[static_cast<std::size_t>(i)];
        const double got = kernel[static_cast<std::size_t>(i)];
        if (std::isnan(ref) || std::isnan(got))
            return std::isnan(ref) && std::isnan(got) ? worst : HUGE_VAL;
        if (ref == got)
            continue;
        worst = std::max(worst, std::fabs(got - ref) / std::max(std::fabs(ref), floor));
    }
    return worst;
}

using InPlace = std::function<void(const VectorKernels&, float*, const float*, int)>;
using Reference = std::function<void(float*, const float*, int)>;

struct RealCase
{
    const char* label;
    InPlace kernel;
    Reference reference;
    float low, high;  // range of the first operand; the second is drawn from [0.5, 2]
    double tolerance; // relative, per element
    double floor = 1e-30; // below this magnitude the error is taken as absolute
};
} // namespace

TEST(VectorKernels, RealOperationsMatchThePortableSet)
{
    const RealCase cases[] = {
        {"add", [](auto& k, float* a, const float* b, int n) { k.realAdd_I(a, b, n); }, &vezfRealAdd_I_Generic, -1e3f, 1e3f, 0.0},
        {"sub", [](auto& k, float* a, const float* b, int n) { k.realSub_I(a, b, n); }, &vezfRealSub_I_Generic, -1e3f, 1e3f, 0.0},
        {"mul", [](auto& k, float* a, const float* b, int n) { k.realMul_I(a, b, n); }, &vezfRealMul_I_Generic, -1e3f, 1e3f, 0.0},
        {"div", [](auto& k, float* a, const float* b, int n) { k.realDiv_I(a, b, n); }, &vezfRealDiv_I_Generic, -1e3f, 1e3f, 0.0},
        {"mulC", [](auto& k, float* a, const float*, int n) { k.realMulC_I(a, -0.37f, n); },
         [](float* a, const float*, int n) { vezfRealMulC_I_Generic(a, -0.37f, n); }, -1e3f, 1e3f, 0.0},
        {"max", [](auto& k, float* a, const float* b, int n) { k.realMaxVec(a, b, n); }, &vezfRealMaxVec_Generic, -3.0f, 3.0f, 0.0},
        {"abs", [](auto& k, float* a, const float*, int n) { k.realAbs_I(a, n); },
         [](float* a, const float*, int n) { vezfRealAbs_I_Generic(a, n); }, -1e3f, 1e3f, 0.0},
        {"sqrt", [](auto& k, float* a, const float*, int n) { k.realSqrt_I(a, n); },
         [](float* a, const float*, int n) { vezfRealSqrt_I_Generic(a, n); }, 0.0f, 1e6f, 0.0},
        {"lower threshold", [](auto& k, float* a, const float*, int n) { k.realLThresh_I(a, 0.1f, -7.0f, n); },
         [](float* a, const float*, int n) { vezfRealLThresh_I_Generic(a, 0.1f, -7.0f, n); }, -1.0f, 1.0f, 0.0},
        {"upper threshold", [](auto& k, float* a, const float*, int n) { k.realHThresh_I(a, 0.1f, 7.0f, n); },
         [](float* a, const float*, int n) { vezfRealHThresh_I_Generic(a, 0.1f, 7.0f, n); }, -1.0f, 1.0f, 0.0},
        // The same steps in the same order, so wrapping is exact, including -pi to +pi.
        {"principal argument", [](auto& k, float* a, const float*, int n) { k.princArg(a, a, n); },
         [](float* a, const float*, int n) { vezfPrincArg_Generic(a, a, n); }, -200.0f, 200.0f, 0.0},
        // FMA rounds a * b + acc once; the portable loop twice: at most 1 ulp of the larger term,
        // relative to a result that cancellation can make small, hence the absolute floor.
        {"multiply-add", [](auto& k, float* a, const float* b, int n) { k.realMac_I(a, b, b, n); },
         [](float* a, const float* b, int n) { vezfRealMac_I_Generic(a, b, b, n); }, -4.0f, 4.0f, 2.4e-7, 4.0},
        // SLEEF and glibc are each within 1 ulp of the true value.
        {"exp", [](auto& k, float* a, const float*, int n) { k.realExp_I(a, n); },
         [](float* a, const float*, int n) { vezfRealExp_I_Generic(a, n); }, -80.0f, 80.0f, 3.6e-7},
        // Values under the threshold take the replacement, as every caller asks (1e-24 for both).
        {"ln", [](auto& k, float* a, const float*, int n) { k.realLn_I(a, 1e-24f, 1e-24f, n); },
         [](float* a, const float*, int n) { vezfRealLn_I_Generic(a, 1e-24f, 1e-24f, n); }, -1.0f, 1e4f, 3.6e-7},
    };
    for (const VectorKernels* table : tables())
        for (const RealCase& c : cases)
            for (int n : k_lengths)
            {
                auto a = uniform(n + 1, c.low, c.high, 3);
                const auto b = uniform(n + 1, 0.5f, 2.0f, 4);
                a[static_cast<std::size_t>(n)] = k_sentinel;
                auto expected = a;
                c.reference(expected.data(), b.data(), n);
                c.kernel(*table, a.data(), b.data(), n);
                const std::string where = std::string(table->name) + " " + c.label + " n=" + std::to_string(n);
                EXPECT_LE(worstError(a, expected, n, c.floor), c.tolerance) << where;
                EXPECT_EQ(a[static_cast<std::size_t>(n)], k_sentinel) << where << ": wrote past the end";
            }
}

// Synthesis phases are wrapped, but the oscillators' may run far from zero: both ranges.
TEST(VectorKernels, SineAndCosineStayWithinTwoUlpOfOne)
{
    for (const VectorKernels* table : tables())
        for (float range : {3.1415927f, 1000.0f})
            for (int n : k_lengths)
            {
                const auto in = uniform(n, -range, range, 5);
                std::vector<float> s(static_cast<std::size_t>(n) + 1, k_sentinel), c = s, sRef = s, cRef = s;
                vezfRealSinCos_Generic(sRef.data(), cRef.data(), in.data(), n);
                table->realSinCos(s.data(), c.data(), in.data(), n);
                const std::string where = std::string(table->name) + " range " + std::to_string(range) + " n=" + std::to_string(n);
                EXPECT_LE(worstError(s, sRef, n, 1.0), 2.4e-7) << where;
                EXPECT_LE(worstError(c, cRef, n, 1.0), 2.4e-7) << where;
                EXPECT_EQ(s[static_cast<std::size_t>(n)], k_sentinel) << where;
                EXPECT_EQ(c[static_cast<std::size_t>(n)], k_sentinel) << where;
            }
}

namespace
{
// One spectrum in both layouts: slot 0 holds X0 and X_H, slots 1 .. H-1 the complex bins.
struct Spectrum
{
    explicit Spectrum(int half, unsigned seed, float scale = 1.0f)
        : interleaved(static_cast<std::size_t>(2 * half)), separate(interleaved.size())
    {
        const auto values = uniform(2 * half, -scale, scale, seed);
        for (int k = 0; k < half; ++k)
            set(k, values[static_cast<std::size_t>(2 * k)], values[static_cast<std::size_t>(2 * k + 1)], half);
    }
    void set(int k, float re, float im, int half)
    {
        interleaved[static_cast<std::size_t>(2 * k)] = re;
        interleaved[static_cast<std::size_t>(2 * k + 1)] = im;
        separate[static_cast<std::size_t>(k)] = re;
        separate[static_cast<std::size_t>(half + k)] = im;
    }
    std::vector<float> interleaved;
    std::vector<float> separate;
};
} // namespace

TEST(VectorKernels, SpectrumOperationsMatchThePortableSetOnTheSeparateLayout)
{
    for (const VectorKernels* table : tables())
        for (int half : {1, 2, 5, 8, 9, 16, 33, 512})
        {
            const std::string where = std::string(table->name) + " H=" + std::to_string(half);
            Spectrum x(half, 7, 100.0f);
            // Silent bins, bins on both axes and a tiny one, where atan2 has its special cases.
            const float special[][2] = {{0.0f, 0.0f}, {-0.0f, -0.0f}, {0.0f, -2.0f}, {0.0f, 3.0f}, {-4.0f, 0.0f}, {1e-30f, -1e-30f}};
            for (int k = 1; k < half && k <= 6; ++k)
                x.set(k, special[k - 1][0], special[k - 1][1], half);

            std::vector<float> phase(static_cast<std::size_t>(half)), phaseRef = phase;
            vezfCompPhase_Generic(phaseRef.data(), x.interleaved.data(), half);
            table->compPhase(phase.data(), x.separate.data(), half);
            // The same polynomial in the same steps: the same phases.
            EXPECT_EQ(phase, phaseRef) << where << " phase";
            for (int k = 1; k < half && k <= 2; ++k)
                EXPECT_EQ(phase[static_cast<std::size_t>(k)], 0.0f) << where << " silent bin " << k;

            // A bin with two infinite parts (inf / inf in the polynomial) hands the whole array to
            // the library's atan2: absolute radians, both sides within a couple of ulp of pi.
            if (half > 9)
            {
                auto infinite = x;
                infinite.set(7, -INFINITY, 1.0f, half);
                infinite.set(half - 1, INFINITY, -INFINITY, half);
                vezfCompPhase_Generic(phaseRef.data(), infinite.interleaved.data(), half);
                table->compPhase(phase.data(), infinite.separate.data(), half);
                EXPECT_LE(worstError(phase, phaseRef, half, 1.0), 1e-6) << where << " phase with infinities";
                EXPECT_FLOAT_EQ(phase[7], 3.1415927f) << where;
                EXPECT_FLOAT_EQ(phase[static_cast<std::size_t>(half - 1)], -0.78539816f) << where;
            }

            std::vector<float> magnitude(static_cast<std::size_t>(half)), magnitudeRef = magnitude;
            vezfCompAbs_Generic(magnitudeRef.data(), x.interleaved.data(), half);
            table->compAbs(magnitude.data(), x.separate.data(), half);
            EXPECT_LE(worstError(magnitude, magnitudeRef, half, 1e-30), 2.4e-7) << where << " magnitude";
            auto inPlace = x.separate;
            table->compAbs(inPlace.data(), inPlace.data(), half);
            EXPECT_LE(worstError(inPlace, magnitudeRef, half, 1e-30), 2.4e-7) << where << " magnitude in place";

            Spectrum y(half, 8);
            auto product = x.separate;
            auto productRef = x.interleaved;
            vezfCompMul_I_Generic(productRef.data(), y.interleaved.data(), half);
            table->compMul_I(product.data(), y.separate.data(), half);
            for (int k = 0; k < half; ++k)
            {
                EXPECT_EQ(product[static_cast<std::size_t>(k)], productRef[static_cast<std::size_t>(2 * k)]) << where << " bin " << k;
                EXPECT_EQ(product[static_cast<std::size_t>(half + k)], productRef[static_cast<std::size_t>(2 * k + 1)]) << where << " bin " << k;
            }
        }
}

// The passes that turn a complex FFT of H points into a real one of 2H points, on exact inputs:
// the DFT of the packed even and odd samples in, the real signal's DFT out (and back, doubled).
// Float rounding of a few operations per bin: 1e-6 of the largest bin.
TEST(VectorKernels, HalfSizeComplexSpectrumBecomesTheRealOneAndBack)
{
    for (const VectorKernels* table : tables())
        for (int half : {2, 4, 16, 40, 64, 256})
        {
            const std::string where = std::string(table->name) + " H=" + std::to_string(half);
            const int n = 2 * half;
            const auto x = uniform(n, -1.0f, 1.0f, static_cast<unsigned>(half));
            auto dft = [&](int length, int k, int stride, int offset) {
                std::complex<double> sum = 0.0;
                for (int m = 0; m < length; ++m)
                    sum += static_cast<double>(x[static_cast<std::size_t>(stride * m + offset)])
                           * std::polar(1.0, -2.0 * M_PI * static_cast<double>(k) * m / length);
                return sum;
            };
            std::vector<float> z(static_cast<std::size_t>(n)), cosine(static_cast<std::size_t>(half / 2 + 1)), sine = cosine;
            for (int k = 0; k < half; ++k)
            {
                const auto even = dft(half, k, 2, 0);
                const auto odd = dft(half, k, 2, 1);
                const auto packed = even + std::complex<double>(0.0, 1.0) * odd;
                z[static_cast<std::size_t>(2 * k)] = static_cast<float>(packed.real());
                z[static_cast<std::size_t>(2 * k + 1)] = static_cast<float>(packed.imag());
            }
            for (int k = 0; k <= half / 2; ++k)
            {
                cosine[static_cast<std::size_t>(k)] = static_cast<float>(std::cos(M_PI * k / half));
                sine[static_cast<std::size_t>(k)] = static_cast<float>(std::sin(M_PI * k / half));
            }

            std::vector<float> spectrum(static_cast<std::size_t>(n) + 1, k_sentinel);
            table->realSpectrumFromHalf(spectrum.data(), spectrum.data() + half, z.data(), cosine.data(), sine.data(), half,
                                        1.0f);
            double worst = 0.0, largest = 0.0;
            for (int k = 0; k <= half; ++k)
            {
                const auto expected = dft(n, k, 1, 0);
                const std::complex<double> got = k == 0      ? spectrum[0]
                                                 : k == half ? spectrum[static_cast<std::size_t>(half)]
                                                             : std::complex<double>(spectrum[static_cast<std::size_t>(k)],
                                                                                    spectrum[static_cast<std::size_t>(half + k)]);
                worst = std::max(worst, std::abs(got - expected));
                largest = std::max(largest, std::abs(expected));
            }
            EXPECT_LE(worst / largest, 1e-6) << where;
            EXPECT_EQ(spectrum[static_cast<std::size_t>(n)], k_sentinel) << where;

            std::vector<float> back(static_cast<std::size_t>(n) + 1, k_sentinel);
            table->halfFromRealSpectrum(back.data(), spectrum.data(), spectrum.data() + half, cosine.data(), sine.data(), half);
            worst = 0.0;
            for (int i = 0; i < n; ++i)
                worst = std::max(worst, std::fabs(static_cast<double>(back[static_cast<std::size_t>(i)])
                                                  - 2.0 * static_cast<double>(z[static_cast<std::size_t>(i)])));
            EXPECT_LE(worst / largest, 1e-6) << where << " back";
            EXPECT_EQ(back[static_cast<std::size_t>(n)], k_sentinel) << where;
        }
}
