/*
 * Checks how an effect's base class blends wet and dry sound, glides between settings, and skips,
 * resets or bypasses the wet path. Several tests drive a probe whose wet path writes a constant,
 * so the samples that come out are the gains themselves, while its counters tell whether the wet
 * path ran. The usual order is prepare, change a setting, run enough samples to outlast the glide,
 * then measure. Settings made before prepare are tested apart, since they hold from the first
 * sample. The last test prepares real effects while memory is refused.
 */
#include "Core/Error.h"
#include "DSP/Base/VerodDspBase.h"
#include "DSP/BitCrusher/VerodBitCrusher.h"
#include "DSP/Delay/VerodDelay.h"
#include "DSP/Doubler/VerodDoubler.h"
#include "DSP/EffectTestSupport.h"
#include "DSP/Modulation/VerodModulation.h"
#include "DSP/Reverb/VerodReverb.h"
#include "DSP/Saturation/VerodSaturation.h"
#include "Support/AudioThreadGuard.h"
#include "Support/RefusedAllocations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>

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
    // Overwrites the input, so what remains of it in the output came by the dry path: output = dry
    // gain * input + wet gain * wetValue.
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
    // Written on each call, as the caller may have left another wet value. A call also moves the
    // effect on by this many samples, so tests use it just to let a glide finish.
    effect.wetValue = 1.0f;
    runBlocks (effect, buffer);
    return { buffer.getReadPointer (0), buffer.getReadPointer (0) + samples };
}
} // namespace

