#include "DSP/Blocks/ResponseConvolution.h"
#include "DSP/EffectTestSupport.h"
#include "DSP/Speaker/VerodSpeaker.h"
#include "Support/AddressSpaceLimit.h"
#include "Support/AudioThreadGuard.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <complex>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace EffectTestSupport;

namespace
{
constexpr double k_rate = 48000.0;

// y[n] = sum over k of h[k] x[n - k], in double, each output channel with its own response
// channel (a mono response serves both).
std::vector<std::vector<double>> directConvolution (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& response)
{
    std::vector<std::vector<double>> output (static_cast<size_t> (input.getNumChannels()));
    for (int c = 0; c < input.getNumChannels(); ++c)
    {
        const float* x = input.getReadPointer (c);
        const float* h = response.getReadPointer (std::min (c, response.getNumChannels() - 1));
        auto& y = output[static_cast<size_t> (c)];
        y.assign (static_cast<size_t> (input.getNumSamples()), 0.0);
        for (int n = 0; n < input.getNumSamples(); ++n)
        {
            double sum = 0.0;
            for (int k = 0; k <= std::min (n, response.getNumSamples() - 1); ++k)
                sum += static_cast<double> (h[k]) * static_cast<double> (x[n - k]);
            y[static_cast<size_t> (n)] = sum;
        }
    }
    return output;
}

// Energy of the difference relative to the energy of the reference, in dB, over all channels
// from sample `from` on.
double differenceDb (const juce::AudioBuffer<float>& actual, const std::vector<std::vector<double>>& expected, int from = 0)
{
    double error = 0.0, signal = 0.0;
    for (int c = 0; c < actual.getNumChannels(); ++c)
        for (int n = from; n < actual.getNumSamples(); ++n)
        {
            const double reference = expected[static_cast<size_t> (c)][static_cast<size_t> (n)];
            const double difference = static_cast<double> (actual.getSample (c, n)) - reference;
            error += difference * difference;
            signal += reference * reference;
        }
    return 10.0 * std::log10 (std::max (error, 1e-300) / signal);
}

// Runs the buffer through in blocks whose sizes repeat from the list.
void processInBlocks (ResponseConvolution& convolution, juce::AudioBuffer<float>& buffer, const std::vector<int>& sizes, int from = 0)
{
    int start = from;
    for (size_t i = 0; start < buffer.getNumSamples(); ++i)
    {
        const int count = std::min (sizes[i % sizes.size()], buffer.getNumSamples() - start);
        juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), static_cast<size_t> (buffer.getNumChannels()),
                                            static_cast<size_t> (start), static_cast<size_t> (count));
        convolution.process (block);
        start += count;
    }
}

juce::AudioBuffer<float> embeddedResponse (int index)
{
    const auto response = VerodSpeaker::getResponse (index);
    return ResponseConvolution::readResponse (response.data, static_cast<size_t> (response.size), k_rate);
}

void load (ResponseConvolution& convolution, int index)
{
    const auto response = VerodSpeaker::getResponse (index);
    convolution.loadResponse (response.data, static_cast<size_t> (response.size));
}

// Until the loader has built what was asked for, so the next block takes it; false after a
// minute, however loaded the machine.
bool waitForLoad (ResponseConvolution& convolution)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes (1);
    while (convolution.isLoadWaiting())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return true;
}
} // namespace

// A rate no preparation should bring (none, not a number, or far from the response's own): the
// response is read as recorded instead of resampled without end. Reads that have not ended after
// a minute (they take milliseconds) never will: the process ends naming the rate.
TEST (ResponseConvolution, ARateThatIsNoUsableRateKeepsTheResponseAsRecorded)
{
    const auto response = VerodSpeaker::getResponse (0);
    const auto read = [&response] (double rate)
    {
        auto done = std::make_shared<std::promise<juce::AudioBuffer<float>>>();
        auto result = done->get_future();
        std::thread ([&response, done, rate] {
            done->set_value (ResponseConvolution::readResponse (response.data, static_cast<size_t> (response.size), rate));
        }).detach();
        if (result.wait_for (std::chrono::minutes (1)) != std::future_status::ready)
        {
            std::cerr << "Reading a response at " << rate << " Hz never ends" << std::endl;
            std::abort();
        }
        return result.get();
    };
    const auto asRecorded = read (0.0);
    ASSERT_GT (asRecorded.getNumSamples(), 0);
    for (const double rate : { -48000.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1.0 })
    {
        const auto kept = read (rate);
        EXPECT_EQ (kept.getNumSamples(), asRecorded.getNumSamples()) << rate;
        EXPECT_EQ (kept.getNumChannels(), asRecorded.getNumChannels()) << rate;
        // At the level it has as recorded, not at one taken from the refused rate.
        for (int c = 0; c < std::min (kept.getNumChannels(), asRecorded.getNumChannels()); ++c)
            for (int n = 0; n < std::min (kept.getNumSamples(), asRecorded.getNumSamples()); ++n)
                ASSERT_EQ (kept.getSample (c, n), asRecorded.getSample (c, n)) << rate << ", channel " << c << ", frame " << n;
    }
    // A usable rate still resamples it.
    EXPECT_NE (read (k_rate * 3.0).getNumSamples(), asRecorded.getNumSamples());
}

