/*
 * Checks how a sample decodes its bank entry, resamples it to an output rate and renders previews,
 * by running real WAV data through it. The suite writes one bank of small fixtures, and the tests
 * read it through a shared reader while building samples of their own. Data goes from bank entry
 * to decoded audio to preprocessed audio; the first two steps may run on other threads, so tests
 * wait or poll before they look at results. Failures are followed through return values, null
 * buffers and the lines written to stderr.
 */
#include "Core/Sample/Sample.h"

#include "Core/Sample/SampleOriginalData.h"
#include "Core/Sample/SamplePreProcessedData.h"
#include "Core/Sampler/SampleBankFileReader.h"
#include "Support/AddressSpaceLimit.h"
#include "Support/FixtureBank.h"
#include "Support/ThreadStartCounter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <latch>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Verod::Core::Sample::Sample;
using Verod::Core::Sample::SampleDataProperties;
using Verod::Core::Sample::SampleRenderContext;
using Verod::Core::Sampler::SampleBankFileReader;
using namespace Verod::Test;
namespace Model = Verod::Core::Model;

// Shared by the four-channel fixture and the preview test that expects its length back, so both
// change together.
constexpr int k_4ChannelFrames = 4800;

// The id matters as much as the audio: with the ids 1 to 4 and 14 used here the constructor
// already starts decoding, while with 15 and 20 the sample holds no decoded data until it is asked
// to load.
Model::Sample record(int id, std::string audio, std::optional<int> bpm = std::nullopt)
{
    return Model::Sample(id, "Sample", std::move(audio), bpm, std::nullopt, std::nullopt, std::nullopt);
}

float rms(const juce::AudioBuffer<float>& buffer, int channel)
{
    return buffer.getRMSLevel(channel, 0, buffer.getNumSamples());
}

// The search resumes one character after each match, so overlapping matches count too: "aa" is
// found twice in "aaa".
int countOf(const std::string& text, const std::string& part)
{
    int count = 0;
    for (auto position = text.find(part); position != std::string::npos; position = text.find(part, position + 1))
        ++count;
    return count;
}

// Calls preProcess until it reports complete data, as the prepare thread does.
bool preProcessUntilDone(Sample& sample, const SampleRenderContext& context)
{
    // With at least 1 ms of sleep per attempt, 20000 attempts give a slow machine some 20 seconds
    // before the helper gives up.
    for (int attempt = 0; attempt < 20000; ++attempt)
    {
        if (sample.preProcess(context))
            return true;
        // A false result is ambiguous: the resampling may still be running, or there may be
        // nothing to wait for. A failed decode or absent preprocessed data means the latter, so
        // return at once instead of polling to the end.
        if (!sample.getOriginalData()->isSuccessfullyLoaded() || sample.getPreProcessedData() == nullptr)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

class SampleTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Built once for the whole suite. The names are the keys the tests pass to record(), and
        // the lengths and rates are what their expected numbers are worked out from.
        auto bank = FixtureBank::fromDescription(makeBankDescription());
        bank.addEntry("mono-96000-48k.wav", makeWav({1, 96000, 48000.0}))
            .addEntry("stereo-96000-48k.wav", makeWav({2, 96000, 48000.0}))
            .addEntry("stereo-44100-44k.wav", makeWav({2, 44100, 44100.0}))
            .addEntry("quad.wav", makeWav({4, k_4ChannelFrames, 48000.0}))
            .addEntry("one-frame-96k.wav", makeWav({1, 1, 96000.0}))
            .addEntry("no-frames.wav", makeWav({1, 0, 48000.0}))
            // Resampled to 48 kHz, 1000 frames at 1 Hz would become 48 million.
            .addEntry("rate-1hz.wav", makeWav({1, 1000, 1.0}))
            .addEntry("rate-7999hz.wav", makeWav({1, 1000, 7999.0}))
            .addEntry("rate-400khz.wav", makeWav({1, 1000, 400000.0}))
            .addEntry("rate-8khz.wav", makeWav({1, 1000, 8000.0}))
            .addEntry("poisoned.wav", makeWav({1, 6, 48000.0, 32, [](int, int frame) {
                                                   // Two finite values far out of range, three that are
                                                   // not finite and one ordinary value. The frame count
                                                   // of 6 above must match this array, because the
                                                   // frame number indexes it directly.
                                                   const float values[] = {1e37f, -1e37f, std::nanf(""), HUGE_VALF,
                                                                           -HUGE_VALF, 0.5f};
                                                   return values[frame];
                                               }}))
            .addText("not-audio.wav", "this is no audio file");
        s_folder = std::make_unique<ScopedTempFolder>();
        // The folder must exist before the bank is written, and the bank before the reader opens
        // it.
        const auto file = bank.writeTo(s_folder->file("samples.sbe"), true);
        s_reader = std::make_shared<SampleBankFileReader>(file.getFullPathName().toStdString());
    }

    static void TearDownTestSuite()
    {
        // Released in the reverse order of setup, since the reader was opened on a file inside the
        // folder.
        s_reader.reset();
        s_folder.reset();
    }

    static inline std::unique_ptr<ScopedTempFolder> s_folder;
    static inline std::shared_ptr<SampleBankFileReader> s_reader;
};

