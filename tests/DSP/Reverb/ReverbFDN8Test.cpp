#include "DSP/EffectTestSupport.h"
#include "DSP/Reverb/ReverbFDN8.h"

#include <gtest/gtest.h>

#include <malloc.h>

using namespace EffectTestSupport;

TEST (ReverbFDN8, LineGainsLoseSixtyDecibelsOverTheLength)
{
    struct Case
    {
        double roomPercent, lengthPercent, expectedGainA0, expectedDelayA0;
    };
    for (const auto& c : { Case { 50.0, 100.0, 0.9689, 29.7 }, Case { 0.0, 100.0, std::pow (0.001, 5.94 / 6500.0), 5.94 },
                           Case { 100.0, 50.0, std::pow (0.001, 148.5 / 3250.0), 148.5 }, Case { 50.0, 0.0, 0.0, 29.7 } })
    {
        Rorav::ReverbFDN8 plate;
        plate.setRoomSize (c.roomPercent);
        plate.setLength (c.lengthPercent);
        plate.prepare (spec (48000.0));
        // The room factor glides with a 100 ms follower.
        auto buffer = noise (96000);
        runBlocks (plate, buffer);
        EXPECT_NEAR (plate.getGain (true, 0), c.expectedGainA0, 1e-4) << c.roomPercent << " / " << c.lengthPercent;
        EXPECT_NEAR (plate.getLineDelayMs (true, 0), c.expectedDelayA0, 1e-3) << c.roomPercent;
    }
}

TEST (ReverbFDN8, LengthZeroLeavesEachBanksOwnInput)
{
    Rorav::ReverbFDN8 plate;
    plate.setLength (0.0);
    plate.setDetuneDepth (0.0);
    plate.setDampHi (20000.0);
    plate.setDampLo (20.0);
    plate.prepare (spec (48000.0));
    // Left only: bank B, and so the right output, stays silent without feedback.
    auto buffer = impulse (9600);
    buffer.clear (1, 0, 9600);
    runBlocks (plate, buffer);
    EXPECT_GT (buffer.getMagnitude (0, 0, 9600), 0.1f);
    EXPECT_LT (buffer.getMagnitude (1, 0, 9600), 1e-6f);
}

// Sixteen lines, each as long as its longest delay at the largest room: a third of a second,
// not a second each.
TEST (ReverbFDN8, LinesHoldTheLargestRoomAndNoMore)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's allocator does not report its heap through mallinfo2";
#endif
    auto heapInUse = [] { const auto info = mallinfo2(); return info.uordblks + info.hblkhd; };
    for (double rate : { 44100.0, 96000.0 })
    {
        const auto before = heapInUse();
        {
            Rorav::ReverbFDN8 plate;
            plate.prepare (spec (rate));
            const auto held = static_cast<double> (heapInUse() - before);
            const double longestLines = 16.0 * 69.3 * 5.0 * 0.001 * rate * sizeof (float);
            EXPECT_GE (held, longestLines) << rate;
            // The rest (filters, detuners, the mix's buffers) takes under half a megabyte and
            // 16 bytes per sample of the rate; one-second lines would take 64 on their own.
            EXPECT_LT (held, longestLines + 512.0 * 1024.0 + 16.0 * rate) << rate;
        }
    }
}
