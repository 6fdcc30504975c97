#include "Core/Sample/PlayableSample.h"
#include "Core/Sample/VoiceTestSupport.h"
#include "Support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <chrono>

namespace
{
using Verod::Core::Sample::ModifierState;
using Verod::Core::Sample::PlayableSample;
using Verod::Core::Sample::SampleRenderContext;
using namespace Verod::Test;

class PlayableSampleTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        juce::MemoryBlock corrupt;
        corrupt.append("RIFF0000WAVEnot really audio", 28);
        s_files = new TestSampleFiles({ { "audio/sine48.wav", makeWav(sineWav(440.0, 48000.0, 96000)) },
                                        { "audio/sine44.wav", makeWav(sineWav(440.0, 44100.0, 88200)) },
                                        { "audio/corrupt.wav", corrupt } });
    }
    static void TearDownTestSuite()
    {
        delete s_files;
        s_files = nullptr;
    }

    static std::unique_ptr<PlayableSample> preparedVoice(double rate, int numChannels = 2)
    {
        auto voice = std::make_unique<PlayableSample>(
            s_files->makeSample(rate == 48000.0 ? "audio/sine48.wav" : "audio/sine44.wav"));
        EXPECT_TRUE(voice->prepare(SampleRenderContext::constructForPreview(numChannels, rate)));
        return voice;
    }

    static TestSampleFiles* s_files;
};

TestSampleFiles* PlayableSampleTest::s_files = nullptr;

TEST_F(PlayableSampleTest, RetriggerMixesTheOldSoundUnderTheNewNote)
{
    const auto context = playbackContext(44100.0);
    auto retriggered = preparedVoice(44100.0);
    retriggered->start(context, {}, 1);
    renderVoice(*retriggered, context, 8192);
    retriggered->start(context, {}, 1);
    const auto withTail = renderVoice(*retriggered, context, 1024)[0];

    auto fresh = preparedVoice(44100.0);
    fresh->start(context, {}, 1);
    const auto withoutTail = renderVoice(*fresh, context, 1024)[0];

    // The new note's first 5 ms come out of the delay line silent; only a tail sounds there.
    EXPECT_EQ(rmsOf(withoutTail, 0, 220), 0.0f);
    EXPECT_GT(rmsOf(withTail, 0, 220), 0.05f);
    EXPECT_LT(rmsOf(withTail, 200, 220), rmsOf(withTail, 0, 20)) << "the tail fades out";
}

// A start leaves its tail and reset to the voice's next render. Whatever reaches the voice
// before that render must find the note as if the start had done that work at once: the
// reference voice renders zero frames after each start, which does it there and then.
TEST_F(PlayableSampleTest, WhatFollowsAStartFindsTheNoteStarted)
{
    enum class Step { Start, Release, Cut, EndBlock, Edit, Render };
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases {
        { "retrigger, then release", { Step::Start, Step::Render, Step::Start, Step::Release, Step::Render } },
        { "retrigger, cut, start", { Step::Start, Step::Render, Step::Start, Step::Cut, Step::Start, Step::Render } },
        // The next block's parameters reach the key before it renders again.
        { "retrigger at the block's end", { Step::Start, Step::Render, Step::Start, Step::EndBlock, Step::Edit, Step::Render } },
        { "two retriggers", { Step::Start, Step::Render, Step::Start, Step::Start, Step::Render } },
        { "start at the block's end", { Step::Start, Step::EndBlock, Step::Render } },
    };
    const auto context = playbackContext(48000.0);
    for (const auto& [name, steps] : cases)
    {
        SCOPED_TRACE(name);
        std::vector<std::vector<float>> outputs[2];
        for (const bool atOnce : { false, true })
        {
            auto voice = preparedVoice(48000.0);
            voice->getTemporaryProperties().Release = 0.02f;
            auto& output = outputs[atOnce ? 1 : 0];
            juce::AudioBuffer<float> none(2, 0);
            for (const Step step : steps)
            {
                switch (step)
                {
                case Step::Start:
                    voice->start(context, {}, 1);
                    if (atOnce)
                        voice->renderNextBlock(none, 0, 0, context, {});
                    break;
                case Step::Release: voice->stop(true); break;
                case Step::Cut: voice->stop(false); break;
                case Step::EndBlock: voice->notifyEndOfBuffer(); break;
                case Step::Edit:
                    voice->getTemporaryProperties().Pitch = 3.0f;
                    voice->getTemporaryProperties().Start = 0.25f;
                    break;
                case Step::Render: output.push_back(renderVoice(*voice, context, 6000, {}, 500)[0]); break;
                }
            }
        }
        ASSERT_EQ(outputs[0].size(), outputs[1].size());
        for (size_t i = 0; i < outputs[0].size(); ++i)
        {
            EXPECT_GT(rmsOf(outputs[1][i], 0, 6000), 0.01f) << "render " << i << " sounds";
            EXPECT_EQ(outputs[0][i], outputs[1][i]) << "render " << i;
        }
    }
}

// A note replaced before it put out a frame never sounded: it leaves no tail, and the sound
// before it fades out as it would under the note that replaced it.
TEST_F(PlayableSampleTest, ANoteReplacedBeforeItSoundsLeavesNoTail)
{
    struct Case
    {
        const char* name;
        bool soundingBefore;
    };
    const auto context = playbackContext(48000.0);
    for (const auto& [name, soundingBefore] : { Case { "from silence", false }, Case { "over a sounding note", true } })
    {
        SCOPED_TRACE(name);
        std::vector<float> outputs[2];
        for (const bool replaced : { false, true })
        {
            auto voice = preparedVoice(48000.0);
            if (soundingBefore)
            {
                voice->start(context, {}, 1);
                renderVoice(*voice, context, 4800, {}, 480);
            }
            voice->start(context, {}, 1);
            if (replaced)
            {
                // Rendering nothing does the first start's work; it still puts out no frame.
                juce::AudioBuffer<float> none(2, 0);
                voice->renderNextBlock(none, 0, 0, context, {});
                voice->start(context, {}, 1);
            }
            outputs[replaced ? 1 : 0] = renderVoice(*voice, context, 2400, {}, 480)[0];
        }
        EXPECT_GT(rmsOf(outputs[0], 0, 2400), 0.01f);
        EXPECT_EQ(outputs[1], outputs[0]);
    }
}