// Pins the boundary between ids: 14 is decoded by the constructor, 15 has to be asked. Several
// tests below pick their ids by this rule.
TEST_F(SampleTest, OnlyTheDefaultIdsDecodeAtLoad)
{
    Sample fourteen(record(14, "audio/1.wav"), s_reader);
    EXPECT_TRUE(fourteen.hasOriginalData());

    Sample fifteen(record(15, "audio/1.wav"), s_reader);
    EXPECT_FALSE(fifteen.hasOriginalData());
    fifteen.loadOriginalData();
    ASSERT_TRUE(fifteen.hasOriginalData());

    for (auto* sample : {&fourteen, &fifteen})
    {
        const auto* data = sample->getOriginalData();
        // The decode may still be running on its own thread, so the flags and the buffer are read
        // after this wait.
        data->waitUntilLoaded();
        EXPECT_TRUE(data->isLoaded());
        EXPECT_TRUE(data->isSuccessfullyLoaded());
        EXPECT_EQ(data->getBuffer()->getNumSamples(), 480);
    }
}

// Two threads ask the same sample for its data at the same moment. The outcome depends on timing,
// hence the 20 rounds, each with a new sample.
TEST_F(SampleTest, ConcurrentLoadRequestsStartOneDecode)
{
    // An undecodable entry writes one line per decode, which counts the decodes.
    for (int round = 0; round < 20; ++round)
    {
        // Id 20 keeps the constructor from decoding, so the line counted below can come from the
        // two requests alone.
        Sample sample(record(20, "not-audio.wav"), s_reader);
        testing::internal::CaptureStderr();
        {
            // Holds each thread until both have arrived. Without it the first could finish its
            // request before the second had even started, and the two would hardly ever overlap.
            std::latch start(2);
            auto request = [&] {
                start.arrive_and_wait();
                sample.loadOriginalData();
            };
            std::thread first(request);
            std::thread second(request);
            first.join();
            second.join();
        }
        // The error line is written by the decode, so the capture must not be closed before the
        // decode has ended.
        sample.getOriginalData()->waitUntilLoaded();
        const auto lines = testing::internal::GetCapturedStderr();
        ASSERT_EQ(countOf(lines, "No audio format reader can read the audio sample"), 1) << lines;
    }
}

// On paper 96000 * 44100 / 48000 is 88200. The expected 88199 is what truncation leaves when the
// floating-point quotient falls just short of that, so rounding to nearest would give one frame
// more. Equal rates keep the length at 96000.
TEST_F(SampleTest, ResampledLengthIsTheTruncatedQuotient)
{
    struct Case
    {
        const char* audio;
        double targetRate;
        int expectedFrames;
    };
    const std::vector<Case> cases{
        {"stereo-96000-48k.wav", 44100.0, 88199},
        {"stereo-44100-44k.wav", 48000.0, 48000},
        {"stereo-96000-48k.wav", 48000.0, 96000},
    };
    for (const auto& c : cases)
    {
        Sample sample(record(1, c.audio, 96), s_reader);
        ASSERT_TRUE(preProcessUntilDone(sample, SampleRenderContext::constructForPreview(2, c.targetRate))) << c.audio;
        const auto* data = sample.getPreProcessedData();
        EXPECT_EQ(data->getBuffer()->getNumSamples(), c.expectedFrames) << c.audio;
        const auto properties = data->getProperties();
        ASSERT_TRUE(properties.has_value());
        // The target rate is passed through unchanged, so exact comparison of the doubles is
        // intended.
        EXPECT_EQ(properties->SampleRate, c.targetRate);
        EXPECT_EQ(properties->NumSamples, c.expectedFrames);
        EXPECT_EQ(properties->NumChannels, 2);
        EXPECT_EQ(properties->Bpm, 96.0);
    }
}

