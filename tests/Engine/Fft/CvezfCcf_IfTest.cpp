/*
 * Checks correlation objects made through the vezfCCF factory functions: the transform size a
 * maximum length leads to, the values and order of the lags, and the effect of normalising. Each
 * test holds its object in Ccf, which creates it in the constructor and destroys it in the
 * destructor. A refused length leaves the pointer null, so the tests look at the result before
 * they use the object.
 */
#include "Engine/Fft/CvezfCcf_If.h"
#include "Engine/ResultCodes.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
struct Ccf
{
    explicit Ccf(int maxLength, bool normalise = false) { result = vezfCCFCreateInstance(object, maxLength, normalise); }
    ~Ccf()
    {
        if (object != nullptr)
            vezfCCFDestroyInstance(object);
    }
    CvezfCcf_If* object = nullptr;
    int result = -1;
};
} // namespace

TEST(CvezfCcf_If, SizesItsTransformFromTheLongestSequence)
{
    const struct
    {
        int maxLength;
        int fftSize;
    } cases[] = {{1, 4}, {3, 8}, {4, 8}, {5, 16}};
    // The sizes fit the smallest power of two that holds all 2n - 1 lags, with 4 as the least:
    // length 5 has 9 lags and gets 16, length 1 gets 4.
    for (const auto& c : cases)
    {
        Ccf ccf(c.maxLength);
        ASSERT_EQ(ccf.result, k_resultOk) << c.maxLength;
        EXPECT_EQ(ccf.object->GetFftSize(), c.fftSize) << c.maxLength;
    }

    Ccf none(0);
    EXPECT_EQ(none.result, k_resultInvalidArgument);
    EXPECT_EQ(none.object, nullptr);
    CvezfCcf_If* null = nullptr;
    EXPECT_EQ(vezfCCFDestroyInstance(null), k_resultInvalidArgument);
}

TEST(CvezfCcf_If, GivesTheFullLinearCorrelationInLagOrder)
{
    const struct
    {
        const char* label;
        std::vector<float> x, y, expected;
    } cases[] = {
        {"autocorrelation", {1, 2, 3}, {1, 2, 3}, {3, 8, 14, 8, 3}},
        {"shifted impulse lands at lag -2", {1, 0, 0}, {0, 0, 1}, {1, 0, 0, 0, 0}},
        {"single samples", {2}, {3}, {6}},
        {"longer x", {1, 2, 3, 4}, {1, 1}, {1, 3, 5, 7, 4}},
    };
    for (const auto& c : cases)
    {
        Ccf ccf(static_cast<int>(c.x.size()));
        ASSERT_EQ(ccf.result, k_resultOk);
        // The lengths go in as x first, then y; the output has lx + ly - 1 values and lag 0 sits
        // at index ly - 1.
        const int lengths[2] = {static_cast<int>(c.x.size()), static_cast<int>(c.y.size())};
        std::vector<float> out(c.expected.size() + 1, -99.0f);
        ccf.object->vezfCcf(out.data(), c.x.data(), c.y.data(), lengths);
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_NEAR(out[i], c.expected[i], 1e-5f) << c.label << " [" << i << "]";
        EXPECT_EQ(out.back(), -99.0f) << c.label << ": wrote past lx + ly - 1";
    }
}

TEST(CvezfCcf_If, NormalisedCorrelationOfASequenceWithItselfPeaksNearOne)
{
    Ccf ccf(4, true);
    const std::vector<float> x = {1, -1, 2, -2};
    const int lengths[2] = {4, 4};
    // 4 + 4 - 1 = 7 lags, with lag 0 at index 3.
    std::vector<float> out(7);
    ccf.object->vezfCcf(out.data(), x.data(), x.data(), lengths);
    // Lag 0: sum x^2 / (n * s^2) with the sample deviation s (mean 0): 10 / (4 * 10 / 3).
    EXPECT_NEAR(out[3], 0.75f, 1e-5f);
}
