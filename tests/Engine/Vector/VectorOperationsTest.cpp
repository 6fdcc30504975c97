/*
 * Checks the vector operations by calling them through the dispatched function pointers on small
 * arrays with hand-worked answers. The fixture selects the portable set before each case, so
 * spectra here are interleaved: slot 0 holds the two real values X0 and X_H, and each later slot
 * holds one real and imaginary pair. Most expectations are exact because the inputs are small
 * whole numbers; tolerances appear where pi, roots, logarithms or the phase polynomial bring in
 * rounding.
 */
#include "Engine/Vector/VectorOperations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr float k_pi = 3.14159265f;

class VectorOperations : public ::testing::Test
{
protected:
    // These cases are written for the portable set's interleaved layout; the vector-library set
    // is compared with it in VectorKernelsTest.
    void SetUp() override { vezVecLibDispatcher(0); }
};
} // namespace

TEST_F(VectorOperations, ExtremumSearchKeepsItsTieRules)
{
    struct Case
    {
        const char* label;
        std::vector<float> values;
        float max;
        int maxIndex;
        float min;
        int minIndex;
    };
    // The two tie rules differ: among equal maxima the later index is reported, among equal minima
    // the earlier one. An empty array gives the search's starting values, -1e37 or 1e37, with
    // index 0.
    const Case cases[] = {
        {"max ties: last wins", {1, 3, 3, 2}, 3, 2, 1, 0},
        {"min ties: first wins", {2, 1, 1, 3}, 3, 3, 1, 1},
        {"empty", {}, -1e37f, 0, 1e37f, 0},
    };
    for (const auto& c : cases)
    {
        float value = 0;
        // No case expects -1, so a search that left the index unwritten would fail, the empty case
        // included.
        int index = -1;
        vezfRealFindMax(c.values.data(), &value, &index, static_cast<int>(c.values.size()));
        EXPECT_EQ(value, c.max) << c.label;
        EXPECT_EQ(index, c.maxIndex) << c.label;
        vezfRealFindMin(c.values.data(), &value, &index, static_cast<int>(c.values.size()));
        EXPECT_EQ(value, c.min) << c.label;
        EXPECT_EQ(index, c.minIndex) << c.label;
    }
}