// Covers both directions: a mono file spread over two outputs, and a four-channel file of which
// two channels are kept while three are asked for.
TEST_F(SampleTest, ChannelsFollowTheContext)
{
    Sample mono(record(1, "mono-96000-48k.wav"), s_reader);
    ASSERT_TRUE(preProcessUntilDone(mono, SampleRenderContext::constructForPreview(2, 44100.0)));
    const auto* monoBuffer = mono.getPreProcessedData()->getBuffer();
    ASSERT_EQ(monoBuffer->getNumChannels(), 2);
    // Checked before the comparison, because two silent channels would also be equal byte for
    // byte.
    EXPECT_GT(rms(*monoBuffer, 0), 0.1f);
    EXPECT_EQ(std::memcmp(monoBuffer->getReadPointer(0), monoBuffer->getReadPointer(1),
                          sizeof(float) * static_cast<std::size_t>(monoBuffer->getNumSamples())),
              0);

    // The fixture's channel c has amplitude 0.2 (c + 1): levels show which file channel was used.
    Sample quad(record(2, "quad.wav"), s_reader);
    quad.getOriginalData()->waitUntilLoaded();
    // The decoded buffer holds two channels, yet the properties go on reporting the four of the
    // file. Code that walks the buffer must take the channel count from the buffer.
    EXPECT_EQ(quad.getOriginalData()->getBuffer()->getNumChannels(), 2);
    EXPECT_EQ(quad.getOriginalData()->getProperties()->NumChannels, 4);
    ASSERT_TRUE(preProcessUntilDone(quad, SampleRenderContext::constructForPreview(3, 48000.0)));
    const auto* quadBuffer = quad.getPreProcessedData()->getBuffer();
    ASSERT_EQ(quadBuffer->getNumChannels(), 3);
    // A sine has an RMS level of its amplitude divided by the square root of 2: 0.2 gives about
    // 0.141 and 0.4 about 0.283. The gap is far wider than the 0.01 tolerance, so a swapped
    // channel shows.
    const auto sineRms = [](double amplitude) { return static_cast<float>(amplitude / std::sqrt(2.0)); };
    EXPECT_NEAR(rms(*quadBuffer, 0), sineRms(0.2), 0.01f);
    EXPECT_NEAR(rms(*quadBuffer, 1), sineRms(0.4), 0.01f);
    EXPECT_EQ(rms(*quadBuffer, 2), rms(*quadBuffer, 0)) << "extra output channels copy channel 0";
}

TEST_F(SampleTest, TempoDefaultsTo120InTheDecodedData)
{
    struct Case
    {
        std::optional<int> bpm;
        double decodedBpm;
    };
    for (const auto& c : {Case{std::nullopt, 120.0}, Case{90, 90.0}})
    {
        Sample sample(record(1, "audio/1.wav", c.bpm), s_reader);
        // The sample's own properties keep a missing tempo missing; the 120 appears once the audio
        // has been decoded.
        EXPECT_EQ(sample.getProperties().Bpm, c.bpm ? std::optional<double>(*c.bpm) : std::nullopt);
        sample.getOriginalData()->waitUntilLoaded();
        EXPECT_EQ(sample.getOriginalData()->getProperties()->Bpm, c.decodedBpm);
    }
}

