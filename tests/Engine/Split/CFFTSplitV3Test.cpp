/*
 * Tests the band split, which returns a delayed full band together with the band above a split
 * frequency, and the spectral envelope estimator. Split tests stream noise or tones through
 * runSplit() and compare the result with the input or the two bands with each other; the envelope
 * tests pass in hand-made magnitude spectra. Instances come from factories and must be destroyed
 * explicitly. Non-finite input is tried on both classes, since one bad value could otherwise
 * spread through later frames or keep an iteration from ending.
 */
#include "Engine/ResultCodes.h"
#include "Engine/Split/CFFTSplitV3.h"
#include "Engine/Split/CSpectralEnvelopeV3.h"
#include "Engine/Support/SignalMeasure.h"
#include "Engine/Vector/VectorOperations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
// Destroys the split even when an ASSERT leaves the test early. The null check matters because
// DestroyInstance reports a null pointer as an invalid argument.
struct SplitHandle
{
    CFFTSplitV3* split = nullptr;
    ~SplitHandle()
    {
        if (split != nullptr)
            CFFTSplitV3::DestroyInstance(split);
    }
};

// Runs a mono signal through the split in blocks; returns full band and upper band.
void runSplit(CFFTSplitV3& split, const std::vector<float>& input, int block, std::vector<float>& full,
              std::vector<float>& band)
{
    // Each buffer must hold what one call can produce, so blocks have to stay well within 4096
    // frames. Input left over after the last whole block is not processed.
    std::vector<float> fullBlock(4096), bandBlock(4096);
    for (std::size_t offset = 0; offset + static_cast<std::size_t>(block) <= input.size(); offset += static_cast<std::size_t>(block))
    {
        const float* in = input.data() + offset;
        float* inRows[1] = {const_cast<float*>(in)};
        float* fullRows[1] = {fullBlock.data()};
        float* bandRows[1] = {bandBlock.data()};
        // The count returned can differ from the block size, since output comes in whole hops;
        // only the frames produced are appended.
        const int produced = split.ProcessData(inRows, fullRows, bandRows, block, 0.0f);
        full.insert(full.end(), fullBlock.begin(), fullBlock.begin() + produced);
        band.insert(band.end(), bandBlock.begin(), bandBlock.begin() + produced);
    }
}
} // namespace

TEST(CFFTSplitV3, FactoryRefusesRateAndChannelCount)
{
    CFFTSplitV3* split = nullptr;
    EXPECT_EQ(CFFTSplitV3::CreateInstance(split, 7999, 1, 1500.0f, 1024, 0), k_resultSampleRateOutOfRange);
    EXPECT_EQ(CFFTSplitV3::CreateInstance(split, 44100, 0, 1500.0f, 1024, 0), k_resultChannelCountOutOfRange);
    EXPECT_EQ(CFFTSplitV3::CreateInstance(split, 44100, 49, 1500.0f, 1024, 0), k_resultChannelCountOutOfRange);
    // A refused creation leaves the caller's pointer null, so there is nothing to release.
    EXPECT_EQ(split, nullptr);
    EXPECT_EQ(CFFTSplitV3::DestroyInstance(split), k_resultInvalidArgument);
}

TEST(CFFTSplitV3, SplitBinFadeAndEnvelopeOrderAt44100)
{
    SplitHandle handle;
    ASSERT_EQ(CFFTSplitV3::CreateInstance(handle.split, 44100, 1, 1500.0f, 1024, 0), k_resultOk);
    // One bin is 44100 / 1024, about 43.07 Hz wide. 1500 Hz falls at 34.8, which gives bin 34.
    EXPECT_EQ(handle.split->GetSplitBin(), 34);
    EXPECT_EQ(handle.split->GetEnvelopeOrder(), 128);
    EXPECT_EQ(handle.split->GetEnvelopeLimit(), 8);

    std::vector<float> spectrum(1024, 1.0f);
    // Below the split the spectrum is not cut off hard: bins 0 to 25 are cleared, bins 26 to 33
    // rise from 0 to 7/8 in steps of 1/8, and bin 34 keeps its full value. Bin 30, for example, is
    // scaled by 4/8.
    handle.split->SetBuffer2Zero(spectrum.data(), 0, 34);
    constexpr int half = 512;
    for (int bin = 0; bin < 26; ++bin)
        EXPECT_EQ(spectrum[static_cast<std::size_t>(vezReIdx(bin, half))], 0.0f) << bin;
    for (int bin = 26; bin < 34; ++bin)
        EXPECT_FLOAT_EQ(spectrum[static_cast<std::size_t>(vezImIdx(bin, half))], static_cast<float>(bin - 26) / 8.0f) << bin;
    EXPECT_EQ(spectrum[static_cast<std::size_t>(vezReIdx(34, half))], 1.0f);

    struct Case
    {
        int rate;
        int requested;
        int expected;
    };
    // Orders out of range are clamped, not refused. The lower limit depends on the rate, 16 at
    // 44100 Hz and 32 at 88200 Hz, while a request for 1000 comes down to 256.
    for (const Case& c : {Case{44100, 10, 16}, Case{88200, 10, 32}, Case{44100, 1000, 256}})
    {
        SplitHandle other;
        ASSERT_EQ(CFFTSplitV3::CreateInstance(other.split, c.rate, 1, 1500.0f, 1024, 0), k_resultOk);
        other.split->SetEnvelopeOrder(c.requested);
        EXPECT_EQ(other.split->GetEnvelopeOrder(), c.expected) << c.rate << " Hz, order " << c.requested;
    }
}

