#include "Engine/PhaseVocoder/CPhaseVocoderV3.h"
#include "Engine/Support/SignalMeasure.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace
{
constexpr int k_block = 4096;

// Drives the vocoder frame by frame: hopIn samples in, hopOut samples out per channel.
// With aux, each frame also hands the vocoder hopOut samples of its auxiliary input, and
// beforeFrame (if set) may change its settings first.
std::vector<std::vector<float>> runFrames(CPhaseVocoderV3& vocoder, const std::vector<std::vector<float>>& input,
                                          int hopIn, int hopOut, int frames,
                                          const std::vector<std::vector<float>>* aux = nullptr,
                                          const std::function<void(int)>& beforeFrame = {})
{
    const int channels = static_cast<int>(input.size());
    std::vector<std::vector<float>> output(static_cast<std::size_t>(channels));
    std::vector<std::vector<float>> inBlock(static_cast<std::size_t>(channels), std::vector<float>(static_cast<std::size_t>(hopIn)));
    std::vector<std::vector<float>> outBlock(static_cast<std::size_t>(channels), std::vector<float>(static_cast<std::size_t>(hopOut)));
    std::vector<float*> inRows, outRows, auxRows;
    for (int c = 0; c < channels; ++c)
    {
        inRows.push_back(inBlock[static_cast<std::size_t>(c)].data());
        outRows.push_back(outBlock[static_cast<std::size_t>(c)].data());
    }
    for (int f = 0; f < frames; ++f)
    {
        if (beforeFrame)
            beforeFrame(f);
        for (int c = 0; c < channels; ++c)
            std::copy(input[static_cast<std::size_t>(c)].begin() + f * hopIn, input[static_cast<std::size_t>(c)].begin() + (f + 1) * hopIn,
                      inBlock[static_cast<std::size_t>(c)].begin());
        auxRows.clear();
        if (aux != nullptr)
            for (int c = 0; c < channels; ++c)
                auxRows.push_back(const_cast<float*>((*aux)[static_cast<std::size_t>(c)].data()) + f * hopOut);
        float** auxIn = aux != nullptr ? auxRows.data() : nullptr;
        for (int step = 0; step < 5 * channels; ++step)
            EXPECT_EQ(vocoder.process(inRows.data(), auxIn, outRows.data(), step), hopOut);
        for (int c = 0; c < channels; ++c)
            output[static_cast<std::size_t>(c)].insert(output[static_cast<std::size_t>(c)].end(), outBlock[static_cast<std::size_t>(c)].begin(),
                                                       outBlock[static_cast<std::size_t>(c)].end());
    }
    return output;
}

// A stereo vocoder at a stretch of 1.5 with its auxiliary path on from the given crossover bin.
std::unique_ptr<CPhaseVocoderV3> makeAuxVocoder(int hopIn, int hopOut, int crossover)
{
    auto vocoder = std::make_unique<CPhaseVocoderV3>();
    vocoder->initialize(k_block, hopIn, hopOut, 1.5f, 2);
    vocoder->reset();
    vocoder->setAllowAuxProcessing(true);
    vocoder->setStretchFactor(k_block, hopIn, hopOut, 1.5f);
    vocoder->setDoAuxProcessing(true);
    vocoder->setAuxCrossOverBin(crossover);
    return vocoder;
}

void prepare(CPhaseVocoderV3& vocoder, int hopIn, int hopOut, int channels)
{
    vocoder.initialize(k_block, k_block / 8, k_block / 8, 1.0f, channels);
    vocoder.reset();
    vocoder.setStretchFactor(k_block, k_block / 8, k_block / 8, 1.0f);
    if (hopIn != k_block / 8 || hopOut != k_block / 8)
        vocoder.setStretchFactor(k_block, hopIn, hopOut, static_cast<float>(hopOut) / static_cast<float>(hopIn));
}

float hamming(int i)
{
    return 0.53836f - 0.46164f * std::cos(static_cast<float>(i) * 6.2831855f / static_cast<float>(k_block - 1));
}
} // namespace

TEST(CPhaseVocoderV3, AfterResetUnityIsBypassAndReturnsTheInput)
{
    CPhaseVocoderV3 vocoder;
    prepare(vocoder, 512, 512, 1);
    EXPECT_TRUE(vocoder.isBypassed());
    const std::vector<std::vector<float>> input{SignalMeasure::noise(512 * 64, 9)};
    const auto output = runFrames(vocoder, input, 512, 512, 64);
    const int delay = k_block - 512;
    double error = 0.0, signal = 0.0;
    for (int i = 3 * k_block; i < 512 * 64; ++i)
    {
        const double d = static_cast<double>(output[0][static_cast<std::size_t>(i)] - input[0][static_cast<std::size_t>(i - delay)]);
        error += d * d;
        const double x = input[0][static_cast<std::size_t>(i - delay)];
        signal += x * x;
    }
    EXPECT_LT(SignalMeasure::decibels(error / signal), -100.0);

    vocoder.setStretchFactor(k_block, 512, 640, 1.25f);
    EXPECT_FALSE(vocoder.isBypassed());
    vocoder.setStretchFactor(k_block, 512, 512, 1.0f);
    EXPECT_FALSE(vocoder.isBypassed());
}

