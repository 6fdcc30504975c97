/*
 * Tests the whole pitch tracker: interleaved input at the caller's rate is converted to 11025 Hz,
 * gathered into overlapping frames and analysed once per hop. A call may finish no frame, one or
 * many, and it leaves the results alone when it finishes none. The tests use this by planting a
 * marker in the onset field and looking for it after the call. The remaining checks cover refused
 * arguments, frame timing, allocations, pitch accuracy on a gliding vowel, silence and the largest
 * block.
 */
#include "Engine/PitchTrack/CPitchTrack.h"
#include "Engine/ResultCodes.h"
#include "Support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace
{
struct Tracker
{
    Tracker(int sampleRate, CPitchTrack::_eModes_ mode, int channels = 1)
    {
        result = CPitchTrack::CreateInstance(tracker, sampleRate, channels, mode);
    }
    // A refused creation leaves the pointer null, and destroying null is answered with an error
    // code, so only a real instance is handed back.
    ~Tracker()
    {
        if (tracker != nullptr)
            CPitchTrack::DestroyInstance(tracker);
    }
    CPitchTrack* tracker = nullptr;
    int result = -1;
};

// A sung vowel: harmonics of a gliding fundamental, shaped by three formant peaks and kept below
// 5 kHz, with the frequency rising exponentially from f0Start to f0End over the signal.
class GlidingVowel
{
public:
    GlidingVowel(double rate, double f0Start, double f0End, double seconds)
        : m_rate(rate), m_start(f0Start), m_octaves(std::log2(f0End / f0Start)), m_seconds(seconds)
    {
    }

    // The glide is even in octaves, not in hertz: from 110 to 220 Hz over 3 s it passes 155.6 Hz
    // at 1.5 s. Past the end the pitch stays at its final value.
    double f0At(double t) const { return m_start * std::exp2(m_octaves * std::min(t, m_seconds) / m_seconds); }

    float next()
    {
        const double f0 = f0At(m_index / m_rate);
        // The phase, in cycles, is summed from the momentary frequency. Taking the sine of f0
        // times the time instead would give a wrong pitch while f0 moves.
        m_phase += f0 / m_rate;
        double sum = 0.0;
        // The number of harmonics follows the pitch: 45 at 110 Hz, 22 at 220 Hz. The 5 kHz limit
        // lies below 5512.5 Hz, half the analysis rate.
        for (int h = 1; h * f0 < 5000.0; ++h)
            sum += formant(h * f0) * std::sin(2.0 * std::numbers::pi * h * m_phase);
        ++m_index;
        return static_cast<float>(0.2 * sum);
    }

private:
    static double formant(double f)
    {
        // The floor keeps harmonics between the peaks audible. Each peak falls to half its height
        // one width from its centre, the first at 830 Hz.
        double gain = 0.05;
        for (const auto& [centre, width, height] : {std::tuple{700.0, 130.0, 1.0}, std::tuple{1200.0, 150.0, 0.6},
                                                   std::tuple{2600.0, 250.0, 0.3}})
            gain += height / (1.0 + std::pow((f - centre) / width, 2.0));
        return gain;
    }

    double m_rate;
    double m_start;
    double m_octaves;
    double m_seconds;
    double m_phase = 0.0;
    long m_index = 0;
};

// Planted in the onset field before a call; if it is still there afterwards, no frame was
// analysed. It has to be a value that no real onset takes.
constexpr float k_noFrame = -12345.0f;
} // namespace

TEST(CPitchTrackTest, RefusesLowRatesAndOversizedBlocks)
{
    Tracker low(7999, CPitchTrack::Mode4096);
    EXPECT_EQ(low.result, k_resultSampleRateOutOfRange);
    EXPECT_EQ(low.tracker, nullptr);

    Tracker t(8000, CPitchTrack::Mode4096);
    ASSERT_EQ(t.result, 0);
    // One sample more than the largest accepted block of 16384. The refusal must come before
    // anything is written, to the results or to the block.
    std::vector<float> block(16385 * 2, 0.5f);
    _stPitchTrackResults_ results;
    results.onset = k_noFrame;
    EXPECT_EQ(t.tracker->Process(block.data(), 16385, &results), k_resultInvalidArgument);
    EXPECT_EQ(results.onset, k_noFrame);
    EXPECT_EQ(block[0], 0.5f);

    CPitchTrack* none = nullptr;
    EXPECT_EQ(CPitchTrack::DestroyInstance(none), k_resultInvalidArgument);
}