// Each case fails at a different check or value but must end in the same state: finished,
// unsuccessful, without a buffer and with nothing to resample. 7999 Hz is refused here, while 8000
// Hz is accepted in the next test.
TEST_F(SampleTest, AudioThatCannotBeDecodedLeavesTheSampleSilent)
{
    struct Case
    {
        const char* audio;
        const char* line;
    };
    const std::vector<Case> cases{
        {"not-audio.wav", "No audio format reader can read the audio sample"},
        {"missing.wav", "Entry missing.wav not found"},
        {"no-frames.wav", "Length of sample is invalid"},
        {"rate-1hz.wav", "Sample rate of sample is invalid"},
        {"rate-7999hz.wav", "Sample rate of sample is invalid"},
        {"rate-400khz.wav", "Sample rate of sample is invalid"},
    };
    for (const auto& c : cases)
    {
        // Capturing starts before the sample is built, since with id 3 the constructor starts the
        // decode and the line may be written right away.
        testing::internal::CaptureStderr();
        Sample sample(record(3, c.audio), s_reader);
        sample.getOriginalData()->waitUntilLoaded();
        const auto lines = testing::internal::GetCapturedStderr();

        // Compares the whole output, so a second line or a repeated message fails the case as
        // well.
        EXPECT_EQ(lines, std::string(c.line) + "\n") << c.audio;
        // Loaded means the attempt is over, not that it worked; whoever needs audio has to ask
        // isSuccessfullyLoaded().
        EXPECT_TRUE(sample.getOriginalData()->isLoaded());
        EXPECT_FALSE(sample.getOriginalData()->isSuccessfullyLoaded());
        EXPECT_EQ(sample.getOriginalData()->getBuffer(), nullptr);
        EXPECT_FALSE(sample.preProcess(SampleRenderContext::constructForPreview(2, 48000.0))) << c.audio;
        EXPECT_EQ(sample.getPreProcessedData(), nullptr);
    }
}

TEST_F(SampleTest, DecodedAudioIsFiniteAndBounded)
{
    Sample poisoned(record(3, "poisoned.wav"), s_reader);
    poisoned.getOriginalData()->waitUntilLoaded();
    const auto* buffer = poisoned.getOriginalData()->getBuffer();
    ASSERT_NE(buffer, nullptr);
    const auto limit = Verod::Core::Sample::SampleOriginalData::k_maxMagnitude;
    // Finite values beyond the limit are clamped to it with their sign kept, NaN and both
    // infinities become 0, and 0.5 passes unchanged.
    const std::vector<float> expected{limit, -limit, 0.0f, 0.0f, 0.0f, 0.5f};
    ASSERT_EQ(buffer->getNumSamples(), static_cast<int>(expected.size()));
    for (int i = 0; i < buffer->getNumSamples(); ++i)
        EXPECT_EQ(buffer->getSample(0, i), expected[static_cast<size_t>(i)]) << "frame " << i;

    // The lowest rate accepted still decodes and resamples.
    Sample lowest(record(4, "rate-8khz.wav"), s_reader);
    EXPECT_TRUE(preProcessUntilDone(lowest, SampleRenderContext::constructForPreview(2, 48000.0)));
}

// Each context leaves no output to produce. One frame at 96000 Hz becomes 44100 / 96000, about
// 0.46 frames, at 44100 Hz, which truncates to 0.
TEST_F(SampleTest, AudioTooShortForTheOutputIsNotResampled)
{
    struct Case
    {
        const char* label;
        const char* audio;
        SampleRenderContext context;
    };
    const std::vector<Case> cases{
        {"fewer frames than the rate ratio", "one-frame-96k.wav", SampleRenderContext::constructForPreview(2, 44100.0)},
        {"output rate 0", "audio/1.wav", SampleRenderContext::constructForPreview(2, 0.0)},
        {"output rate NaN", "audio/1.wav", SampleRenderContext::constructForPreview(2, std::nan(""))},
        {"output rate infinite", "audio/1.wav", SampleRenderContext::constructForPreview(2, HUGE_VAL)},
        {"no output channels", "audio/1.wav", SampleRenderContext::constructForPreview(0, 48000.0)},
    };
    for (const auto& c : cases)
    {
        Sample sample(record(1, c.audio), s_reader);
        // Resamples at a workable rate first, so that there is old data which the failing request
        // has to drop.
        ASSERT_TRUE(preProcessUntilDone(sample, SampleRenderContext::constructForPreview(2, 96000.0))) << c.label;

        // Keeps expected error output out of the test log; the text is fetched and discarded at
        // the end of the case.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(sample.preProcess(c.context)) << c.label;
        EXPECT_EQ(sample.getPreProcessedData(), nullptr) << c.label << ": data for the old rate is dropped";

        juce::AudioBuffer<float> buffer;
        SampleDataProperties properties;
        EXPECT_FALSE(sample.renderPreview(buffer, properties, c.context, true)) << c.label;
        // Without preprocessing the preview is the decoded audio itself, so the same unusable
        // context does no harm.
        EXPECT_TRUE(sample.renderPreview(buffer, properties, c.context, false)) << c.label;
        testing::internal::GetCapturedStderr();
    }
}