TEST(CPhaseVocoderV3, AnalysisWindowPowerFollowsHopAndStretch)
{
    struct Case
    {
        int hopIn;
        int hopOut;
        int power;
    };
    for (const Case& c : {Case{512, 512, 4}, Case{1024, 1024, 1}, Case{512, 1024, 3}})
    {
        CPhaseVocoderV3 vocoder;
        vocoder.initialize(k_block, c.hopIn, c.hopOut, 1.0f, 1);
        vocoder.reset();
        vocoder.setStretchFactor(k_block, c.hopIn, c.hopOut, static_cast<float>(c.hopOut) / static_cast<float>(c.hopIn));
        for (int i : {0, 700, 2048, 3000})
            EXPECT_NEAR(vocoder.getAnalysisWindow()[i], std::pow(hamming(i), static_cast<float>(c.power)), 1e-5f)
                << "hop " << c.hopIn << "/" << c.hopOut << " at " << i;
    }
}

TEST(CPhaseVocoderV3, CompressionGivesASteepRiseAndASlowFall)
{
    CPhaseVocoderV3 vocoder;
    prepare(vocoder, 512, 256, 1);
    const float* window = vocoder.getSynthesisWindow();
    const int i = 1024;
    const float e = 0.5f - 0.5f * std::cos(static_cast<float>(i) * 6.2831855f / static_cast<float>(k_block - 1));
    EXPECT_NEAR(window[i], std::pow(e, 10.0f), 1e-6f);
    EXPECT_NEAR(window[k_block - 1 - i], e * e * e, 1e-6f);
    vocoder.setStretchFactor(k_block, 512, 410, 0.8f);
    EXPECT_NEAR(vocoder.getSynthesisWindow()[i], vocoder.getAnalysisWindow()[i], 1e-7f);
}

TEST(CPhaseVocoderV3, LimitsAndTransientCounter)
{
    CPhaseVocoderV3 vocoder;
    prepare(vocoder, 512, 512, 1);
    EXPECT_EQ(vocoder.setCutOffBin(100000), k_block / 2);
    EXPECT_EQ(vocoder.setNextTransientCounter(1000, true), -24);
    EXPECT_FALSE(vocoder.hasHitTransient());
    vocoder.setInfiniStretch(true);
    EXPECT_FALSE(vocoder.isBypassed());
}

TEST(CPhaseVocoderV3, StretchTwoKeepsTheFrequencyAndIdenticalChannelsStayIdentical)
{
    CPhaseVocoderV3 vocoder;
    prepare(vocoder, 512, 1024, 2);
    const auto tone = SignalMeasure::sine(441.0, 44100.0, 512 * 80);
    const std::vector<std::vector<float>> input{tone, tone};
    const auto output = runFrames(vocoder, input, 512, 1024, 80);
    for (std::size_t i = 0; i < output[0].size(); ++i)
        ASSERT_EQ(output[0][i], output[1][i]) << "frame " << i;
    const float* middle = output[0].data() + 30000;
    EXPECT_NEAR(SignalMeasure::dominantFrequency(middle, 32768, 44100.0), 441.0, 0.05);
}

// The auxiliary path takes the steady bins from the crossover up. Once the crossover rises past
// them they belong to the main path again: after the frames still overlapping have left the
// output, a vocoder whose crossover rose must play exactly what one that always had the higher
// crossover plays. Marks left over from the lower crossover would keep replacing those bins.
TEST(CPhaseVocoderV3, AuxiliaryBinsGoBackToTheMainPathWhenTheCrossoverRises)
{
    constexpr int hopIn = 512;
    constexpr int hopOut = 768;
    constexpr int frames = 80;
    constexpr int switchFrame = 40;
    auto makeVocoder = [] { return makeAuxVocoder(hopIn, hopOut, k_block / 2); };
    auto main = SignalMeasure::sine(220.0, 44100.0, hopIn * frames, 0.3f);
    const auto noise = SignalMeasure::noise(hopIn * frames, 5, 0.05f);
    for (std::size_t i = 0; i < main.size(); ++i)
        main[i] += noise[i];
    const auto side = SignalMeasure::sine(1250.0, 44100.0, hopOut * frames, 0.3f);
    const std::vector<std::vector<float>> input{main, main};
    const std::vector<std::vector<float>> aux{side, side};

    auto always = makeVocoder();
    const auto expected = runFrames(*always, input, hopIn, hopOut, frames, &aux);
    auto rising = makeVocoder();
    const auto output = runFrames(*rising, input, hopIn, hopOut, frames, &aux, [&rising](int frame) {
        rising->setAuxCrossOverBin(frame < switchFrame ? 16 : k_block / 2);
    });

    // The low crossover must have mattered, or the comparison below proves nothing.
    bool differed = false;
    for (int i = 0; i < switchFrame * hopOut; ++i)
        differed |= output[0][static_cast<std::size_t>(i)] != expected[0][static_cast<std::size_t>(i)];
    EXPECT_TRUE(differed);
    const int settled = (switchFrame + 2 * k_block / hopOut + 2) * hopOut;
    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t i = static_cast<std::size_t>(settled); i < output[c].size(); ++i)
            ASSERT_EQ(output[c][i], expected[c][i]) << "channel " << c << " sample " << i;
}

