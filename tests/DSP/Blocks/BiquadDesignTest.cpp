/*
 * Checks biquad filters in three ways: designed coefficients against stored numbers, the response
 * in dB at chosen frequencies, and a running filter's tail after an impulse. The first two need
 * only the design function; the last keeps state from sample to sample.
 */
#include "DSP/Blocks/BiquadDesign.h"
#include "DSP/EffectTestSupport.h"

#include <gtest/gtest.h>

using ZuzevUvi::FilterIIR::BiquadCoefficients;
using ZuzevUvi::FilterIIR::BiquadDesign;

TEST (BiquadDesign, CoefficientsMatchReferenceValues)
{
    struct Case
    {
        const char* label;
        int type;
        BiquadCoefficients expected;
    };
    // The last five values fit a leading coefficient of 1, with a0 kept beside them, not to be
    // divided by again. For the low-pass at 0 Hz, b0 + b1 + b2 = 0.0183146 and 1 + a1 + a2 =
    // 0.0183146, a gain of 1.
    const Case cases[] {
        { "high-pass 1 kHz q 0.5", BiquadDesign::highPass,
          { 1.1064957388062897, -1.7891934655759805, 0.8075080905034854, 0.8991753890198665, -1.798350778039733, 0.8991753890198665 } },
        { "low-pass 1 kHz q 0.5", BiquadDesign::lowPass,
          { 1.1064957388062897, -1.7891934655759805, 0.8075080905034854, 0.0045786562318761975, 0.009157312463752395, 0.0045786562318761975 } },
    };
    for (const auto& c : cases)
    {
        const auto r = BiquadDesign::calcCoeffs (c.type, 1000.0, 0.5, 0.0, 44100.0);
        EXPECT_NEAR (r.a0, c.expected.a0, 1e-12) << c.label;
        EXPECT_NEAR (r.a1, c.expected.a1, 1e-12) << c.label;
        EXPECT_NEAR (r.a2, c.expected.a2, 1e-12) << c.label;
        EXPECT_NEAR (r.b0, c.expected.b0, 1e-12) << c.label;
        EXPECT_NEAR (r.b1, c.expected.b1, 1e-12) << c.label;
        EXPECT_NEAR (r.b2, c.expected.b2, 1e-12) << c.label;
    }
}

TEST (BiquadDesign, ShelvesAndPeakReachTheirGainAwayFromTheCorner)
{
    using EffectTestSupport::magnitudeDb;
    struct Case
    {
        const char* label;
        int type;
        double gainDb, probeHz, expectedDb;
    };
    // A shelf only nears its gain far from the 750 Hz corner, hence probes over four octaves away
    // and a tolerance of 0.5 dB; a peak has its full gain at the centre.
    const Case cases[] {
        { "low shelf +10 dB, bass", BiquadDesign::lowShelf, 10.0, 20.0, 10.0 },
        { "low shelf +10 dB, treble", BiquadDesign::lowShelf, 10.0, 18000.0, 0.0 },
        { "high shelf -10 dB, treble", BiquadDesign::highShelf, -10.0, 20000.0, -10.0 },
        { "high shelf -10 dB, bass", BiquadDesign::highShelf, -10.0, 20.0, 0.0 },
        { "peak +6 dB at its centre", BiquadDesign::peaking, 6.0, 750.0, 6.0 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (magnitudeDb (BiquadDesign::calcCoeffs (c.type, 750.0, 0.5, c.gainDb, 48000.0), c.probeHz, 48000.0), c.expectedDb, 0.5)
            << c.label;
}

TEST (BiquadDesign, DenormalOutputsAreFlushed)
{
    ZuzevUvi::FilterIIR::StereoBiquad filter (BiquadDesign::lowPass, 1000.0, 0.5, 0.0, 48000.0);
    filter.process (1.0, 0);
    bool sawSubnormal = false;
    double last = 1.0;
    for (int n = 0; n < 200000; ++n)
    {
        last = filter.process (0.0, 0);
        sawSubnormal |= std::fpclassify (last) == FP_SUBNORMAL;
    }
    // Both checks are needed: a tail that had not yet decayed far enough would show no subnormal
    // either, but would not be exactly 0.
    EXPECT_FALSE (sawSubnormal);
    EXPECT_EQ (last, 0.0);
}