// The mix law is linear: 50 gives 0.5 on each path, not the 0.707 of an equal-power law. Two runs
// are needed, since one pair of input and wet value shows only one of the gains.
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
    // 25 is reached once from 50 and once from 80, so a gain kept from the level before it would
    // show.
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
    // The rate is given because the sample counts below depend on it: 1680 samples at 48 kHz are
    // 35 ms.
    effect.prepare (spec (48000.0));
    effect.setIsPowered (false);

    const auto gains = wetGains (effect, 2048);
    // Linear in dB over 1680 samples: strictly falling, and exactly 0 on the last step.
    for (size_t n = 1; n < 1679; ++n)
        ASSERT_LT (gains[n], gains[n - 1]) << n;
    // Index 1678 is the last step but one. A straight line in dB only comes near zero gain, so the
    // final step has to land on 0 itself for the wet path to be dropped without a residue.
    EXPECT_GT (gains[1678], 0.0f);
    EXPECT_EQ (gains[1679], 0.0f);

    // The glide is over by now, so a further call would mean that the wet path still runs while it
    // is inaudible.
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
    // No mix or power is set, so this also relies on an effect being switched on and fully wet by
    // default. The expected value is the same float product, which leaves no room for rounding in
    // the blend.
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
    // Switching on arms one reset, and switching off again disarms it. In the first case 4096
    // samples outlast the switch-off glide, and the later fade to mix 0 brings the single reset.
    // In the second, 512 samples end before that glide does, so the effect returns to wet without
    // having been fully dry.
    const std::vector<Case> cases {
        { "switched on, then mix 0", [] (ProbeEffect& e) { e.setIsPowered (false); wetGains (e, 4096); e.setIsPowered (true); e.setMix (0.0); wetGains (e, 8192); }, 1 },
        { "off and on again without a dry block", [] (ProbeEffect& e) { e.setIsPowered (false); wetGains (e, 512); e.setIsPowered (true); wetGains (e, 4096); }, 0 },
        { "powered since construction, then mix 0", [] (ProbeEffect& e) { e.setMix (0.0); wetGains (e, 8192); }, 0 },
        { "switched off after being switched on", [] (ProbeEffect& e) { e.setIsPowered (false); e.setIsPowered (true); e.setIsPowered (false); wetGains (e, 8192); }, 0 },
    };
    for (const auto& c : cases)
    {
        ProbeEffect effect;
        // The probe counts from its construction, so the expected zeros also show that prepare
        // itself calls no reset.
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

    // The 4096 samples above outlast the glide, so calls counted from here on are made at zero wet
    // gain. The output must still equal the input, although the probe writes 1 into the wet path.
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
    // A glide starting from fully wet would call the wet path at least once; zero calls show that
    // the first block is already dry.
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
    // 6 dB is 10^(6/20) = 1.99526, the same on either side of the effect. Very low gains come out
    // as silence, and so does a gain that is not a number, which would otherwise turn every sample
    // into NaN.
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

// Each allocation of an effect's preparation refused in turn: the preparation throws nothing;
// the effect, bypassed, passes its input through to the bit; and a preparation with memory at
// the size it had before (whose buffers a failed one must not have left claiming storage they
// lost) plays again. The speaker is not here: the FFT library it plans with ends the process
// when an allocation fails.
TEST (MixableEffectBase, EveryAllocationOfAPreparationRefusedInTurnLeavesItBypassedThenPlaying)
{
    using Verod::Testing::RefusedAllocations;
    if (! Verod::Testing::AudioThreadGuard::isAvailable())
        GTEST_SKIP() << Verod::Testing::AudioThreadGuard::unavailableReason();
    // Makers rather than finished effects: each one is built within its own round, and its name
    // serves both the trace and prepareOrBypass.
    const std::pair<const char*, std::function<std::unique_ptr<VerodDspBase>()>> makers[] = {
        { "delay", [] { return std::make_unique<VerodDelay>(); } },
        { "reverb", [] { return std::make_unique<VerodReverb>(); } },
        { "modulation", [] { return std::make_unique<VerodModulation>(); } },
        { "saturation", [] { return std::make_unique<VerodSaturation>(); } },
        { "bit crusher", [] { return std::make_unique<VerodBitCrusher>(); } },
        { "doubler", [] { return std::make_unique<VerodDoubler>(); } },
    };
    // Hundreds of failures, each said once: not onto the test's output.
    std::ostream discarded (nullptr);
    Verod::Core::Error::s_output = &discarded;
    // The refused preparation asks for a higher rate and a longer block than the one before, so
    // buffers sized by either have to grow.
    const juce::dsp::ProcessSpec before { 44100.0, 256, 2 }, refused { 48000.0, 512, 2 };
    juce::AudioBuffer<float> sine (2, 256);
    for (int i = 0; i < 256; ++i)
        for (int channel = 0; channel < 2; ++channel)
            sine.setSample (channel, i, 0.5f * std::sin (0.05f * static_cast<float> (i + channel)));
    for (const auto& [name, make] : makers)
    {
        SCOPED_TRACE (name);
        auto effect = make();
        // Ends at the first index past the last allocation. If a preparation makes three, indices
        // 0, 1 and 2 are refused in turn, and index 3 refuses nothing and leaves the loop.
        std::size_t index = 0;
        for (;; ++index)
        {
            // Puts the effect back at the smaller size, so each round refuses an allocation of the
            // same change of size.
            effect->prepare (before);
            std::size_t refusals = 0;
            {
                // Lives only in this block, so that the checks and buffers below get their memory;
                // the count is read before it goes.
                const RefusedAllocations only (RefusedAllocations::OnlyIndex { index });
                effect->prepareOrBypass (refused, name, "");
                refusals = only.count();
            }
            if (refusals == 0)
            {
                EXPECT_FALSE (effect->isBypassedForFailedPrepare());
                break;
            }
            ASSERT_TRUE (effect->isBypassedForFailedPrepare()) << "allocation " << index;
            juce::AudioBuffer<float> through (sine);
            effect->process (through.getArrayOfWritePointers(), 2, 256);
            // Compares bits, where == would take 0 and -0 as equal.
            for (int channel = 0; channel < 2; ++channel)
                ASSERT_EQ (std::memcmp (through.getReadPointer (channel), sine.getReadPointer (channel), sizeof (float) * 256), 0)
                    << "allocation " << index;

            // The size is the one held before the failure, so a buffer that still claimed it
            // without storage would skip its allocation and fail in process. Success also has to
            // lift the bypass.
            effect->prepare (before);
            ASSERT_FALSE (effect->isBypassedForFailedPrepare());
            juce::AudioBuffer<float> played (sine);
            effect->process (played.getArrayOfWritePointers(), 2, 256);
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < 256; ++i)
                    ASSERT_TRUE (std::isfinite (played.getSample (channel, i))) << "allocation " << index;
        }
        // Without this, a preparation that allocates nothing would pass with no refusal tried.
        EXPECT_GT (index, 0u) << "the preparation allocates";
    }
    Verod::Core::Error::s_output = &std::cerr;
}