// The partitioned transform against the plain sum of products, for every embedded response (mono
// and stereo, 4096 frames and shorter, resampled from 44.1 and 96 kHz), with blocks that fill
// whole partitions, blocks that end inside one, and blocks longer than the prepared maximum.
// Single-precision transforms of these sizes land near -130 dB; -110 dB still flags any sample
// that is misplaced or a partition that is missing.
TEST (ResponseConvolution, MatchesTheDirectSumForEveryResponseAndBlockPattern)
{
    struct Case
    {
        const char* label;
        int preparedBlock;
        std::vector<int> blocks;
    };
    const Case cases[] {
        { "whole partitions of 512", 512, { 512 } },
        { "uneven blocks in partitions of 512", 512, { 1, 129, 480, 64, 7, 300, 512 } },
        { "blocks past the prepared 512", 512, { 2048, 700 } },
        { "partitions of 64, the smallest", 16, { 16, 5 } },
        { "blocks of 720 in partitions of 1024", 720, { 720, 64, 1 } },
    };
    constexpr double k_worstDb = -110.0;
    const auto input = noise (6000, 2, 0.5f, 5);
    for (int index = 0; index < 6; ++index)
    {
        const auto response = embeddedResponse (index);
        ASSERT_GT (response.getNumSamples(), 256) << index;
        const auto expected = directConvolution (input, response);
        for (const auto& c : cases)
        {
            ResponseConvolution convolution;
            load (convolution, index);
            convolution.prepare (spec (k_rate, 2, c.preparedBlock));
            ASSERT_EQ (convolution.getCurrentResponseLength(), response.getNumSamples()) << c.label;
            auto output = input;
            processInBlocks (convolution, output, c.blocks);
            const double db = differenceDb (output, expected);
            EXPECT_LT (db, k_worstDb) << "response " << index << ", " << c.label;
        }
    }
}

// A response stands for one filter: at every rate the app takes it plays as loud as at 48 kHz in
// the band every rate passes, though it spans more samples above 48 kHz and fewer below (and
// below, the resampler has taken out what lies above the new Nyquist frequency). Each embedded
// response (from files at 44.1, 48 and 96 kHz), and bytes that are no audio file, which stay a
// unit impulse.
TEST (ResponseConvolution, AtEveryRateEachResponsePlaysAsLoudAsAtFortyEight)
{
    // The mean power of the response's transform at tones spread evenly over the octaves from
    // 100 Hz to 3.5 kHz (below 8 kHz's Nyquist frequency), for each channel, in dB.
    const auto bandLevelsDb = [] (const juce::AudioBuffer<float>& response, double rate)
    {
        constexpr int k_tones = 48;
        std::vector<double> levels;
        for (int c = 0; c < response.getNumChannels(); ++c)
        {
            const float* h = response.getReadPointer (c);
            double power = 0.0;
            for (int k = 0; k < k_tones; ++k)
            {
                const double w = juce::MathConstants<double>::twoPi * 100.0 * std::pow (35.0, k / (k_tones - 1.0)) / rate;
                std::complex<double> sum;
                for (int n = 0; n < response.getNumSamples(); ++n)
                    sum += static_cast<double> (h[n]) * std::polar (1.0, -w * n);
                power += std::norm (sum);
            }
            levels.push_back (10.0 * std::log10 (power / k_tones));
        }
        return levels;
    };
    static const char k_noAudio[] = "no audio file";
    const auto responseAt = [] (int index, double rate)
    {
        if (index == 6)
            return ResponseConvolution::readResponse (k_noAudio, sizeof (k_noAudio), rate);
        const auto response = VerodSpeaker::getResponse (index);
        return ResponseConvolution::readResponse (response.data, static_cast<size_t> (response.size), rate);
    };

    // Resampling leaves a channel within 0.6 dB of 48 kHz down to 16 kHz; at 11.025 and 8 kHz the
    // resampler's low-pass, which sits at the new Nyquist frequency, moves the top of the band
    // by up to 1.1 and 1.7 dB. A level set at each rate instead moves it by 1.1 to 1.8 dB at
    // 32 kHz, 6 to 8 dB at 8 kHz, and 2.6 dB at 88.2 kHz to 9 dB at 384 kHz.
    struct Case
    {
        double rate;
        double toleranceDb;
    };
    const Case cases[] { { 8000.0, 2.0 },    { 11025.0, 1.25 },  { 16000.0, 0.75 },  { 22050.0, 0.75 },
                         { 32000.0, 0.75 },  { 44100.0, 0.75 },  { 88200.0, 0.75 },  { 96000.0, 0.75 },
                         { 176400.0, 0.75 }, { 192000.0, 0.75 }, { 384000.0, 0.75 } };
    for (int index = 0; index <= 6; ++index)
    {
        const auto reference = bandLevelsDb (responseAt (index, k_rate), k_rate);
        for (const auto& c : cases)
        {
            const auto levels = bandLevelsDb (responseAt (index, c.rate), c.rate);
            ASSERT_EQ (levels.size(), reference.size()) << index;
            for (size_t channel = 0; channel < levels.size(); ++channel)
                EXPECT_NEAR (levels[channel], reference[channel], c.toleranceDb)
                    << "response " << index << ", channel " << channel << ", at " << c.rate << " Hz";
        }
    }
}