TEST_F(VectorOperations, PrincArgWrapsIntoMinusPiExcludedToPiIncluded)
{
    // The result range is open at -pi and closed at +pi, so -pi comes back as +pi. The last input
    // loses four full turns: 7 pi + 0.25 - 8 pi = -pi + 0.25.
    const float in[] = {0.0f, k_pi, -k_pi, 1.5f * k_pi, -1.5f * k_pi, 7.0f * k_pi + 0.25f};
    const float expected[] = {0.0f, k_pi, k_pi, -0.5f * k_pi, 0.5f * k_pi, -k_pi + 0.25f};
    float out[6];
    vezfPrincArg(out, in, 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(out[i], expected[i], 1e-5f) << "input " << in[i];
}

TEST_F(VectorOperations, ComplexPhaseAndMagnitudeReadTheInterleavedLayout)
{
    // X0 = -2, X_H = 5, X1 = 0 - 1i, X2 = 0 + 1i, X3 = 0 + 0i, X4 = 3 + 4i
    const float spectrum[] = {-2, 5, 0, -1, 0, 1, 0, 0, 3, 4};
    float phase[5];
    vezfCompPhase(phase, spectrum, 5);
    // Reading slot 0 as one complex number would give atan2(5, -2), about 1.95, instead of pi.
    EXPECT_FLOAT_EQ(phase[0], k_pi) << "placeholder";
    EXPECT_FLOAT_EQ(phase[1], -k_pi / 2);
    EXPECT_FLOAT_EQ(phase[2], k_pi / 2);
    EXPECT_EQ(phase[3], 0.0f);
    EXPECT_FLOAT_EQ(phase[4], std::atan2(4.0f, 3.0f));

    float magnitude[5];
    vezfCompAbs(magnitude, spectrum, 5);
    EXPECT_EQ(magnitude[0], 2.0f) << "|X0|; the Nyquist magnitude is not produced";
    EXPECT_EQ(magnitude[4], 5.0f);
}

TEST_F(VectorOperations, ConjugateNegatesOnlyTheComplexBins)
{
    float a[] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The length here counts floats, 8 for four slots, whereas the multiply and phase calls count
    // slots. Element 1 is the real X_H and so keeps its sign.
    vezfCompConj_I(a, 8);
    const float expected[] = {1, 2, 3, -4, 5, -6, 7, -8};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(a[i], expected[i]) << "element " << i;
}

TEST_F(VectorOperations, ComplexMultiplyTreatsSlotZeroAsTwoReals)
{
    // Slot 0 multiplies part by part, 2 * 5 and 3 * 7, with no cross terms.
    float a[] = {2, 3, 1, 2};
    const float b[] = {5, 7, 3, -1};
    vezfCompMul_I(a, b, 2);
    EXPECT_EQ(a[0], 10.0f);
    EXPECT_EQ(a[1], 21.0f);
    EXPECT_EQ(a[2], 5.0f);  // (1 + 2i)(3 - i) = 5 + 5i
    EXPECT_EQ(a[3], 5.0f);

    float acc[] = {1, 1, 1, 1};
    vezfCompMac_I(acc, b, b, 2);
    EXPECT_EQ(acc[0], 26.0f);
    EXPECT_EQ(acc[1], 50.0f);
    EXPECT_EQ(acc[2], 9.0f);  // 1 + (3 - i)^2 = 1 + 8 - 6i
    EXPECT_EQ(acc[3], -5.0f);
}

TEST_F(VectorOperations, MergeAndSplitAreExactInverses)
{
    constexpr int N = 8, H = N / 2;
    // X0 and X_H have no imaginary part, so N = 8 floats unpack to five real and three imaginary
    // values. The imaginary array starts at bin 1, which puts bin 2's value, -3, at im[1].
    const float re[H + 1] = {1, 2, 3, 4, 5};
    const float im[H - 1] = {-2, -3, -4};
    float packed[N];
    vezfCompMergeReIm(packed, re, im, N);
    EXPECT_EQ(packed[vezReIdx(0, H)], 1.0f);
    EXPECT_EQ(packed[vezImIdx(0, H)], 5.0f) << "X_H in bin 0's imaginary place";
    EXPECT_EQ(packed[vezReIdx(2, H)], 3.0f);
    EXPECT_EQ(packed[vezImIdx(2, H)], -3.0f);

    float reBack[H + 1] = {};
    float imBack[H - 1] = {};
    vezfCompSplitReIm(reBack, imBack, packed, N);
    for (int i = 0; i <= H; ++i)
        EXPECT_EQ(reBack[i], re[i]);
    for (int i = 0; i < H - 1; ++i)
        EXPECT_EQ(imBack[i], im[i]);
}

TEST_F(VectorOperations, StatisticsAndThresholds)
{
    const float x[] = {2, 4, 4, 4, 5, 5, 7, 9};
    float out = 0;
    // The mean is 5 and the squared deviations add up to 32. Dividing by n = 8 would give exactly
    // 2 instead of about 2.138.
    vezfRealCalcStd(x, &out, 8);
    EXPECT_NEAR(out, std::sqrt(32.0f / 7.0f), 1e-6f) << "sample deviation divides by n - 1";
    vezfRealCalcMean(x, &out, 8);
    EXPECT_EQ(out, 5.0f);
    // The output still holds the mean, 5, so a zero-length product must write 0 itself.
    vezfRealDotProduct(x, x, &out, 0);
    EXPECT_EQ(out, 0.0f);

    float logs[] = {0.0f, 1e-30f, 1.0f};
    vezfRealLn_I(logs, 1e-24f, 1e-24f, 3);
    EXPECT_NEAR(logs[0], std::log(1e-24f), 1e-4f) << "values below the threshold take the replacement";
    EXPECT_NEAR(logs[1], std::log(1e-24f), 1e-4f);
    EXPECT_EQ(logs[2], 0.0f);

    float t[] = {-1, 0.5f, 2};
    // A value past the limit takes the separate replacement, not the limit: -1 lies below 0 and
    // becomes 0.25.
    vezfRealLThresh_I(t, 0.0f, 0.25f, 3);
    vezfRealHThresh_I(t, 1.0f, 1.0f, 3);
    EXPECT_EQ(t[0], 0.25f);
    EXPECT_EQ(t[1], 0.5f);
    EXPECT_EQ(t[2], 1.0f);
}

// The phase is a polynomial, not the library's atan2: it must stay at float rounding level in
// every octant and at every scale, and infinite parts must still give atan2's answers.
TEST_F(VectorOperations, ComplexPhaseMatchesAtan2InEveryOctantAndScale)
{
    // Squaring the outermost scales in float would underflow to 0 or overflow to infinity, so a
    // phase that depended on squared parts would fail here.
    const float scales[] = {1e-30f, 1e-3f, 1.0f, 1e4f, 1e30f};
    std::vector<float> spectrum, phase;
    double worst = 0.0;
    for (float scale : scales)
    {
        constexpr int count = 4096;
        spectrum.assign(2 * count, 0.0f);
        phase.assign(count, 0.0f);
        for (int k = 1; k < count; ++k)
        {
            const double angle = -3.14159265358979 + 6.28318530717959 * k / count;
            spectrum[2 * k] = scale * static_cast<float>(std::cos(angle));
            spectrum[2 * k + 1] = scale * static_cast<float>(std::sin(angle));
        }
        vezfCompPhase(phase.data(), spectrum.data(), count);
        for (int k = 1; k < count; ++k)
        {
            // The reference uses the stored float parts, not the angle, so rounding in the inputs
            // does not count as phase error.
            const double expected = std::atan2(static_cast<double>(spectrum[2 * k + 1]), static_cast<double>(spectrum[2 * k]));
            worst = std::max(worst, std::fabs(static_cast<double>(phase[k]) - expected));
        }
    }
    EXPECT_LT(worst, 1e-6) << "radians";

    const float inf = INFINITY;
    const float special[] = {0, 0, inf, 1, -inf, 1, 1, inf, inf, inf, -inf, -inf, -0.0f, 0.0f, -1, -0.0f};
    float specialPhase[8];
    vezfCompPhase(specialPhase, special, 8);
    for (int k = 1; k < 8; ++k)
    {
        const float re = special[2 * k];
        const float im = special[2 * k + 1];
        // The pair (-0, +0) counts as silent and must give 0, although atan2 would return pi. The
        // pair (-1, -0) is not silent and keeps atan2's -pi.
        const float expected = (re == 0.0f && im == 0.0f) ? 0.0f : std::atan2(im, re);
        EXPECT_FLOAT_EQ(specialPhase[k], expected) << re << ", " << im;
    }
}
