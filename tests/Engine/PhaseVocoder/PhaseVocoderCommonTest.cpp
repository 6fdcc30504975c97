#include "Engine/PhaseVocoder/PhaseVocoderCommon.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace
{
constexpr float k_nan = std::numeric_limits<float>::quiet_NaN();
constexpr float k_inf = std::numeric_limits<float>::infinity();

// A frame of fftSize values held with its centre at index 0: the b values read are the first b / 2
// and the last b - b / 2; the rest of the row is padding that must never be read as signal.
struct LoudestCase
{
    const char* label;
    int b;
    int fftSize;
    std::vector<std::pair<int, float>> values; // (index among the b read, value); the rest 0
    int expected;
};

std::vector<float> frameOf(const LoudestCase& c)
{
    std::vector<float> frame(static_cast<std::size_t>(c.fftSize), 0.0f);
    // Loud padding between the two halves: reading it would win.
    for (int i = c.b / 2; i < c.fftSize - (c.b - c.b / 2); ++i)
        frame[static_cast<std::size_t>(i)] = 1000.0f;
    for (const auto& [index, value] : c.values)
        frame[static_cast<std::size_t>(index < c.b / 2 ? index : c.fftSize - c.b + index)] = value;
    return frame;
}
} // namespace

TEST(PhaseVocoderCommon, LoudestSampleIsTheLastPlaceOfTheLargestMagnitude)
{
    const LoudestCase cases[] = {
        {"one peak in the head", 64, 128, {{5, 0.5f}}, 5},
        {"one peak in the tail", 64, 128, {{40, -0.5f}}, 40},
        {"a negative value counts by its magnitude", 64, 128, {{3, 0.4f}, {50, -0.6f}}, 50},
        {"a tie goes to the later place, across the halves", 64, 128, {{10, 0.7f}, {33, -0.7f}, {20, 0.7f}}, 33},
        {"a tie inside the head", 64, 128, {{4, 0.3f}, {9, -0.3f}}, 9},
        {"a tie inside the tail", 64, 128, {{35, 0.2f}, {63, 0.2f}}, 63},
        {"silence: the last place", 64, 128, {}, 63},
        {"a NaN never counts", 64, 128, {{7, k_nan}, {9, 0.1f}, {60, -k_nan}}, 9},
        {"only NaNs: 0", 4, 8, {{0, k_nan}, {1, k_nan}, {2, -k_nan}, {3, k_nan}}, 0},
        {"an infinity is the largest", 64, 128, {{2, 1e30f}, {12, -k_inf}, {44, 3.0f}}, 12},
        {"a negative zero ties with zero", 8, 8, {{6, -0.0f}}, 7},
        {"the smallest denormal beats zero", 64, 128, {{17, 1e-45f}}, 17},
        {"an odd length", 9, 16, {{3, 0.3f}, {4, 0.3f}, {8, 0.1f}}, 4},
        {"a length that no vector fills", 13, 32, {{12, 0.9f}, {1, 0.9f}}, 12},
    };
    for (const auto& c : cases)
    {
        const auto frame = frameOf(c);
        const float* head = frame.data();
        const float* tail = frame.data() + c.fftSize - c.b;
        EXPECT_EQ(PhaseVocoderCommon::loudestSample(head, tail, c.b), c.expected) << c.label;
    }
}

// The candidate rule bin by bin: the bin's frequency estimate points at or below it and its lower
// neighbour's above the neighbour, or its state marks it.
TEST(PhaseVocoderCommon, CandidatesListedFourAtATimeFollowTheRuleBinByBin)
{
    constexpr int k_bins = 61;
    constexpr int k_onset = 2;
    constexpr int k_compressed = 3;
    // Targets that point up, down, at the bin itself, and runs of each; states 0 to 3.
    std::vector<int> target(k_bins + 1);
    std::vector<std::int32_t> state(k_bins + 4);
    for (int k = 0; k <= k_bins; ++k)
        target[static_cast<std::size_t>(k)] = k + ((k * 7) % 5) - 2 + (k % 13 == 0 ? 9 : 0);
    for (int k = 0; k < k_bins + 4; ++k)
        state[static_cast<std::size_t>(k)] = (k * 5) % 11 < 4 ? (k * 5) % 11 : 0;
    for (const bool withStates : {false, true})
        for (int from = 1; from < 5; ++from)
            for (const int to : {from, from + 3, k_bins - 2, k_bins})
            {
                auto isCandidate = [&](int k) {
                    const std::int32_t s = state[static_cast<std::size_t>(k)];
                    return (target[static_cast<std::size_t>(k)] <= k && target[static_cast<std::size_t>(k - 1)] > k - 1)
                           || (withStates && (s == k_onset || s == k_compressed));
                };
                std::vector<int> expected;
                for (int k = from; k < to; ++k)
                    if (isCandidate(k))
                        expected.push_back(k);
                std::vector<int> found(k_bins + 1, -1);
                found[0] = 1000; // listed before: kept, and the list goes on behind it
                int count = 1;
                const int next = PhaseVocoderCommon::listCandidatesFourAtATime(
                    target.data(), withStates ? state.data() : nullptr, k_onset, k_compressed, from, to, found.data(), count);
                ASSERT_GE(next, from);
                ASSERT_LE(next, to);
                // The caller lists the bins from next on itself.
                for (int k = next; k < to; ++k)
                    if (isCandidate(k))
                        found[static_cast<std::size_t>(count++)] = k;
                EXPECT_EQ(found[0], 1000);
                EXPECT_EQ(std::vector<int>(found.begin() + 1, found.begin() + count), expected)
                    << "states " << withStates << ", bins " << from << " to " << to;
            }
}