// A response loaded while playing arrives from the loader thread and takes over with a linear
// 50 ms cross-fade: the outgoing response keeps its history, the incoming one starts on silence.
TEST (ResponseConvolution, ALoadWhilePlayingCrossFadesToTheNewResponse)
{
    ResponseConvolution convolution;
    load (convolution, 0);
    convolution.prepare (spec (k_rate, 2, 256));
    const auto first = embeddedResponse (0);
    const auto second = embeddedResponse (4);
    ASSERT_NE (first.getNumSamples(), second.getNumSamples());

    constexpr int k_block = 256;
    auto input = noise (96 * k_block, 2, 0.5f, 9);
    auto output = input;
    // The ninth block takes the second response: the loader has built it before that block.
    constexpr int swapAt = 8 * k_block;
    for (int start = 0; start < output.getNumSamples(); start += k_block)
    {
        if (start == swapAt)
        {
            load (convolution, 4);
            ASSERT_TRUE (waitForLoad (convolution)) << "the second response was never built";
        }
        juce::dsp::AudioBlock<float> block (output.getArrayOfWritePointers(), 2, static_cast<size_t> (start), k_block);
        convolution.process (block);
        ASSERT_EQ (convolution.getCurrentResponseLength(), (start < swapAt ? first : second).getNumSamples()) << start;
    }

    // Before the swap: the first response alone. From it on: g times the first response's output
    // plus 1 - g times the second's on the input since the swap, g falling from 1 to 0 in 2400 steps.
    const auto before = directConvolution (input, first);
    juce::AudioBuffer<float> sinceSwap (2, input.getNumSamples());
    sinceSwap.clear();
    for (int c = 0; c < 2; ++c)
        sinceSwap.copyFrom (c, swapAt, input, c, swapAt, input.getNumSamples() - swapAt);
    const auto after = directConvolution (sinceSwap, second);
    auto expected = before;
    for (int c = 0; c < 2; ++c)
        for (int n = swapAt; n < input.getNumSamples(); ++n)
        {
            const double g = std::max (0.0, 1.0 - (n - swapAt + 1) / 2400.0);
            auto& y = expected[static_cast<size_t> (c)][static_cast<size_t> (n)];
            y = g * y + (1.0 - g) * after[static_cast<size_t> (c)][static_cast<size_t> (n)];
        }
    // The ramp steps in single precision and drifts from its ideal line by about 1e-4 at most; a
    // fade a single sample early or late already differs by more than -80 dB.
    EXPECT_LT (differenceDb (output, expected), -90.0);
}