TEST_F(PlayableSampleTest, StopsAndReleases)
{
    const auto context = playbackContext(48000.0);
    auto voice = preparedVoice(48000.0);
    voice->getTemporaryProperties().Release = 0.5f;
    voice->start(context, {}, 3);
    renderVoice(*voice, context, 4800);
    EXPECT_TRUE(voice->getState().IsPlaying);
    EXPECT_EQ(voice->getState().MidiChannel, 3);

    voice->stop(true);
    int released = 0;
    while (voice->getState().IsPlaying && released < 48000)
    {
        renderVoice(*voice, context, 480, {}, 480);
        released += 480;
    }
    EXPECT_NEAR(released, 24000, 480) << "half a second of release";
    EXPECT_EQ(voice->getState().MidiChannel, 0);

    voice->start(context, {}, 1);
    renderVoice(*voice, context, 4800);
    voice->stop(false);
    EXPECT_FALSE(voice->getState().IsPlaying);
    EXPECT_EQ(voice->getState().Position, 0.0f);
    voice->start(context, {}, 1);
    EXPECT_EQ(rmsOf(renderVoice(*voice, context, 512)[0], 0, 220), 0.0f) << "no tail after a hard stop";
}

TEST_F(PlayableSampleTest, PanAndGainShapeTheOutput)
{
    struct Case
    {
        const char* label;
        float pan;
        float gain;
        float left;
        float right;
    };
    const Case cases[] = {
        { "centre", 0.0f, 1.0f, 0.70710677f, 0.70710677f },
        { "hard left", -1.0f, 1.0f, 1.0f, 0.0f },
        { "half gain right", 1.0f, 0.5f, 0.0f, 0.5f },
        { "silent but running", 0.0f, 0.0f, 0.0f, 0.0f },
    };
    const auto context = playbackContext(48000.0);
    auto reference = preparedVoice(48000.0);
    reference->getTemporaryProperties().Pan = -1.0f;
    reference->start(context, {}, 1);
    const float unity = rmsOf(renderVoice(*reference, context, 9600)[0], 4800, 9600);
    ASSERT_GT(unity, 0.2f);
    for (const auto& c : cases)
    {
        auto voice = preparedVoice(48000.0);
        voice->getTemporaryProperties().Pan = c.pan;
        voice->getTemporaryProperties().Gain = c.gain;
        voice->start(context, {}, 1);
        const auto out = renderVoice(*voice, context, 9600);
        EXPECT_NEAR(rmsOf(out[0], 4800, 9600) / unity, c.left, 0.01f) << c.label;
        EXPECT_NEAR(rmsOf(out[1], 4800, 9600) / unity, c.right, 0.01f) << c.label;
        EXPECT_TRUE(voice->getState().IsPlaying) << c.label;
    }
}

TEST_F(PlayableSampleTest, MonoOutputGetsTheVoice)
{
    const auto context = playbackContext(48000.0, 120.0, Verod::Core::Music::NoteName::C, 1);
    auto voice = preparedVoice(48000.0, 1);
    voice->start(context, {}, 1);
    const auto out = renderVoice(*voice, context, 9600);
    EXPECT_NEAR(rmsOf(out[0], 4800, 9600), 0.5f / std::sqrt(2.0f), 0.02f);
}

TEST_F(PlayableSampleTest, UndecodedSampleRendersNothingAndStartsDecoding)
{
    auto sample = s_files->makeSample("audio/sine48.wav");
    PlayableSample voice(sample);
    juce::AudioBuffer<float> block(2, 512);
    block.clear();
    EXPECT_FALSE(voice.renderNextBlock(block, 0, 512, playbackContext(48000.0), {}));
    EXPECT_TRUE(sample->hasOriginalData());
    EXPECT_EQ(block.getMagnitude(0, 512), 0.0f);
}

TEST_F(PlayableSampleTest, SampleThatFailsToDecodeIsNotPrepared)
{
    PlayableSample voice(s_files->makeSample("audio/corrupt.wav"));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(voice.prepare(SampleRenderContext::constructForPreview(2, 48000.0)));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << "no endless wait";
    EXPECT_FALSE(voice.isPrepared());
}

TEST_F(PlayableSampleTest, NoteStartsAndRenderingDoNotAllocate)
{
    const auto context = playbackContext(48000.0);
    auto voice = preparedVoice(48000.0);
    voice->start(context, {}, 1);
    renderVoice(*voice, context, 4800); // first cycles of the engine

    juce::AudioBuffer<float> block(2, 512);
    ModifierState modifiers;
    Verod::Testing::AllocationCounter counter;
    for (int i = 0; i < 200; ++i)
    {
        if (i % 50 == 0)
            voice->start(context, modifiers, 1);
        if (i == 120)
            modifiers.enable(Verod::Core::ModifierKind::Reverse);
        if (i == 160)
            modifiers.disable(Verod::Core::ModifierKind::Reverse);
        block.clear();
        voice->renderNextBlock(block, 0, 512, context, modifiers);
        voice->notifyEndOfBuffer();
    }
    EXPECT_EQ(counter.count(), 0u);
}
} // namespace