TEST(PhaseVocoderCommon, BinsInEitherStateAreListedInOrder)
{
    // States 0 to 3 in an irregular pattern, with runs and isolated marks.
    std::vector<std::int32_t> state(70);
    for (int k = 0; k < 70; ++k)
        state[static_cast<std::size_t>(k)] = (k * 5 + k / 3) % 6 < 4 ? (k * 5 + k / 3) % 6 : 0;
    for (int from = 0; from < 5; ++from)
        for (const int to : {from, from + 2, from + 4, 63, 70})
        {
            std::vector<int> expected;
            for (int k = from; k < to; ++k)
                if (state[static_cast<std::size_t>(k)] == 1 || state[static_cast<std::size_t>(k)] == 2)
                    expected.push_back(k);
            std::vector<int> found(70, -1);
            const int count = PhaseVocoderCommon::listBinsInStates(state.data(), 1, 2, from, to, found.data());
            EXPECT_EQ(std::vector<int>(found.begin(), found.begin() + count), expected) << "bins " << from << " to " << to;
        }
}

// A bin's target is where its frequency estimate points, held inside the spectrum: whatever the
// estimate holds (a broken frame makes it NaN or huge), the bin points at itself when the estimate
// lies below the first bin or is not a number, and at the last bin when it lies beyond the end.
TEST(PhaseVocoderCommon, PeakSearchTargetsStayInsideTheSpectrum)
{
    constexpr int k_fftSize = 1024;
    constexpr int k_half = k_fftSize / 2;
    constexpr int k_hopIn = 256;
    const float toBin = static_cast<float>(k_fftSize) / (static_cast<float>(k_hopIn) * PhaseVocoderCommon::k_twoPi);
    struct Case
    {
        int bin;
        float advance;
        int expected;
    };
    const Case cases[] = {
        {40, k_nan, 40},     {41, k_inf, k_half - 1},   {42, -k_inf, 42},
        {43, 1e30f, k_half - 1}, {44, -1e30f, 44},      {45, 3e9f, k_half - 1},
        {46, 60.2f / toBin, 60}, {47, 600.0f / toBin, k_half - 1},
    };
    // Every other bin's estimate points at the bin itself.
    std::vector<float> advance(k_half + 1), magnitude(k_half + 1, 1.0f);
    for (int k = 0; k <= k_half; ++k)
        advance[static_cast<std::size_t>(k)] = static_cast<float>(k) / toBin;
    for (const Case& c : cases)
        advance[static_cast<std::size_t>(c.bin)] = c.advance;
    std::vector<int> peaks(k_half + 1), binPeak(k_half + 1), candidates(k_half + 1), target(k_half + 1), nearest(k_half);
    PhaseVocoderCommon::PeakSearch search;
    search.fftSize = k_fftSize;
    search.half = k_half;
    search.cutOffBin = k_half;
    search.hopIn = k_hopIn;
    search.magnitude = magnitude.data();
    search.advance = advance.data();
    search.peaks = peaks.data();
    search.binPeak = binPeak.data();
    search.candidates = candidates.data();
    search.target = target.data();
    search.nearest = nearest.data();
    const int numPeaks = PhaseVocoderCommon::findPeaks(search, PhaseVocoderCommon::NoTransientBins{});
    for (const Case& c : cases)
        EXPECT_EQ(target[static_cast<std::size_t>(c.bin)], c.expected) << "bin " << c.bin << ", advance " << c.advance;
    ASSERT_GT(numPeaks, 0);
    for (int i = 0; i < numPeaks; ++i)
    {
        EXPECT_GE(peaks[static_cast<std::size_t>(i)], 0);
        EXPECT_LT(peaks[static_cast<std::size_t>(i)], k_half);
    }
}