// The auxiliary input row holds half a block, so an output hop longer than that cannot take the
// auxiliary path: such a vocoder must play what one without auxiliary input plays (and write
// nothing outside its rows, which the sanitizer build checks).
TEST(CPhaseVocoderV3, OutputHopPastHalfABlockLeavesTheAuxiliaryPathOut)
{
    constexpr int hopIn = 1600;
    constexpr int hopOut = 2400;
    constexpr int frames = 12;
    auto makeVocoder = [] { return makeAuxVocoder(hopIn, hopOut, 16); };
    const auto main = SignalMeasure::sine(220.0, 44100.0, hopIn * frames, 0.3f);
    const auto side = SignalMeasure::sine(1250.0, 44100.0, hopOut * frames, 0.3f);
    const std::vector<std::vector<float>> input{main, main};
    const std::vector<std::vector<float>> aux{side, side};

    auto alone = makeVocoder();
    const auto expected = runFrames(*alone, input, hopIn, hopOut, frames);
    auto withAux = makeVocoder();
    const auto output = runFrames(*withAux, input, hopIn, hopOut, frames, &aux);
    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < output[c].size(); ++i)
            ASSERT_EQ(output[c][i], expected[c][i]) << "channel " << c << " sample " << i;
}

// Vocoders of one block size share the tables that depend on it alone: vocoders of other sizes
// alive at the same time, made before or after, play exactly what each plays on its own.
TEST(CPhaseVocoderV3, VocodersOfOtherBlockSizesAliveAtOnceDoNotDisturbEachOther)
{
    struct Size
    {
        int block, hopIn, hopOut;
    };
    const Size sizes[] = {{4096, 512, 768}, {3000, 375, 600}, {2048, 256, 512}, {4096, 512, 768}};
    constexpr int frames = 40;
    const auto noise = SignalMeasure::noise(512 * frames, 9, 0.4f);
    std::vector<std::vector<float>> input(1, std::vector<float>(noise.size()));
    for (std::size_t i = 0; i < noise.size(); ++i)
        input[0][i] = 0.3f * std::sin(0.02f * static_cast<float>(i)) + (i % 3000 < 200 ? noise[i] : 0.0f);
    auto make = [](const Size& s) {
        auto vocoder = std::make_unique<CPhaseVocoderV3>();
        const float stretch = static_cast<float>(s.hopOut) / static_cast<float>(s.hopIn);
        vocoder->initialize(s.block, s.hopIn, s.hopOut, stretch, 1);
        vocoder->reset();
        vocoder->setStretchFactor(s.block, s.hopIn, s.hopOut, stretch);
        return vocoder;
    };
    std::vector<std::vector<std::vector<float>>> alone;
    for (const Size& s : sizes)
        alone.push_back(runFrames(*make(s), input, s.hopIn, s.hopOut, frames));

    std::vector<std::unique_ptr<CPhaseVocoderV3>> together;
    for (const Size& s : sizes)
        together.push_back(make(s));
    for (std::size_t i = 0; i < std::size(sizes); ++i)
    {
        SCOPED_TRACE(sizes[i].block);
        EXPECT_EQ(runFrames(*together[i], input, sizes[i].hopIn, sizes[i].hopOut, frames), alone[i]);
    }
}

// A worker may still be building a voice's engines while the process exits (the app quitting
// during a bank load): the shared tables' bookkeeping must outlive the static objects that the
// exit destroys, or that worker reads freed memory (seen under the address sanitizer).
TEST(CPhaseVocoderV3DeathTest, VocodersMadeWhileTheProcessExitsFindTheirTables)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static std::atomic<int> made { 0 };
            // Registered before anything the vocoders keep, so it runs after their statics are
            // destroyed: it waits there until the worker has made whole vocoders of every size
            // since (exiting 2 should it never), however late the worker runs.
            std::atexit([] {
                const int before = made.load();
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
                while (made.load() < before + 6)
                {
                    if (std::chrono::steady_clock::now() > deadline)
                        std::_Exit(2);
                    std::this_thread::yield();
                }
            });
            std::thread([] {
                for (int i = 0;; ++i)
                {
                    // Sizes come and go, so the bookkeeping is searched, grown and pruned.
                    const int block = 1024 + 512 * (i % 5);
                    {
                        CPhaseVocoderV3 vocoder;
                        vocoder.initialize(block, block / 8, block / 4, 2.0f, 1);
                    }
                    made.fetch_add(1);
                }
            }).detach();
            while (made.load() == 0)
                std::this_thread::yield();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
