/*
 * Holds the FFT objects made through the factory functions, with the dispatcher set to 0, to the
 * plain definition of the DFT. Fft makes and owns the object under test, naiveBin computes a
 * reference bin in double precision, and packedBin reads the same bin out of the packed spectrum.
 * The remaining tests cover refused sizes, zero filling, the window tables and Log2. The inverse
 * is unscaled, so a round trip has to be divided by the transform size before it is compared.
 */
#include "Engine/Fft/CvezfFFTGen.h"
#include "Engine/ResultCodes.h"
#include "Engine/Vector/VectorOperations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace
{
// Owns one FFT object made through the operation table.
struct Fft
{
    Fft(int blockSize, int zeroFill, CvezfFFT_If::_Fft_Windows_ window)
    {
        // The dispatcher runs before the create call, so that the object comes from the selection
        // made here.
        vezVecLibDispatcher(0);
        result = vezfFFTCreateInstance(object, blockSize, zeroFill, window);
    }
    ~Fft()
    {
        // A refused size leaves the pointer null, and destroying null is itself refused with an
        // error code.
        if (object != nullptr)
            vezfFFTDestroyInstance(object);
    }
    CvezfFFT_If* object = nullptr;
    int result = -1;
};

// Bin k of the e^(-i) DFT in double precision.
std::complex<double> naiveBin(const std::vector<float>& x, int k)
{
    const int n = static_cast<int>(x.size());
    std::complex<double> sum = 0.0;
    for (int j = 0; j < n; ++j)
    {
        // The factor repeats every n steps of j * k, so the product is reduced first and the angle
        // stays within one turn, where it keeps its precision: for n = 8, j = 5, k = 7 the product
        // 35 becomes 3.
        const double angle = -2.0 * M_PI * static_cast<double>((static_cast<long long>(j) * k) % n) / n;
        sum += static_cast<double>(x[j]) * std::polar(1.0, angle);
    }
    return sum;
}

// n real samples give n / 2 + 1 bins, but bins 0 and n / 2 are purely real. The packed form
// therefore fits in n floats by keeping the real Nyquist value in the imaginary slot of bin 0: for
// n = 16 that is 7 complex bins and 2 real ones.
std::complex<double> packedBin(const std::vector<float>& spectrum, int k)
{
    const int n = static_cast<int>(spectrum.size());
    const int half = n / 2;
    if (k == 0)
        return spectrum[0];
    if (k == half)
        return spectrum[vezImIdx(0, half)];
    return {spectrum[vezReIdx(k, half)], spectrum[vezImIdx(k, half)]};
}
} // namespace

TEST(CvezfFFTGen, RefusesInvalidSizesWithoutMakingAnObject)
{
    // A length of 2 is a power of two and still refused; 4 is the smallest the sweep below uses.
    // The last two cases multiply to 24 and 48, neither a power of two.
    const struct
    {
        int blockSize;
        int zeroFill;
    } cases[] = {{12, 1}, {0, 1}, {-4, 1}, {2, 1}, {8, 0}, {8, 3}, {24, 2}};
    for (const auto& c : cases)
    {
        Fft fft(c.blockSize, c.zeroFill, CvezfFFT_If::WindowRectangular);
        EXPECT_EQ(fft.result, k_resultInvalidArgument) << c.blockSize << " x " << c.zeroFill;
        EXPECT_EQ(fft.object, nullptr);
    }
}

TEST(CvezfFFTGen, DestroyRefusesNull)
{
    // No Fft is built in this test, so it has to run the dispatcher itself.
    vezVecLibDispatcher(0);
    CvezfFFT_If* none = nullptr;
    EXPECT_EQ(vezfFFTDestroyInstance(none), k_resultInvalidArgument);
}

TEST(CvezfFFTGen, ImpulsesGiveTheirKnownSpectra)
{
    constexpr int N = 16;
    Fft fft(N, 1, CvezfFFT_If::WindowRectangular);
    ASSERT_EQ(fft.result, k_resultOk);
    std::vector<float> x(N, 0.0f), spectrum(N);

    // An impulse at sample 0 meets the factor e^0 in every bin, so the whole spectrum is 1.
    x[0] = 1.0f;
    fft.object->vezfFFT(spectrum.data(), x.data());
    for (int k = 0; k <= N / 2; ++k)
    {
        EXPECT_NEAR(packedBin(spectrum, k).real(), 1.0, 1e-6) << "bin " << k;
        EXPECT_NEAR(packedBin(spectrum, k).imag(), 0.0, 1e-6) << "bin " << k;
    }

    // Moved to sample 1, the impulse gives bin k the value e^(-2 pi i k / 16): bin 1 is about
    // 0.924 - 0.383i, and its negative imaginary part fixes the sign of the exponent.
    x[0] = 0.0f;
    x[1] = 1.0f;
    fft.object->vezfFFT(spectrum.data(), x.data());
    EXPECT_NEAR(spectrum[vezImIdx(1, N / 2)], -std::sin(2.0 * M_PI / N), 1e-6) << "e^(-i) sign convention";
    EXPECT_NEAR(spectrum[vezReIdx(1, N / 2)], std::cos(2.0 * M_PI / N), 1e-6);
}