// At 11025 Hz the converter holds back its 8-frame look-ahead once; after that a frame is due
// every hop, the first after one hop of signal (the rest of the first frame is leading zeros).
TEST(CPitchTrackTest, AnalysesOneFramePerHopWithoutAllocating)
{
    struct Case
    {
        CPitchTrack::_eModes_ mode;
        int fftSize;
        int hop;
    };
    for (const Case c : {Case{CPitchTrack::Mode4096, 4096, 256}, Case{CPitchTrack::Mode8192, 8192, 128}})
    {
        Tracker t(11025, c.mode);
        ASSERT_EQ(t.result, 0);
        EXPECT_EQ(t.tracker->GetFftSize(), c.fftSize);
        EXPECT_EQ(t.tracker->GetHop(), c.hop);
        std::vector<int> frameAt;
        // Reserved before counting starts, so that push_back adds no allocation of its own; 2000
        // calls give at most 15 frames.
        frameAt.reserve(64);
        Verod::Testing::AllocationCounter counter;
        for (int i = 1; i <= 2000; ++i)
        {
            float sample = 0.1f;
            _stPitchTrackResults_ results;
            results.onset = k_noFrame;
            t.tracker->Process(&sample, 1, &results);
            if (results.onset != k_noFrame)
                frameAt.push_back(i);
        }
        EXPECT_EQ(counter.count(), 0u);
        ASSERT_GE(frameAt.size(), 3u);
        // That is call 264 for a hop of 256 and call 136 for a hop of 128.
        EXPECT_EQ(frameAt[0], c.hop + 8) << c.hop;
        for (std::size_t k = 1; k < frameAt.size(); ++k)
            EXPECT_EQ(frameAt[k] - frameAt[k - 1], c.hop) << c.hop;
    }
}

TEST(CPitchTrackTest, FollowsAGlidingVowelWithinTenCents)
{
    constexpr double rate = 44100.0;
    constexpr double seconds = 3.0;
    Tracker t(static_cast<int>(rate), CPitchTrack::Mode4096, 2);
    ASSERT_EQ(t.result, 0);
    GlidingVowel vowel(rate, 110.0, 220.0, seconds);

    // Four input frames make one sample at 11025 Hz, so each call finishes at most one frame.
    // Frame j covers the 11025 Hz samples up to 256 (j + 1); its centre lies 512 samples earlier.
    int frames = 0;
    double worstCents = 0.0;
    int voicedFrames = 0;
    for (long i = 0; i < static_cast<long>(rate * seconds); i += 4)
    {
        float block[8];
        for (int k = 0; k < 4; ++k)
            block[2 * k] = block[2 * k + 1] = vowel.next();
        _stPitchTrackResults_ results;
        results.onset = k_noFrame;
        t.tracker->Process(block, 4, &results);
        if (results.onset == k_noFrame)
            continue;
        // The pitch rises 400 cents a second, about 9.3 cents per hop, so a centre wrong by one
        // hop would use up nearly the whole tolerance.
        const double centre = (256.0 * (frames + 1) - 512.0) / 11025.0;
        // Counted before the settling frames are skipped, because later centres are derived from
        // this number. The first frame kept is number 14, centred at 0.302 s.
        ++frames;
        if (centre < 0.3)
            continue; // settling: the first frames still hold the leading zeros
        ASSERT_GT(results.voicing, 0.0f) << "at " << centre << " s";
        ++voicedFrames;
        const double cents = 1200.0 * std::log2(static_cast<double>(results.f0) / vowel.f0At(centre));
        worstCents = std::max(worstCents, std::abs(cents));
    }
    // Puts the measured error into the test report, so that a drift shows even while the test
    // still passes.
    RecordProperty("worst_cents", std::to_string(worstCents));
    EXPECT_GT(voicedFrames, 100);
    EXPECT_LT(worstCents, 10.0);
}

TEST(CPitchTrackTest, SilenceIsUnvoiced)
{
    Tracker t(48000, CPitchTrack::Mode4096);
    std::vector<float> block(4096, 0.0f);
    _stPitchTrackResults_ results;
    for (int call = 0; call < 8; ++call)
    {
        // Process takes a writable buffer, so the block is cleared again before each call.
        std::fill(block.begin(), block.end(), 0.0f);
        t.tracker->Process(block.data(), 4096, &results);
    }
    EXPECT_EQ(results.f0, 0.0f);
    EXPECT_EQ(results.voicing, 0.0f);
}

// Below 11025 Hz a full block grows past the ring's capacity; it must still be analysed whole.
TEST(CPitchTrackTest, UpsampledFullBlockIsAnalysedWithoutOverrun)
{
    Tracker t(8000, CPitchTrack::Mode4096);
    ASSERT_EQ(t.result, 0);
    // Leaves room for the block after conversion: 16384 samples at 8000 Hz become about 22579 at
    // 11025 Hz.
    std::vector<float> block(16384 * 11025 / 8000 + 64);
    for (int i = 0; i < 16384; ++i)
    {
        double sum = 0.0;
        for (int h = 1; h <= 8; ++h)
            sum += std::sin(2.0 * std::numbers::pi * 200.0 * h * i / 8000.0) / h;
        block[static_cast<std::size_t>(i)] = static_cast<float>(0.3 * sum);
    }
    _stPitchTrackResults_ results;
    EXPECT_EQ(t.tracker->Process(block.data(), 16384, &results), 0);
    EXPECT_NEAR(1200.0 * std::log2(static_cast<double>(results.f0) / 200.0), 0.0, 10.0);

    // After a loud block, Reset must bring the maximum level back to zero and leave the tracker
    // waiting for new input.
    t.tracker->Reset();
    EXPECT_EQ(t.tracker->GetMaxLevel(), 0.0f);
    EXPECT_GT(t.tracker->GetFramesNeeded(), 0);
}
