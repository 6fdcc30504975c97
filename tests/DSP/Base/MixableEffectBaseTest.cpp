#include "DSP/Base/VerodDspBase.h"
#include "DSP/EffectTestSupport.h"

#include <gtest/gtest.h>

using namespace EffectTestSupport;

namespace
{
// Its wet path replaces every sample by a fixed value and counts its calls and resets, so the
// output shows the wet and dry gains directly.
class ProbeEffect : public VerodDspBase
{
public:
    juce::Identifier getType() const override { return "Probe"; }
    void reset() override { ++resets; }

    float wetValue = 1.0f;
    int calls = 0;
    int resets = 0;

protected:
    void doEffect (juce::AudioBuffer<float>& buffer) override
    {
        ++calls;
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), wetValue, buffer.getNumSamples());
    }
};

// Input 0 and wet value 1: the output is the wet gain of every sample.
std::vector<float> wetGains (ProbeEffect& effect, int samples)
{
    juce::AudioBuffer<float> buffer (2, samples);
    buffer.clear();
    effect.wetValue = 1.0f;
    runBlocks (effect, buffer);
    return { buffer.getReadPointer (0), buffer.getReadPointer (0) + samples };
}
} // namespace

TEST (MixableEffectBase, HalfMixGivesEqualWetAndDryGains)
{
    ProbeEffect effect;
    effect.prepare (spec());
    effect.setMix (50.0);
    wetGains (effect, 2048); // let the ramp settle

    for (float gain : wetGains (effect, 512))
        ASSERT_NEAR (gain, 0.5f, 1e-6f);

    // Input 1 and wet 0: the dry gain.
    juce::AudioBuffer<float> buffer (2, 512);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 1.0f, 512);
    effect.wetValue = 0.0f;
    runBlocks (effect, buffer);
    EXPECT_NEAR (buffer.getSample (1, 511), 0.5f, 1e-6f);
}

// Each mix, once its glide has settled, holds its own wet gain: one settled level never stands in
// for the next.
TEST (MixableEffectBase, EachSettledMixHasItsOwnWetGain)
{
    ProbeEffect effect;
    effect.prepare (spec());
    for (const double mix : { 50.0, 25.0, 80.0, 25.0 })
    {
        effect.setMix (mix);
        wetGains (effect, 2048); // let the ramp settle
        for (float gain : wetGains (effect, 512))
            ASSERT_NEAR (gain, mix / 100.0, 1e-6) << mix;
    }
}

TEST (MixableEffectBase, SwitchingOffGlidesToExactSilenceThenStopsProcessing)
{
    ProbeEffect effect;
    effect.prepare (spec (48000.0));
    effect.setIsPowered (false);

    const auto gains = wetGains (effect, 2048);
    // Linear in dB over 1680 samples: strictly falling, and exactly 0 on the last step.
    for (size_t n = 1; n < 1679; ++n)
        ASSERT_LT (gains[n], gains[n - 1]) << n;
    EXPECT_GT (gains[1678], 0.0f);
    EXPECT_EQ (gains[1679], 0.0f);

    const int callsBefore = effect.calls;
    auto input = noise (512);
    auto buffer = input;
    runBlocks (effect, buffer);
    EXPECT_EQ (effect.calls, callsBefore);
    for (int n = 0; n < 512; ++n)
        ASSERT_EQ (buffer.getSample (0, n), input.getSample (0, n));
}

TEST (MixableEffectBase, FullyWetBlockIsTheProcessedBlockBitForBit)
{
    class Scaler : public MixableEffectBase
    {
    protected:
        void initialize (const juce::dsp::ProcessSpec&) override {}
        void processBuffer (juce::AudioBuffer<float>& buffer) override { buffer.applyGain (0.37f); }
    } effect;
    effect.prepare (spec());

    auto input = noise (1024);
    auto buffer = input;
    runBlocks (effect, buffer);
    for (int c = 0; c < 2; ++c)
        for (int n = 0; n < 1024; ++n)
            ASSERT_EQ (buffer.getSample (c, n), input.getSample (c, n) * 0.37f);
}