TEST_F(SampleTest, DataIsKeptForTheSameRateAndReplacedForANewOne)
{
    Sample sample(record(1, "stereo-96000-48k.wav"), s_reader);
    ASSERT_TRUE(preProcessUntilDone(sample, SampleRenderContext::constructForPreview(2, 44100.0)));
    const auto* first = sample.getPreProcessedData();

    // Asks for one channel where the data has two. The same pointer coming back shows that nothing
    // was rebuilt, so a caller can receive more channels than it asked for.
    EXPECT_TRUE(sample.preProcess(SampleRenderContext::constructForPreview(1, 44100.0)));
    EXPECT_EQ(sample.getPreProcessedData(), first) << "the channel count is not compared";
    EXPECT_EQ(first->getBuffer()->getNumChannels(), 2);

    // A new rate replaces the data, so the pointer in first is not used from here on.
    ASSERT_TRUE(preProcessUntilDone(sample, SampleRenderContext::constructForPreview(2, 48000.0)));
    EXPECT_EQ(sample.getPreProcessedData()->getProperties()->SampleRate, 48000.0);
    EXPECT_EQ(sample.getPreProcessedData()->getBuffer()->getNumSamples(), 96000);
}

// A sample destroyed while its decode or resample thread runs waits for that thread: no thread
// of it is left once it is gone (the sanitizer builds also see any access the thread would make
// to the freed sample).
TEST_F(SampleTest, DestroyingMidDecodeOrMidResampleWaitsForTheThreads)
{
    // The process's threads, less those already on their way out: the kernel wakes a joiner
    // before it releases the joined thread's task, so that task can be listed for a moment after
    // the join (its flags then carry PF_EXITING, 0x4; a thread left running never does).
    const auto threadCount = [] {
        long count = 0;
        // Linux lists one directory per thread of the process here.
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        {
            std::ifstream file(task.path() / "stat");
            std::string stat;
            std::getline(file, stat);
            // The thread name stands in parentheses and may itself contain spaces or a closing
            // parenthesis, so the fields are counted from the last one. A file that could not be
            // read gives an empty string and is skipped.
            const auto nameEnd = stat.rfind(')');
            if (nameEnd == std::string::npos)
                continue; // gone meanwhile
            std::istringstream fields(stat.substr(nameEnd + 1));
            std::string state;
            long parent = 0, group = 0, session = 0, terminal = 0, terminalGroup = 0;
            unsigned long flags = 0;
            // The fields are read by position. Those before the flags serve to step over them, so
            // none can be left out.
            fields >> state >> parent >> group >> session >> terminal >> terminalGroup >> flags;
            count += (flags & 0x4) != 0 ? 0 : 1;
        }
        return count;
    };
    // A thread started and joined first, so threads a runtime starts with the first thread (the
    // thread sanitizer's own) are counted in before.
    std::thread([] {}).join();
    const auto before = threadCount();
    // These count the rounds in which the work really was unfinished at destruction. If both
    // stayed 0, the thread counts would match without having shown anything.
    int midDecode = 0;
    int midResample = 0;
    for (int round = 0; round < 10; ++round)
    {
        {
            Sample decoding(record(1, "stereo-96000-48k.wav"), s_reader);
            // Asked right after construction and without waiting; the sample then goes out of
            // scope at the closing brace, in the middle of its decode if that is still running.
            midDecode += decoding.getOriginalData()->isLoaded() ? 0 : 1;
        }
        EXPECT_EQ(threadCount(), before) << "after a sample destroyed while decoding, round " << round;
        {
            Sample resampling(record(1, "stereo-96000-48k.wav"), s_reader);
            // False here means that the resampling has not finished, so the destructor below meets
            // it at work.
            midResample += resampling.preProcess(SampleRenderContext::constructForPreview(2, 44100.0)) ? 0 : 1;
        }
        EXPECT_EQ(threadCount(), before) << "after a sample destroyed while resampling, round " << round;
    }
    // One hit in ten rounds is enough, as a fast machine may finish some decodes in time.
    EXPECT_GT(midDecode, 0) << "no sample was destroyed while it decoded";
    EXPECT_GT(midResample, 0) << "no sample was destroyed while it resampled";
}

