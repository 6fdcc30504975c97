/*
 * Compares each decibel constant with the power formula for its attenuation, then pins a few of
 * them to literal values, so that an error shared by the table and the formula would still show.
 */
#include "Core/AmplitudeConstants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{

using namespace ZuzevUvi::Utility;

TEST(AmplitudeConstantsTest, EachIsTheGainOfMinusNDecibels)
{
    struct Case
    {
        int decibels;
        double value;
    };
    const Case cases[] = {
        { 6, AMP_6_DB },   { 12, AMP_12_DB }, { 18, AMP_18_DB }, { 24, AMP_24_DB },
        { 30, AMP_30_DB }, { 36, AMP_36_DB }, { 42, AMP_42_DB }, { 48, AMP_48_DB },
        { 54, AMP_54_DB }, { 60, AMP_60_DB }, { 66, AMP_66_DB }, { 72, AMP_72_DB },
        { 78, AMP_78_DB }, { 84, AMP_84_DB }, { 90, AMP_90_DB }, { 96, AMP_96_DB },
    };
    for (const auto& c : cases)
    {
        // Dividing by 20.0 keeps the fraction: 6 dB gives 10^-0.3, about 0.501.
        const double expected = std::pow(10.0, -c.decibels / 20.0);
        // The tolerance scales with the value, so the small gains near 96 dB are held as tightly
        // as 6 dB.
        EXPECT_NEAR(c.value, expected, expected * 4 * std::numeric_limits<double>::epsilon()) << c.decibels << " dB";
    }
}

TEST(AmplitudeConstantsTest, KnownValues)
{
    EXPECT_NEAR(AMP_6_DB, 0.5011872336272722, 1e-15);
    EXPECT_EQ(AMP_60_DB, 0.001);
    EXPECT_NEAR(AMP_96_DB, 1.584893192461114e-05, 1e-20);
    EXPECT_NEAR(AMP_96_DB * std::pow(10.0, 96.0 / 20.0), 1.0, 2 * std::numeric_limits<double>::epsilon());
}

} // namespace