// The swap on the audio thread, the fade and the hand-back of the replaced convolution allocate,
// free and wait for nothing there.
TEST (ResponseConvolution, ASwapWhilePlayingStaysRealTimeSafe)
{
    using Verod::Testing::AudioThreadGuard;
    if (! AudioThreadGuard::isAvailable())
        GTEST_SKIP() << AudioThreadGuard::unavailableReason();
    ResponseConvolution convolution;
    load (convolution, 0);
    convolution.prepare (spec (k_rate, 2, 512));
    const int secondLength = embeddedResponse (2).getNumSamples();

    auto buffer = noise (512, 2);
    AudioThreadGuard::clear();
    const auto processBlock = [&]
    {
        juce::dsp::AudioBlock<float> block512 (buffer);
        AudioThreadGuard::Scope audioThread;
        convolution.process (block512);
    };
    for (int swap = 0; swap < 3; ++swap)
    {
        const bool toSecond = swap % 2 == 0;
        load (convolution, toSecond ? 2 : 0);
        ASSERT_TRUE (waitForLoad (convolution)) << swap;
        // A swap waits for the loader to free the convolution the last one replaced, which it
        // looks for every 20 ms: blocks run until the new response is in use.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes (1);
        while ((convolution.getCurrentResponseLength() == secondLength) != toSecond && std::chrono::steady_clock::now() < deadline)
        {
            processBlock();
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
        ASSERT_EQ (convolution.getCurrentResponseLength() == secondLength, toSecond) << swap;
        // Then through the 50 ms fade (2400 frames), to the block that hands the replaced one back.
        for (int block = 0; block < 5; ++block)
            processBlock();
    }
    EXPECT_EQ (AudioThreadGuard::count(), 0u) << AudioThreadGuard::describeAll();
}

// A convolution made when no thread can be had (the voices may have taken the address space)
// neither throws nor goes deaf: a load is served where it is asked for and reaches the next block.
TEST (ResponseConvolution, WithoutALoaderThreadLoadsStillArrive)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers map their own memory as they go";
#else
    std::unique_ptr<ResponseConvolution> convolution;
    {
        const Verod::Testing::AddressSpaceLimit limit (1 << 20);
        ASSERT_TRUE (limit.applied());
        EXPECT_NO_THROW (convolution = std::make_unique<ResponseConvolution>());
    }
    ASSERT_NE (convolution, nullptr);

    load (*convolution, 0);
    convolution->prepare (spec (k_rate, 2, 256));
    EXPECT_EQ (convolution->getCurrentResponseLength(), embeddedResponse (0).getNumSamples());
    load (*convolution, 4);
    auto buffer = noise (256, 2);
    juce::dsp::AudioBlock<float> block (buffer);
    convolution->process (block);
    EXPECT_EQ (convolution->getCurrentResponseLength(), embeddedResponse (4).getNumSamples());
#endif
}

// With no replaced convolution on its way back, the loader sleeps until a load asks for it
// instead of looking fifty times a second: a process with an effect in every slot would
// otherwise wake for nothing all the time. Counted from the threads' switches in /proc.
TEST (ResponseConvolution, AnIdleLoaderSleeps)
{
    const auto wakeupsOfOtherThreads = []
    {
        const auto self = std::to_string (static_cast<long> (::gettid()));
        long total = 0;
        for (const auto& task : std::filesystem::directory_iterator ("/proc/self/task"))
        {
            if (task.path().filename() == self)
                continue;
            std::ifstream status (task.path() / "status");
            for (std::string line; std::getline (status, line);)
                if (line.rfind ("voluntary_ctxt_switches:", 0) == 0)
                    total += std::stol (line.substr (24));
        }
        return total;
    };
    ResponseConvolution convolution;
    load (convolution, 0);
    convolution.prepare (spec (k_rate, 2, 256));
    // A swap while playing, and the replaced convolution's way back to the loader: the block
    // that takes the new response and nine more cover the 50 ms fade (2400 frames), and the
    // last of them hands the replaced one back.
    load (convolution, 4);
    ASSERT_TRUE (waitForLoad (convolution));
    auto buffer = noise (256, 2);
    for (int block = 0; block < 10; ++block)
    {
        juce::dsp::AudioBlock<float> block256 (buffer);
        convolution.process (block256);
    }
    ASSERT_EQ (convolution.getCurrentResponseLength(), embeddedResponse (4).getNumSamples());

    // The loader frees it at its next look, one wake at most, and then sleeps.
    const long before = wakeupsOfOtherThreads();
    std::this_thread::sleep_for (std::chrono::milliseconds (400));
    EXPECT_LE (wakeupsOfOtherThreads() - before, 2);
}
