#include "DSP/Blocks/BiquadDesign.h"
#include "DSP/Blocks/DesignFrequency.h"
#include "DSP/EffectTestSupport.h"
#include "DSP/Reverb/ReverbMath.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

// Every recursive filter is designed from a frequency through one rule: at any rate the
// application accepts, whatever frequency a parameter, a preset or a phrase asks, the design is
// stable; and where the rate represents the frequency, the design is the one asked.
namespace
{
using ZuzevUvi::FilterIIR::BiquadCoefficients;
using ZuzevUvi::FilterIIR::BiquadDesign;
using ZuzevUvi::ReverbAlgo::DampingFilter;

constexpr std::array<double, 10> k_rates { 8000.0, 11025.0, 16000.0, 22050.0, 32000.0, 37000.0,
                                           44100.0, 48000.0, 192000.0, 384000.0 };
// The ends of the cutoff ranges, the fixed corners of the effects, and what a rate of 8 kHz
// cannot represent; 0 and a number that is not one stand for a broken caller.
constexpr std::array<double, 12> k_frequencies { 0.0, 0.5, 20.0, 635.0, 3999.0, 4000.0, 4500.0,
                                                 8900.0, 16000.0, 20000.0, 24000.0,
                                                 std::numeric_limits<double>::quiet_NaN() };

// Both poles of 1 + a1 z^-1 + a2 z^-2 inside the unit circle (the stability triangle).
bool polesInside (const BiquadCoefficients& c)
{
    return std::abs (c.a2) < 1.0 && std::abs (c.a1) < 1.0 + c.a2;
}

// The largest output of the design's impulse response over a second's worth of samples at 8 kHz:
// a stable filter stays near its gain, an unstable one passes any bound within it.
double impulsePeak (const BiquadCoefficients& c)
{
    ZuzevUvi::FilterIIR::BiquadState state;
    double peak = std::abs (ZuzevUvi::FilterIIR::biquadStep (c, state, 1.0, true));
    for (int n = 0; n < 8000; ++n)
        peak = std::max (peak, std::abs (ZuzevUvi::FilterIIR::biquadStep (c, state, 0.0, true)));
    return peak;
}

TEST (DesignFrequency, EveryBiquadIsStableAtEveryRateAndFrequency)
{
    constexpr std::array<int, 5> types { BiquadDesign::peaking, BiquadDesign::lowShelf, BiquadDesign::highShelf,
                                         BiquadDesign::lowPass, BiquadDesign::highPass };
    for (const double rate : k_rates)
        for (const double frequency : k_frequencies)
            for (const int type : types)
            {
                // The tone tilt's shelves at their steepest, the cuts at the q every effect uses.
                const auto c = BiquadDesign::calcCoeffs (type, frequency, 0.5, type <= BiquadDesign::highShelf ? 6.0 : 0.0, rate);
                EXPECT_TRUE (polesInside (c)) << "type " << type << ", " << frequency << " Hz at " << rate << " Hz";
                EXPECT_LT (impulsePeak (c), 4.0) << "type " << type << ", " << frequency << " Hz at " << rate << " Hz";
            }
}

TEST (DesignFrequency, EveryDampingSectionIsStableAtEveryRateAndFrequency)
{
    for (const double rate : k_rates)
        for (const double frequency : k_frequencies)
            for (const auto kind : { DampingFilter::highCut, DampingFilter::lowCut })
            {
                DampingFilter filter (kind, frequency);
                filter.prepare (rate);
                // One pole at -a1.
                EXPECT_LT (std::abs (filter.a1), 1.0) << "kind " << kind << ", " << frequency << " Hz at " << rate << " Hz";
            }
}

TEST (DesignFrequency, FrequenciesTheRateRepresentsAreDesignedAsAsked)
{
    struct Case
    {
        const char* label;
        double frequency, rate;
    };
    const Case cases[] {
        { "the top of every cutoff at 44.1 kHz", 20000.0, 44100.0 },
        { "the top of every cutoff at 48 kHz", 20000.0, 48000.0 },
        { "the slowest smoother at 8 kHz", 0.5, 8000.0 },
        { "a corner at 8 kHz", 3000.0, 8000.0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ZuzevUvi::FilterIIR::designFrequency (c.frequency, c.rate), c.frequency) << c.label;

}

TEST (DesignFrequency, HeldCutsStillPassWhatTheyWouldPass)
{
    using EffectTestSupport::magnitudeDb;
    struct Case
    {
        const char* label;
        int type;
        double frequency, rate, probeHz, expectedDb;
    };
    const Case cases[] {
        { "a 20 kHz low-pass at 8 kHz passes 1 kHz", BiquadDesign::lowPass, 20000.0, 8000.0, 1000.0, 0.0 },
        { "a 20 kHz low-pass at 32 kHz passes 5 kHz", BiquadDesign::lowPass, 20000.0, 32000.0, 5000.0, 0.0 },
        { "a 20 kHz high-pass at 8 kHz stops 200 Hz", BiquadDesign::highPass, 20000.0, 8000.0, 200.0, -40.0 },
    };
    for (const auto& c : cases)
    {
        const double db = magnitudeDb (BiquadDesign::calcCoeffs (c.type, c.frequency, 0.5, 0.0, c.rate), c.probeHz, c.rate);
        if (c.expectedDb < 0.0)
            EXPECT_LT (db, c.expectedDb) << c.label;
        else
            EXPECT_NEAR (db, c.expectedDb, 1.0) << c.label;
    }
}
} // namespace