TEST(CFFTSplitV3, FullBandIsTheInputDelayedByHalfAFrame)
{
    SplitHandle handle;
    ASSERT_EQ(CFFTSplitV3::CreateInstance(handle.split, 44100, 1, 1500.0f, 1024, 0), k_resultOk);
    // Noise has no period, so a wrong delay cannot match by chance as it could with a tone.
    const auto input = SignalMeasure::noise(16384, 11);
    std::vector<float> full, band;
    runSplit(*handle.split, input, 512, full, band);
    ASSERT_EQ(full.size(), input.size());
    // The delay is 512 frames, half of the 1024-frame transform. The comparison starts there
    // because earlier output has no input counterpart.
    for (std::size_t i = 512; i < full.size(); ++i)
        ASSERT_NEAR(full[i], input[i - 512], 1e-5f) << i;
}

TEST(CFFTSplitV3, OutputComesInWholeHops)
{
    SplitHandle handle;
    ASSERT_EQ(CFFTSplitV3::CreateInstance(handle.split, 44100, 1, 1500.0f, 1024, 0), k_resultOk);
    std::vector<float> input(4096, 0.25f), out(4096);
    float* in[1] = {input.data()};
    float* rows[1] = {out.data()};
    // Both bands may share one output buffer here because the test looks at the counts alone.
    float* bandRows[1] = {out.data()};
    // 300 frames do not fill a hop of 512, so nothing comes out. The next 212 complete it, and
    // 1536 are exactly three hops. Input is thus held between calls and not lost.
    EXPECT_EQ(handle.split->ProcessData(in, rows, bandRows, 300, 0.0f), 0);
    EXPECT_EQ(handle.split->ProcessData(in, rows, bandRows, 212, 0.0f), 512);
    EXPECT_EQ(handle.split->ProcessData(in, rows, bandRows, 1536, 0.0f), 1536);
}

TEST(CFFTSplitV3, UpperBandDropsLowTonesAndKeepsHighOnes)
{
    struct Case
    {
        double frequency;
        double minimumDb;
        double maximumDb;
    };
    // 300 Hz lies near bin 7, well inside the cleared range, so it must drop by at least 40 dB.
    // 5000 Hz lies near bin 116, far above the fade, and must keep its level within half a
    // decibel.
    for (const Case& c : {Case{300.0, -200.0, -40.0}, Case{5000.0, -0.5, 0.5}})
    {
        SplitHandle handle;
        ASSERT_EQ(CFFTSplitV3::CreateInstance(handle.split, 44100, 1, 1500.0f, 1024, 0), k_resultOk);
        const auto input = SignalMeasure::sine(c.frequency, 44100.0, 32768);
        std::vector<float> full, band;
        runSplit(*handle.split, input, 512, full, band);
        // Skips the first 8192 frames, where the split is still starting up, and measures the
        // 16384 after them in both bands.
        const double ratio = SignalMeasure::energy(band.data() + 8192, 16384) / SignalMeasure::energy(full.data() + 8192, 16384);
        EXPECT_GE(SignalMeasure::decibels(ratio), c.minimumDb) << c.frequency;
        EXPECT_LE(SignalMeasure::decibels(ratio), c.maximumDb) << c.frequency;
    }
}

TEST(CFFTSplitV3, NonFiniteInputIsSilenceAndTheEnvelopeStaysBounded)
{
    SplitHandle handle;
    ASSERT_EQ(CFFTSplitV3::CreateInstance(handle.split, 44100, 1, 1500.0f, 1024, 0), k_resultOk);
    handle.split->SetEnvelopeShift(1.2f);
    auto input = SignalMeasure::noise(8192, 5);
    input[1000] = std::numeric_limits<float>::quiet_NaN();
    // Infinities of opposite sign sit side by side because their sum is NaN, so a sum over the
    // frame would go bad even if each value alone did not.
    input[3000] = std::numeric_limits<float>::infinity();
    input[3001] = -std::numeric_limits<float>::infinity();
    std::vector<float> full, band;
    runSplit(*handle.split, input, 512, full, band);
    for (std::size_t i = 0; i < full.size(); ++i)
    {
        // All output is checked, not just the blocks around the bad samples, so a NaN kept in the
        // overlap or envelope state would be found in later blocks.
        ASSERT_TRUE(std::isfinite(full[i])) << i;
        ASSERT_TRUE(std::isfinite(band[i])) << i;
    }
}

