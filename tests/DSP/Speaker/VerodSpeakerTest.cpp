#include "DSP/EffectTestSupport.h"
#include "DSP/Speaker/VerodSpeaker.h"

#include <gtest/gtest.h>

#include <thread>

using namespace EffectTestSupport;

TEST (VerodSpeaker, EmbeddedResponsesHaveTheirStreamFormats)
{
    struct Case
    {
        double rate;
        int channels;
        juce::int64 frames;
    };
    const Case cases[] { { 48000.0, 1, 1446 }, { 44100.0, 1, 21989 }, { 48000.0, 2, 49386 },
                         { 48000.0, 2, 49386 }, { 96000.0, 1, 13914 }, { 48000.0, 2, 49386 } };
    juce::FlacAudioFormat flac;
    for (int i = 0; i < 6; ++i)
    {
        const auto response = VerodSpeaker::getResponse (i);
        std::unique_ptr<juce::AudioFormatReader> reader (
            flac.createReaderFor (new juce::MemoryInputStream (response.data, static_cast<size_t> (response.size), false), true));
        ASSERT_NE (reader, nullptr) << i;
        const auto& c = cases[i];
        EXPECT_EQ (reader->sampleRate, c.rate) << i;
        EXPECT_EQ (static_cast<int> (reader->numChannels), c.channels) << i;
        EXPECT_EQ (reader->bitsPerSample, 24u) << i;
        EXPECT_EQ (reader->lengthInSamples, c.frames) << i;

        // Energy sits at the start, where the convolution keeps 4096 frames.
        juce::AudioBuffer<float> audio (c.channels, static_cast<int> (c.frames));
        reader->read (&audio, 0, static_cast<int> (c.frames), 0, true, true);
        const int head = std::min (4096, static_cast<int> (c.frames));
        double headEnergy = 0.0, totalEnergy = 0.0;
        for (int n = 0; n < audio.getNumSamples(); ++n)
        {
            const double v = audio.getSample (0, n);
            totalEnergy += v * v;
            if (n < head)
                headEnergy += v * v;
        }
        EXPECT_GT (headEnergy / totalEnergy, 0.95) << i;
    }
}

TEST (VerodSpeaker, ResponsePairsDifferAndLoadIntoTheConvolutions)
{
    for (int mode = 0; mode < 3; ++mode)
    {
        const auto a = VerodSpeaker::getResponse (mode);
        const auto b = VerodSpeaker::getResponse (mode + 3);
        EXPECT_FALSE (a.size == b.size && std::memcmp (a.data, b.data, static_cast<size_t> (a.size)) == 0) << mode;

        VerodSpeaker speaker;
        speaker.prepare (spec());
        speaker.setMode (mode);
        speaker.setSize (50.0f);
        // The convolution loads on its own thread; blocks keep it polling for the result.
        juce::AudioBuffer<float> buffer (2, 512);
        for (int attempt = 0; attempt < 500 && (speaker.getIRMixer().getConvolution (true).getCurrentIRSize() == 0
                                                || speaker.getIRMixer().getConvolution (false).getCurrentIRSize() == 0);
             ++attempt)
        {
            buffer.clear();
            runBlocks (speaker, buffer);
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        EXPECT_GT (speaker.getIRMixer().getConvolution (true).getCurrentIRSize(), 0) << mode;
        EXPECT_GT (speaker.getIRMixer().getConvolution (false).getCurrentIRSize(), 0) << mode;
        EXPECT_LE (speaker.getIRMixer().getConvolution (true).getCurrentIRSize(), 4096) << mode;
    }
}

TEST (VerodSpeaker, MicDepthZeroPassesTheMicStageUnchanged)
{
    MicMixer mics;
    mics.setDepth (0.0);
    mics.setNearDistance (0.0);
    mics.setFarDistance (0.0);
    mics.prepare (spec());
    auto input = noise (4800);
    auto buffer = input;
    runBlocks (mics, buffer);
    for (int n = 0; n < 4800; ++n)
        ASSERT_EQ (buffer.getSample (1, n), input.getSample (1, n)) << n;
}

TEST (VerodSpeaker, ToneTiltsAroundItsCorner)
{
    VerodSpeaker speaker;
    speaker.prepare (spec());
    struct Case
    {
        float tone;
        double bassDb, trebleDb;
    };
    for (const auto& c : { Case { 0.0f, 0.0, 0.0 }, Case { 100.0f, -12.0, 12.0 } })
    {
        speaker.setTone (c.tone);
        const auto& tone = speaker.getToneFilter();
        auto response = [&tone] (double hz)
        { return magnitudeDb (tone.getHighShelf().getCoefficients(), hz, 48000.0) + magnitudeDb (tone.getLowShelf().getCoefficients(), hz, 48000.0); };
        EXPECT_NEAR (response (20.0), c.bassDb, 0.5) << c.tone;
        EXPECT_NEAR (response (20000.0), c.trebleDb, 0.5) << c.tone;
        EXPECT_NEAR (response (635.0), 0.0, 0.5) << c.tone;
        EXPECT_EQ (tone.getHighShelf().getFrequency(), 635.0);
    }
}

TEST (VerodSpeaker, AgeMapsToMixCrackleDropoutsAndBand)
{
    struct Case
    {
        int mode;
        float age;
        double mix, crackle, dropout, lowPass, highPass;
    };
    const Case cases[] {
        { 0, 0.0f, 0.0, 1.0 + 0.6 * (1.0 - std::pow (10.0, -0.5)) / 0.4, -0.6 * std::pow (10.0, -4.4) / 0.4, 20000.0, 20.0 },
        { 1, 100.0f, 89.85, 0.829, 9.95e-6, 8100.0, 216.0 },
        { 0, 100.0f, 100.0, std::pow (10.0, -0.5), std::pow (10.0, -4.4), 3000.0, 300.0 },
    };
    for (const auto& c : cases)
    {
        VerodSpeaker speaker;
        speaker.setMode (c.mode);
        speaker.setAge (c.age);
        auto& age = speaker.getAgeFilter();
        EXPECT_NEAR (age.getMix(), c.mix, 0.01) << c.mode << " / " << c.age;
        EXPECT_NEAR (age.getCrackleThreshold(), c.crackle, 1e-3) << c.mode << " / " << c.age;
        EXPECT_NEAR (age.getDropoutProbability(), c.dropout, 1e-7) << c.mode << " / " << c.age;
        EXPECT_NEAR (age.getLowPassFrequency(), c.lowPass, 0.01) << c.mode << " / " << c.age;
        EXPECT_NEAR (age.getHighPassFrequency(), c.highPass, 0.01) << c.mode << " / " << c.age;
    }
}

TEST (VerodSpeaker, DefaultChainSettingsStayFinite)
{
    VerodSpeaker speaker;
    speaker.prepare (spec());
    speaker.setInputGain (0.0f);
    speaker.setOutputGain (6.0f);
    speaker.setMode (0);
    speaker.setSize (18.7f);
    speaker.setMicDepth (15.8f);
    speaker.setAge (0.0f);
    speaker.setTone (11.7f);
    auto buffer = noise (48000);
    runBlocks (speaker, buffer);
    EXPECT_TRUE (allFinite (buffer));
}