TEST_F(SampleTest, PreviewDeliversDecodedOrResampledAudio)
{
    struct Case
    {
        const char* label;
        const char* audio;
        std::optional<int> bpm;
        SampleRenderContext context;
        bool preProcess;
        int channels;
        int frames;
        SampleDataProperties expected;
    };
    const std::vector<Case> cases{
        {"four channels, decoded", "quad.wav", std::nullopt, SampleRenderContext::constructForPreview(2, 1.0), false,
         2, k_4ChannelFrames, {48000.0, k_4ChannelFrames, 4, 120.0}},
        {"mono resampled to two channels", "mono-96000-48k.wav", 96, SampleRenderContext::constructForPreview(2, 48000.0),
         true, 2, 96000, {48000.0, 96000, 2, 96.0}},
        {"48 kHz to 44.1 kHz", "stereo-96000-48k.wav", std::nullopt,
         SampleRenderContext::constructForPreview(2, 44100.0), true, 2, 88199, {44100.0, 88199, 2, 120.0}},
    };
    for (const auto& c : cases)
    {
        // Id 15 leaves the sample without decoded data, which lets the last check of the loop show
        // that a preview does not store any in it.
        const Sample sample(record(15, c.audio, c.bpm), s_reader);
        // Deliberately the wrong size, so the preview has to resize the buffer it is given.
        juce::AudioBuffer<float> buffer(1, 8);
        SampleDataProperties properties;
        ASSERT_TRUE(sample.renderPreview(buffer, properties, c.context, c.preProcess)) << c.label;
        EXPECT_EQ(buffer.getNumChannels(), c.channels) << c.label;
        EXPECT_EQ(buffer.getNumSamples(), c.frames) << c.label;
        EXPECT_EQ(properties.SampleRate, c.expected.SampleRate) << c.label;
        EXPECT_EQ(properties.NumSamples, c.expected.NumSamples) << c.label;
        EXPECT_EQ(properties.NumChannels, c.expected.NumChannels) << c.label;
        EXPECT_EQ(properties.Bpm, c.expected.Bpm) << c.label;
        EXPECT_FALSE(sample.hasOriginalData()) << c.label << ": the sample's own data is left alone";
    }

    const Sample broken(record(15, "not-audio.wav"), s_reader);
    juce::AudioBuffer<float> buffer(1, 8);
    // A new AudioBuffer has undefined contents, so it is cleared before the marker is set. Finding
    // the size and the marker again afterwards shows that a failed preview leaves the caller's
    // buffer alone.
    buffer.clear();
    buffer.setSample(0, 3, 0.5f);
    SampleDataProperties properties;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(broken.renderPreview(buffer, properties, SampleRenderContext::constructForPreview(2, 48000.0), true));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(buffer.getNumSamples(), 8);
    EXPECT_EQ(buffer.getSample(0, 3), 0.5f);
    EXPECT_EQ(properties.NumSamples, 0);
    EXPECT_EQ(properties.Bpm, 120.0);
}

// A preview is decoded and resampled where it is asked for: its caller waits for it anyway, and
// a thread started for it would start and end on every key chosen on the edit page.
TEST_F(SampleTest, APreviewStartsNoThread)
{
    using Verod::Testing::ThreadStartCounter;
    if (!ThreadStartCounter::isAvailable())
        GTEST_SKIP() << ThreadStartCounter::unavailableReason();
    // Id 15 again, as a decode started by the constructor could add a thread of its own. Both
    // samples are built before any counter exists.
    const Sample playable(record(15, "stereo-96000-48k.wav"), s_reader);
    const Sample broken(record(15, "not-audio.wav"), s_reader);
    const auto context = SampleRenderContext::constructForPreview(2, 44100.0);
    for (const bool preProcess : { false, true })
    {
        for (const auto* sample : { &playable, &broken })
        {
            const auto label = std::string(sample == &playable ? "playable" : "broken") + (preProcess ? ", resampled" : "");
            juce::AudioBuffer<float> buffer;
            SampleDataProperties properties;
            testing::internal::CaptureStderr();
            // Created right before the call, so that the count covers the preview and little else.
            // The broken sample is included because the failing path must not start a thread
            // either.
            const ThreadStartCounter counter;
            EXPECT_EQ(sample->renderPreview(buffer, properties, context, preProcess), sample == &playable) << label;
            EXPECT_EQ(counter.count(), 0u) << label;
            testing::internal::GetCapturedStderr();
        }
    }
}