TEST(CSpectralEnvelopeV3, FlatSpectrumGivesAFlatEnvelopeInOnePass)
{
    CSpectralEnvelopeV3* envelope = nullptr;
    ASSERT_EQ(CSpectralEnvelopeV3::CreateInstance(envelope, 1024), k_resultOk);
    envelope->SetOrder(128);
    std::vector<float> magnitude(1024, 0.0f), out(1024);
    // The 512 magnitudes sit together in the first half of the buffer. The envelope comes back
    // interleaved over all 1024 entries, which is why the loop below expects 0.3 everywhere.
    std::fill(magnitude.begin(), magnitude.begin() + 512, 0.3f);
    envelope->ProcessData(magnitude.data(), out.data());
    // A flat spectrum has no peaks above its smoothed form, so the first pass already fits.
    EXPECT_EQ(envelope->GetLastIterations(), 1);
    for (float value : out)
        EXPECT_NEAR(value, 0.3f, 1e-4f);
    CSpectralEnvelopeV3::DestroyInstance(envelope);
    // Destroying clears the caller's pointer; a second call therefore sees null and reports an
    // invalid argument.
    EXPECT_EQ(envelope, nullptr);
    EXPECT_EQ(CSpectralEnvelopeV3::DestroyInstance(envelope), k_resultInvalidArgument);
}

TEST(CSpectralEnvelopeV3, EnvelopeCoversThePeaksAndNonFiniteValuesCannotHangIt)
{
    CSpectralEnvelopeV3* envelope = nullptr;
    ASSERT_EQ(CSpectralEnvelopeV3::CreateInstance(envelope, 1024), k_resultOk);
    envelope->SetOrder(40);
    std::vector<float> magnitude(1024, 0.0f), out(1024), original(512);
    // Peaks of 1.0 stand every 20 bins above a floor of 0.01, 40 dB lower, so plain smoothing
    // would run far beneath them.
    for (int k = 0; k < 512; ++k)
        original[static_cast<std::size_t>(k)] = (k % 20 == 0) ? 1.0f : 0.01f;
    // The check below reads the separate original, so it does not depend on what ProcessData
    // leaves in its input buffer.
    std::copy(original.begin(), original.end(), magnitude.begin());
    envelope->ProcessData(magnitude.data(), out.data());
    EXPECT_LE(envelope->GetLastIterations(), CSpectralEnvelopeV3::k_maxIterations);
    // Interleaved layout: bin k at 2k. Within the threshold (one natural-log unit) of every peak.
    for (int k = 20; k < 500; k += 20)
        EXPECT_GT(out[static_cast<std::size_t>(2 * k)], original[static_cast<std::size_t>(k)] / 2.72f) << k;

    std::fill(magnitude.begin(), magnitude.end(), 0.0f);
    magnitude[3] = std::numeric_limits<float>::quiet_NaN();
    magnitude[7] = std::numeric_limits<float>::infinity();
    envelope->ProcessData(magnitude.data(), out.data());
    // A comparison with NaN is false, so a loop waiting for convergence might never see it; the
    // iteration cap must hold here as well.
    EXPECT_LE(envelope->GetLastIterations(), CSpectralEnvelopeV3::k_maxIterations);
    for (float value : out)
        ASSERT_TRUE(std::isfinite(value));
    CSpectralEnvelopeV3::DestroyInstance(envelope);
}

TEST(CSpectralEnvelopeV3, ALowerOrderSmoothsAsIfItHadBeenSetFromTheStart)
{
    CSpectralEnvelopeV3* lowered = nullptr;
    CSpectralEnvelopeV3* fresh = nullptr;
    ASSERT_EQ(CSpectralEnvelopeV3::CreateInstance(lowered, 1024), k_resultOk);
    ASSERT_EQ(CSpectralEnvelopeV3::CreateInstance(fresh, 1024), k_resultOk);
    // Builds the same spectrum afresh for each pass, so both instances start from identical input
    // whatever an earlier pass did to the buffer.
    auto peaks = [] {
        std::vector<float> magnitude(1024, 0.0f);
        for (int k = 0; k < 512; ++k)
            magnitude[static_cast<std::size_t>(k)] = (k % 9 == 0) ? 1.0f : 0.02f + 0.001f * static_cast<float>(k % 7);
        return magnitude;
    };
    std::vector<float> magnitude = peaks(), out(1024), expected(1024);
    lowered->SetOrder(128);
    // This pass at order 128 leaves that order's results in the instance's work buffers before the
    // order is lowered.
    lowered->ProcessData(magnitude.data(), out.data());
    lowered->SetOrder(40);
    magnitude = peaks();
    lowered->ProcessData(magnitude.data(), out.data());
    fresh->SetOrder(40);
    magnitude = peaks();
    fresh->ProcessData(magnitude.data(), expected.data());
    // Compares exactly, without tolerance: anything remaining from the higher order, such as
    // coefficients that should now be zero, would make the two envelopes differ.
    EXPECT_EQ(out, expected);
    CSpectralEnvelopeV3::DestroyInstance(lowered);
    CSpectralEnvelopeV3::DestroyInstance(fresh);
}
