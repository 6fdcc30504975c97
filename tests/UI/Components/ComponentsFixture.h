#pragma once

#include "Plugin/PluginProcessor.h"
#include "Support/FixtureBank.h"
#include "Support/SettledKeys.h"
#include "UI/WidgetHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace Verod::Tests
{
// One processor per test process, on a generated 42-sample bank in "Content/Kits" under the
// test's own HOME: three groups of fourteen 2-second mono samples at 48 kHz, each silent but for
// a decaying burst at 0.5 s and 1.25 s, so the waveform editor has onsets to snap to.
class ComponentsFixture
{
public:
    static constexpr double k_rate = 48000.0;
    static constexpr int k_block = 480;
    static constexpr int k_sampleFrames = 96000;

    static Verod::Plugin::PluginAudioProcessor& processor()
    {
        auto& instance = holder();
        if (instance == nullptr)
        {
            writeBank();
            instance = std::make_unique<Verod::Plugin::PluginAudioProcessor>();
            instance->prepareToPlay(k_rate, k_block);
            EXPECT_TRUE(waitForBoundKeys(*instance));
        }
        return *instance;
    }

    // Called by the test main before JUCE shuts down.
    static void release() { holder().reset(); }

    static float burstValue(int frame)
    {
        for (const int onset : { 24000, 60000 })
            if (frame >= onset && frame < onset + 4000)
            {
                const int t = frame - onset;
                return 0.8f * std::exp(-static_cast<float>(t) / 600.0f) * std::sin(0.37f * static_cast<float>(t) * (1.0f + 0.001f * t));
            }
        return 0.0f;
    }

private:
    static std::unique_ptr<Verod::Plugin::PluginAudioProcessor>& holder()
    {
        static std::unique_ptr<Verod::Plugin::PluginAudioProcessor> instance;
        return instance;
    }

    static void writeBank()
    {
        auto spec = Verod::Test::makeBankDescription(42);
        Verod::Test::WavDescription wav;
        wav.NumChannels = 1;
        wav.NumFrames = k_sampleFrames;
        wav.SampleRate = k_rate;
        wav.Value = [](int, int frame) { return burstValue(frame); };
        const auto folder = Verod::Plugin::PluginAudioProcessor::getDataDirectory().getChildFile("Content").getChildFile("Kits");
        folder.createDirectory();
        Verod::Test::FixtureBank::fromDescription(spec, wav).writeTo(folder.getChildFile("Fixture.sbe"));
    }

    static bool waitForBoundKeys(Verod::Plugin::PluginAudioProcessor& instrument)
    {
        for (const double deadline = juce::Time::getMillisecondCounterHiRes() + Verod::Test::k_prepareTimeoutMs;
             juce::Time::getMillisecondCounterHiRes() < deadline;)
        {
            pumpMessages(5);
            if (Verod::Test::keysSettled(instrument))
            {
                pumpMessages(50);
                return true;
            }
        }
        return false;
    }
};
} // namespace Verod::Tests