TEST (MixableEffectBase, ResetRunsOnceWhenASwitchedOnEffectFirstGoesFullyDry)
{
    struct Case
    {
        const char* label;
        std::function<void (ProbeEffect&)> steps;
        int expectedResets;
    };
    const std::vector<Case> cases {
        { "switched on, then mix 0", [] (ProbeEffect& e) { e.setIsPowered (false); wetGains (e, 4096); e.setIsPowered (true); e.setMix (0.0); wetGains (e, 8192); }, 1 },
        { "off and on again without a dry block", [] (ProbeEffect& e) { e.setIsPowered (false); wetGains (e, 512); e.setIsPowered (true); wetGains (e, 4096); }, 0 },
        { "powered since construction, then mix 0", [] (ProbeEffect& e) { e.setMix (0.0); wetGains (e, 8192); }, 0 },
        { "switched off after being switched on", [] (ProbeEffect& e) { e.setIsPowered (false); e.setIsPowered (true); e.setIsPowered (false); wetGains (e, 8192); }, 0 },
    };
    for (const auto& c : cases)
    {
        ProbeEffect effect;
        effect.prepare (spec());
        c.steps (effect);
        EXPECT_EQ (effect.resets, c.expectedResets) << c.label;
    }
}

TEST (MixableEffectBase, KeepProcessingRunsTheWetPathAtZeroGain)
{
    ProbeEffect effect;
    effect.m_keepProcessing = true;
    effect.prepare (spec());
    effect.setIsPowered (false);
    wetGains (effect, 4096);

    const int callsBefore = effect.calls;
    auto input = noise (512);
    auto buffer = input;
    runBlocks (effect, buffer);
    EXPECT_GT (effect.calls, callsBefore);
    for (int n = 0; n < 512; ++n)
        ASSERT_EQ (buffer.getSample (1, n), input.getSample (1, n));
}

TEST (MixableEffectBase, SettingsMadeBeforePrepareAreHonoured)
{
    struct Case
    {
        const char* label;
        std::function<void (ProbeEffect&)> setting;
    };
    for (const auto& c : std::vector<Case> { { "switched off", [] (ProbeEffect& e) { e.setIsPowered (false); } },
                                             { "mix 0", [] (ProbeEffect& e) { e.setMix (0.0); } } })
    {
        ProbeEffect effect;
        c.setting (effect);
        effect.prepare (spec());
        auto input = noise (512);
        auto buffer = input;
        runBlocks (effect, buffer);
        EXPECT_EQ (effect.calls, 0) << c.label;
        EXPECT_EQ (buffer.getSample (0, 100), input.getSample (0, 100)) << c.label;
    }
}

TEST (VerodDspBase, InputAndOutputGainsInDecibels)
{
    struct Case
    {
        float inputDb, outputDb, expected;
    };
    for (const auto& c : { Case { 6.0f, 0.0f, 1.9952623f }, Case { 0.0f, 6.0f, 1.9952623f }, Case { -100.0f, 0.0f, 0.0f },
                           Case { 0.0f, -120.0f, 0.0f }, Case { std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f } })
    {
        // Set before prepare, the gains jump instead of gliding.
        class PassThrough : public VerodDspBase
        {
        public:
            juce::Identifier getType() const override { return "PassThrough"; }

        protected:
            void doEffect (juce::AudioBuffer<float>&) override {}
        } effect;
        effect.setInputGain (c.inputDb);
        effect.setOutputGain (c.outputDb);
        effect.prepare (spec());
        juce::AudioBuffer<float> buffer (2, 64);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 1.0f, 64);
        runBlocks (effect, buffer);
        EXPECT_NEAR (buffer.getSample (0, 63), c.expected, 1e-5f) << c.inputDb << " / " << c.outputDb;
    }
}
