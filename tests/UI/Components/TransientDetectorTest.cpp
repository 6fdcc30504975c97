/*
 * Feeds the transient detector synthetic noise bursts and checks where it reports onsets, which
 * inputs give none, and how its peak picking compares with a plain full scan. burstsAt() makes the
 * audio from known start positions with a fixed seed, so the same arguments give the same buffer.
 * naivePeaks() works on the detector's own flux curve, so the comparison covers the peak picking
 * alone and not the analysis before it.
 */
#include "UI/Components/TransientDetector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using Verod::UI::Components::TransientDetector;

namespace
{
// Silence with short noise bursts starting at the given sample positions.
juce::AudioBuffer<float> burstsAt(const std::vector<int>& starts, int length, int channels = 1, int burst = 2000)
{
    juce::AudioBuffer<float> buffer(channels, length);
    buffer.clear();
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-0.8f, 0.8f);
    for (const int start : starts)
        for (int i = start; i < std::min(length, start + burst); ++i)
        {
            // The level falls by a factor of e every 400 samples. At the default cut of 2000
            // samples it is down to about 0.7 percent, so the end of a burst makes no step that
            // could pass for an onset.
            const float decay = std::exp(-static_cast<float>(i - start) / 400.0f);
            const float value = noise(random) * decay;
            // Every channel gets the same value. Where two bursts overlap, the later one replaces
            // the tail of the earlier instead of adding to it.
            for (int ch = 0; ch < channels; ++ch)
                buffer.setSample(ch, i, value);
        }
    return buffer;
}

// The peak picking written the plain way: every candidate scans its whole neighbourhood.
std::vector<float> naivePeaks(const std::vector<float>& curve, int win)
{
    std::vector<float> peaks;
    const int n = static_cast<int>(curve.size());
    for (int l = 0; l < n;)
    {
        const float v = curve[static_cast<size_t>(l)];
        if (v < 0.1f)
        {
            ++l;
            continue;
        }
        // The neighbourhood is cut at the start but keeps its full length there: with win 10,
        // candidate 3 scans 0 to 20 and not 0 to 13. Only the end of the curve shortens it.
        const int first = std::max(l - win, 0);
        const int last = std::min(first + 2 * win, n - 1);
        // Only a strictly larger value rejects the candidate, so of several equal maxima the first
        // is taken. With win 2, the curve 0.2, 0.5, 0.5, 0.1 gives one peak at index 1, reported
        // as 1/3.
        bool peak = true;
        for (int j = first; j <= last; ++j)
            peak = peak && !(curve[static_cast<size_t>(j)] > v);
        if (!peak)
        {
            ++l;
            continue;
        }
        peaks.push_back(std::clamp(static_cast<float>(l) / static_cast<float>(n - 1), 0.0f, 1.0f));
        // The jump keeps two peaks more than win entries apart, which also passes over ties next
        // to the one just taken.
        l += win + 1;
    }
    return peaks;
}
} // namespace

TEST(TransientDetectorTest, HopAndNeighbourhoodFollowTheRate)
{
    struct Case
    {
        double rate;
        int hop;
        int window;
    };
    // The hop is a hundredth of the rate and the window a twentieth, with halves going down: 22050
    // Hz gives 220.5 and 1102.5, expected as 220 and 1102.
    for (const auto& c : { Case { 44100.0, 441, 2205 }, Case { 48000.0, 480, 2400 }, Case { 22050.0, 220, 1102 },
                           Case { 50.0, 0, 2 } })
    {
        EXPECT_EQ(TransientDetector::hopForRate(c.rate), c.hop) << c.rate;
        EXPECT_EQ(TransientDetector::windowForRate(c.rate), c.window) << c.rate;
    }
}

TEST(TransientDetectorTest, FindsBurstsNearTheirOnsets)
{
    for (const double rate : { 44100.0, 48000.0 })
    {
        const auto length = static_cast<int>(rate * 2);
        const std::vector<int> onsets { static_cast<int>(rate * 0.3), static_cast<int>(rate * 0.9),
                                        static_cast<int>(rate * 1.5) };
        for (const int channels : { 1, 2 })
        {
            TransientDetector detector;
            const auto& found = detector.analyse(burstsAt(onsets, length, channels), rate);
            // The loop indexes found by onset, so a differing count has to stop the test here.
            ASSERT_EQ(found.size(), onsets.size()) << rate << " Hz, " << channels << " channels";
            const int hop = TransientDetector::hopForRate(rate);
            for (size_t i = 0; i < onsets.size(); ++i)
            {
                // Results are fractions from 0 for the first sample to 1 for the last, so length -
                // 1 turns them back into samples. One hop of tolerance is 10 ms, 480 samples at 48
                // kHz.
                const float at = found[i] * static_cast<float>(length - 1);
                EXPECT_NEAR(at, onsets[i], hop) << rate << " Hz, onset " << i;
            }
        }
    }
}

TEST(TransientDetectorTest, NothingToFindGivesAnEmptyList)
{
    struct Case
    {
        const char* what;
        juce::AudioBuffer<float> buffer;
        double rate;
    };
    juce::AudioBuffer<float> silence(2, 48000);
    silence.clear();
    std::vector<Case> cases;
    cases.push_back({ "silence", silence, 48000.0 });
    // Below 100 Hz the hop is zero samples; the frame loop would never advance.
    cases.push_back({ "50 Hz rate", burstsAt({ 10 }, 500), 50.0 });
    // All the energy lies in the first 101 values, which the maximum ignores: zero flux after.
    cases.push_back({ "too short", burstsAt({ 0 }, 101), 48000.0 });
    // Two kinds of empty buffer: one channel without samples, and no channels at all.
    cases.push_back({ "empty", juce::AudioBuffer<float>(1, 0), 48000.0 });
    cases.push_back({ "no channels", juce::AudioBuffer<float>(), 48000.0 });

    for (auto& c : cases)
    {
        TransientDetector detector;
        EXPECT_TRUE(detector.analyse(c.buffer, c.rate).empty()) << c.what;
        // Comparisons with NaN are false, so a curve spoilt by dividing by a zero maximum could
        // still give an empty list. The curve is therefore checked by itself.
        for (const float value : detector.getFluxCurve())
            ASSERT_FALSE(std::isnan(value)) << c.what;
    }
}

TEST(TransientDetectorTest, SlidingMaximumPicksWhatAFullScanPicks)
{
    // Dense, uneven bursts, some closer than the neighbourhood, so ties, skips and early
    // onsets all occur.
    std::vector<int> onsets;
    std::mt19937 random(3);
    // The window is 2205 at this rate, so gaps from 300 to 9000 put some onsets well inside one
    // neighbourhood and others far outside it.
    std::uniform_int_distribution<int> gap(300, 9000);
    for (int at = 50; at < 44100 * 6; at += gap(random))
        onsets.push_back(at);

    TransientDetector detector;
    const auto& found = detector.analyse(burstsAt(onsets, 44100 * 6, 1, 1200), 44100.0);
    // Without a fair number of peaks the comparison below would prove little, as two empty lists
    // are equal.
    ASSERT_GT(found.size(), 10u);
    // Compared without a tolerance: both sides must choose the same indices and turn them into
    // fractions with the same float arithmetic.
    EXPECT_EQ(found, naivePeaks(detector.getFluxCurve(), TransientDetector::windowForRate(44100.0)));
    EXPECT_TRUE(std::is_sorted(found.begin(), found.end()));
}