// Decoding and resampling run on threads of their own. When no thread can be had (the voices may
// have taken the address space) each is done where it is asked for, instead of the exception
// ending the bank's load.
TEST_F(SampleTest, WithoutAThreadToBeHadASampleIsDecodedAndResampledInPlace)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers map their own memory as they go";
#else
    const auto context = SampleRenderContext::constructForPreview(2, 44100.0);
    // Declared outside the limited block so that the results outlive it and the checks can run
    // with memory available again.
    std::unique_ptr<Sample> sample;
    bool resampled = false;
    {
        const Verod::Testing::AddressSpaceLimit limit(2 << 20);
        // If the limit did not take hold, threads could start as usual and the test would prove
        // nothing.
        ASSERT_TRUE(limit.applied());
        // The first preProcess call may do the work and still report it as pending; the second has
        // to report it complete. There is no sleep between them, so nothing here relies on another
        // thread.
        EXPECT_NO_THROW({
            sample = std::make_unique<Sample>(record(14, "audio/1.wav"), s_reader);
            sample->preProcess(context);
            resampled = sample->preProcess(context);
        });
    }

    ASSERT_NE(sample, nullptr);
    EXPECT_TRUE(sample->getOriginalData()->isSuccessfullyLoaded()) << "decoded before the constructor returned";
    EXPECT_TRUE(resampled) << "resampled on the asking thread";
    ASSERT_NE(sample->getPreProcessedData(), nullptr);
    ASSERT_NE(sample->getPreProcessedData()->getBuffer(), nullptr);
    // The length is worked out from the decoded properties, which remain available after the
    // resampling.
    EXPECT_EQ(sample->getPreProcessedData()->getBuffer()->getNumSamples(),
              Verod::Core::Sample::SamplePreProcessedData::targetLength(*sample->getOriginalData()->getProperties(), 44100.0));
#endif
}

// Once resampled, the decoded audio is given back: voices play the resampled data, and previews
// and the waveform decode their own. The sample still counts as decoded, and a new rate decodes
// it again: its data is then bit for bit what a sample resampled for that rate alone gets.
TEST_F(SampleTest, TheDecodedAudioIsGivenBackOnceResampledAndDecodedAgainForANewRate)
{
    Sample sample(record(1, "stereo-44100-44k.wav"), s_reader);
    ASSERT_TRUE(preProcessUntilDone(sample, SampleRenderContext::constructForPreview(2, 48000.0)));
    // A null buffer together with a successful load is a normal state after resampling, so the
    // flag alone does not promise that there is audio to read.
    EXPECT_EQ(sample.getOriginalData()->getBuffer(), nullptr);
    EXPECT_TRUE(sample.getOriginalData()->isSuccessfullyLoaded());

    // The decoded audio is gone by now, so this request has to decode the entry again before it
    // can resample.
    ASSERT_TRUE(preProcessUntilDone(sample, SampleRenderContext::constructForPreview(2, 96000.0)));
    EXPECT_EQ(sample.getOriginalData()->getBuffer(), nullptr);
    Sample fresh(record(1, "stereo-44100-44k.wav"), s_reader);
    ASSERT_TRUE(preProcessUntilDone(fresh, SampleRenderContext::constructForPreview(2, 96000.0)));
    const auto& again = *sample.getPreProcessedData()->getBuffer();
    const auto& alone = *fresh.getPreProcessedData()->getBuffer();
    // Stops the test on different lengths, since the comparison below would otherwise read past
    // the end of the shorter buffer.
    ASSERT_EQ(again.getNumSamples(), alone.getNumSamples());
    // Rules out that two silent buffers pass as equal.
    EXPECT_GT(rms(alone, 0), 0.1f);
    for (int channel = 0; channel < 2; ++channel)
        EXPECT_EQ(std::memcmp(again.getReadPointer(channel), alone.getReadPointer(channel),
                              sizeof(float) * static_cast<std::size_t>(alone.getNumSamples())),
                  0)
            << "channel " << channel;
}
} // namespace