// The property the whole engine relies on: forward matches the DFT and inverse(forward(x)) = N x.
TEST(CvezfFFTGen, MatchesTheDftAndInvertsForEverySize)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    for (int n = 4; n <= 32768; n *= 2)
    {
        Fft fft(n, 1, CvezfFFT_If::WindowRectangular);
        ASSERT_EQ(fft.result, k_resultOk) << n;
        std::vector<float> x(n);
        for (auto& v : x)
            v = uniform(random);
        std::vector<float> spectrum(n);
        fft.object->vezfFFT(spectrum.data(), x.data());

        // All bins for small sizes; an even spread of 64 bins (and the edges) for large ones.
        std::vector<int> bins;
        const int half = n / 2;
        // Without the lower bound of 1 the stride would be 0 for n below 128 and the loop would
        // never end. For n = 32768 it is 16384 / 64 = 256.
        const int stride = std::max(1, half / 64);
        for (int k = 0; k <= half; k += stride)
            bins.push_back(k);
        // Some of these repeat bins already listed, which changes nothing because only maxima are
        // taken.
        bins.push_back(1);
        bins.push_back(half - 1);
        bins.push_back(half);
        double maxError = 0.0, maxMagnitude = 0.0;
        for (int k : bins)
        {
            const auto expected = naiveBin(x, k);
            maxError = std::max(maxError, std::abs(packedBin(spectrum, k) - expected));
            maxMagnitude = std::max(maxMagnitude, std::abs(expected));
        }
        EXPECT_LT(maxError / maxMagnitude, 1e-5) << "N = " << n;

        std::vector<float> back(n);
        fft.object->vezfIFFT(back.data(), spectrum.data());
        double roundTrip = 0.0;
        for (int i = 0; i < n; ++i)
            roundTrip = std::max(roundTrip, std::fabs(static_cast<double>(back[i]) / n - static_cast<double>(x[i])));
        EXPECT_LT(roundTrip, 1e-5) << "N = " << n;
    }
}

TEST(CvezfFFTGen, ZeroFillsBeyondTheBlock)
{
    Fft fft(8, 2, CvezfFFT_If::WindowRectangular);
    ASSERT_EQ(fft.result, k_resultOk);
    EXPECT_EQ(fft.object->GetFftSize(), 16);
    std::vector<float> x(8, 1.0f), spectrum(16, 99.0f);
    // The upper half keeps its 99s. If they reached the transform, DC would be 8 + 8 * 99 = 800
    // instead of 8.
    std::copy(x.begin(), x.end(), spectrum.begin());
    fft.object->vezfFFT(spectrum.data(), spectrum.data());
    // Eight ones followed by eight zeros: DC 8, Nyquist 0, bin 2 (period 8) 0.
    EXPECT_NEAR(spectrum[0], 8.0f, 1e-5f);
    EXPECT_NEAR(spectrum[1], 0.0f, 1e-5f);
    EXPECT_NEAR(spectrum[vezReIdx(2, 8)], 0.0f, 1e-5f);
}

TEST(CvezfFFTGen, WindowsFollowTheirFormulas)
{
    const struct
    {
        const char* label;
        CvezfFFT_If::_Fft_Windows_ type;
        // The divisors differ between the windows: Hann spreads 4 samples over 5 intervals and
        // never reaches 0 (about 0.345, 0.905, 0.905, 0.345), while Hamming and the triangles
        // divide by 3 and put their end values on the first and last sample.
        float expected[4];
    } cases[] = {
        {"rectangular", CvezfFFT_If::WindowRectangular, {1, 1, 1, 1}},
        {"Hann, zero ends outside the block",
         CvezfFFT_If::WindowHann,
         {0.5f * (1 - std::cos(2 * 3.1415927f / 5)), 0.5f * (1 - std::cos(4 * 3.1415927f / 5)),
          0.5f * (1 - std::cos(6 * 3.1415927f / 5)), 0.5f * (1 - std::cos(8 * 3.1415927f / 5))}},
        {"Hamming", CvezfFFT_If::WindowHamming, {0.08f, 0.77f, 0.77f, 0.08f}},
        {"triangle", CvezfFFT_If::WindowTriangle, {0.0f, 2.0f / 3.0f, 2.0f / 3.0f, 0.0f}},
        {"squared triangle", CvezfFFT_If::WindowSquaredTriangle, {0.0f, 4.0f / 9.0f, 4.0f / 9.0f, 0.0f}},
        {"zero", CvezfFFT_If::WindowZero, {0, 0, 0, 0}},
    };
    for (const auto& c : cases)
    {
        Fft fft(4, 1, c.type);
        ASSERT_EQ(fft.result, k_resultOk) << c.label;
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(fft.object->GetWindow()[i], c.expected[i], 1e-6f) << c.label << " [" << i << "]";
    }

    Fft zero(8, 1, CvezfFFT_If::WindowZero);
    std::vector<float> x(8, 1.0f), spectrum(8);
    zero.object->vezfFFT(spectrum.data(), x.data());
    for (float v : spectrum)
        EXPECT_EQ(v, 0.0f) << "the zero window silences every transform";
}

// This rounds up for sizes that are no power of two: 8 - 1 is binary 111 and gives 3, 9 - 1 is
// binary 1000 and gives 4.
TEST(CvezfFFTGen, Log2CountsTheBitsOfAMinusOne)
{
    EXPECT_EQ(CvezfFFT_If::Log2(1), 0);
    EXPECT_EQ(CvezfFFT_If::Log2(8), 3);
    EXPECT_EQ(CvezfFFT_If::Log2(9), 4);
}
