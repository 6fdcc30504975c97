/*
 * Exercises the analysis of single 1024-sample frames at 11025 Hz, for FFT sizes of 4096 and 8192.
 * Synthetic harmonic frames go straight into Process, and the pitch, voicing, level and onset it
 * writes are checked. The instance carries history from frame to frame, so tests that need a
 * settled estimate feed a run of overlapping frames first, and a test that needs none starts a new
 * instance.
 */
#include "Engine/PitchTrack/CPTAnalysisNew.h"
#include "Engine/ResultCodes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace
{
constexpr double k_rate = 11025.0;

// Owns one instance for the length of a test. It must not be copied, since each copy would destroy
// the same instance again.
struct Analysis
{
    explicit Analysis(int fftSize) { result = CPTAnalysisNew::CreateInstance(analysis, 11025, fftSize, 1024); }
    ~Analysis() { CPTAnalysisNew::DestroyInstance(analysis); }
    CPTAnalysisNew* analysis = nullptr;
    int result = -1;
};

// A frame of a tone with harmonics falling off as 1/h, the odd ones scaled by oddGain.
std::vector<float> harmonicFrame(double f0, int start, double oddGain = 1.0, int harmonics = 10)
{
    // start is the position in one endless tone: frames built at multiples of 256 overlap by 768
    // samples and continue each other without a phase jump.
    std::vector<float> frame(1024);
    for (int i = 0; i < 1024; ++i)
    {
        double sum = 0.0;
        for (int h = 1; h <= harmonics; ++h)
            sum += (h % 2 == 1 ? oddGain : 1.0) * std::sin(2.0 * std::numbers::pi * f0 * h * (start + i) / k_rate) / h;
        frame[static_cast<std::size_t>(i)] = static_cast<float>(0.3 * sum);
    }
    return frame;
}
} // namespace

TEST(CPTAnalysisNewTest, BinRangesFollowTheFftSize)
{
    struct Case
    {
        int fftSize, pickStart, pickEnd, sumStart, sumEnd, minBin;
    };
    // The bins double with the FFT size, so the frequencies stay put: 1486 * 11025 / 4096 and 2972
    // * 11025 / 8192 are both about 3999.8 Hz.
    for (const Case c : {Case{4096, 9, 74, 14, 1486, 22}, Case{8192, 18, 148, 28, 2972, 44}})
    {
        Analysis a(c.fftSize);
        ASSERT_EQ(a.result, 0);
        EXPECT_EQ(a.analysis->GetPeakPickStartBin(), c.pickStart) << c.fftSize;
        EXPECT_EQ(a.analysis->GetPeakPickEndBin(), c.pickEnd) << c.fftSize;
        EXPECT_EQ(a.analysis->GetHarmonicStartBin(), c.sumStart) << c.fftSize;
        EXPECT_EQ(a.analysis->GetHarmonicSumEndBin(), c.sumEnd) << c.fftSize;
        EXPECT_EQ(a.analysis->GetMinBin(), c.minBin) << c.fftSize;
    }
    CPTAnalysisNew* none = nullptr;
    EXPECT_EQ(CPTAnalysisNew::DestroyInstance(none), k_resultInvalidArgument);
}

TEST(CPTAnalysisNewTest, SilenceIsUnvoicedAtTheLevelFloor)
{
    Analysis a(4096);
    std::vector<float> frame(1024, 0.0f);
    _stPitchTrackResults_ results;
    a.analysis->Process(frame.data(), &results);
    EXPECT_EQ(results.f0, 0.0f);
    EXPECT_EQ(results.voicing, 0.0f);
    EXPECT_FLOAT_EQ(results.level, 1e-12f);
    // The onset has to stay a finite number even when the frame holds no energy at all.
    EXPECT_TRUE(std::isfinite(results.onset));
}

TEST(CPTAnalysisNewTest, SteadyHarmonicToneIsVoicedOnTheRefinementGrid)
{
    for (const int fftSize : {4096, 8192})
    {
        Analysis a(fftSize);
        _stPitchTrackResults_ results;
        for (int frameIndex = 0; frameIndex < 12; ++frameIndex)
        {
            auto frame = harmonicFrame(220.0, frameIndex * 256);
            a.analysis->Process(frame.data(), &results);
        }
        EXPECT_GT(results.voicing, 3.5f) << fftSize;
        EXPECT_NEAR(1200.0 * std::log2(static_cast<double>(results.f0) / 220.0), 0.0, 10.0) << fftSize;
        // f0 = (bin - 1 + off / 30) * 11025 / N with a whole off.
        const double thirtieths = (static_cast<double>(results.f0) * fftSize / k_rate + 1.0) * 30.0;
        EXPECT_NEAR(thirtieths, std::round(thirtieths), 1e-2) << fftSize;
    }
}

TEST(CPTAnalysisNewTest, TheCallersFrameIsWindowedInPlace)
{
    Analysis a(4096);
    // A frame of ones comes back as the window itself, a Hann over 1023 intervals. A caller that
    // needs its samples again has to keep a copy.
    std::vector<float> frame(1024, 1.0f);
    _stPitchTrackResults_ results;
    a.analysis->Process(frame.data(), &results);
    EXPECT_FLOAT_EQ(frame[0], 0.0f);
    EXPECT_NEAR(frame[511], 1.0f, 1e-5f);
    EXPECT_NEAR(frame[256], 0.5f * (1.0f - std::cos(256.0f * 6.2831855f / 1023.0f)), 1e-6f);
}

// With its odd harmonics nearly gone, a 220 Hz tone looks like 440 Hz to the harmonic product.
// Alone it is reported an octave up; after steady 220 Hz frames the harmonic sum, which still
// peaks at 220 Hz, keeps the estimate at the lower octave.
TEST(CPTAnalysisNewTest, RecentHistoryHoldsTheLowerOctave)
{
    Analysis fresh(4096);
    _stPitchTrackResults_ alone;
    auto weakOdd = harmonicFrame(220.0, 0, 0.1, 12);
    fresh.analysis->Process(weakOdd.data(), &alone);
    EXPECT_NEAR(alone.f0, 440.0f, 3.0f);

    Analysis settled(4096);
    _stPitchTrackResults_ results;
    for (int frameIndex = 0; frameIndex < 15; ++frameIndex)
    {
        auto frame = harmonicFrame(220.0, frameIndex * 256, 1.0, 12);
        settled.analysis->Process(frame.data(), &results);
    }
    // The frame index runs on from 15, so the even harmonics continue smoothly and only the odd
    // ones drop to a tenth.
    for (int frameIndex = 15; frameIndex < 18; ++frameIndex)
    {
        auto frame = harmonicFrame(220.0, frameIndex * 256, 0.1, 12);
        settled.analysis->Process(frame.data(), &results);
        EXPECT_NEAR(results.f0, 220.0f, 1.5f) << "frame " << frameIndex;
    }
}
