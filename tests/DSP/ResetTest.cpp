#include "DSP/EffectTestSupport.h"
#include "DSP/Modulation/VerodModulation.h"
#include "DSP/Reverb/BPBReverb.h"
#include "DSP/Reverb/HallVerb.h"
#include "DSP/Reverb/ReverbFDN8.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

using namespace EffectTestSupport;

namespace
{
// An effect made and set up the same way each time, and how to reset it.
struct ResetCase
{
    std::string name;
    std::function<std::unique_ptr<MixableEffectBase>()> make;
    std::function<void (MixableEffectBase&)> reset;
    int tailSamples;
    // The effect's LFOs follow the timeline through a reset, so it is compared with one that
    // played silence for as long and was reset too.
    bool keepsTimeline = false;
};

template <typename Effect, typename Setup>
ResetCase makeCase (std::string name, Setup setup, int tailSamples, bool keepsTimeline = false)
{
    return { std::move (name),
             [setup]
             {
                 auto effect = std::make_unique<Effect>();
                 setup (*effect);
                 effect->prepare (spec (48000.0));
                 return std::unique_ptr<MixableEffectBase> (std::move (effect));
             },
             [] (MixableEffectBase& effect) { static_cast<Effect&> (effect).reset(); },
             tailSamples,
             keepsTimeline };
}
} // namespace

TEST (EffectReset, PlaysLikeAFreshlyPreparedEffect)
{
    // Long tails of noise are still in the lines at the reset; none of it may be heard after,
    // and the effect must carry on exactly as one that was just prepared.
    const ResetCase cases[] {
        makeCase<Rorav::ReverbFDN8> ("plate", [] (auto& p) { p.setLength (100.0); p.setDetuneDepth (5.0); }, 96000),
        makeCase<Rorav::ReverbFDN8> ("plate, short tail", [] (auto& p) { p.setLength (100.0); p.setDetuneDepth (5.0); }, 700),
        makeCase<Rorav::ReverbFDN8> ("plate, no detune", [] (auto& p) { p.setLength (60.0); p.setDetuneDepth (0.0); }, 20000),
        makeCase<Rorav::HallVerb<2, 4, 2>> ("hall", [] (auto& h) { h.setLength (100.0); h.setDetuneDepth (2.5); h.setDetuneSpeed (0.25); }, 96000),
        makeCase<Rorav::HallVerb<2, 4, 2>> ("hall, large, short tail", [] (auto& h) { h.setSize (90.0); h.setLength (80.0); h.setDetuneDepth (2.5); }, 700),
        makeCase<BPBReverb> ("spring", [] (auto& s) { s.setLengthMs (5000.0); }, 96000),
        makeCase<BPBReverb> ("spring, short tail", [] (auto& s) { s.setLengthMs (2000.0); }, 700),
        // The vibrato's onset detector listens to the input, which differs from the silence.
        makeCase<VerodModulation> ("chorus", [] (auto& m) { m.setMode (VerodModulation::chorus); m.setFeedbackPct (80.0f); }, 96000, true),
        makeCase<VerodModulation> ("vibrato", [] (auto& m) { m.setMode (VerodModulation::vibrato); m.setShape (3); m.m_vibrato.setUseDynamics (false); }, 96000, true),
        makeCase<VerodModulation> ("flanger, short tail", [] (auto& m) { m.setMode (VerodModulation::flanger); m.setFeedbackPct (90.0f); }, 700, true),
    };
    for (const auto& c : cases)
    {
        auto used = c.make();
        auto tail = noise (c.tailSamples);
        runBlocks (*used, tail);
        c.reset (*used);
        auto fresh = c.make();
        if (c.keepsTimeline)
        {
            juce::AudioBuffer<float> silence (2, c.tailSamples);
            silence.clear();
            runBlocks (*fresh, silence);
            c.reset (*fresh);
        }

        auto played = impulse (24000);
        played.addFrom (0, 0, noise (24000, 1, 0.1f, 3), 0, 0, 24000);
        auto expected = played;
        runBlocks (*used, played, 300);
        runBlocks (*fresh, expected, 300);
        int firstDifference = -1;
        for (int n = 0; n < 24000 && firstDifference < 0; ++n)
            if (played.getSample (0, n) != expected.getSample (0, n) || played.getSample (1, n) != expected.getSample (1, n))
                firstDifference = n;
        EXPECT_EQ (firstDifference, -1) << c.name;
    }
}

// A device or a host may prepare an effect again at a lower rate than before (192 kHz, then
// 8 kHz): its lines are shorter then, and it must play as one prepared at that rate from the
// start, never reading or writing where the longer lines were.
TEST (EffectReset, APreparationAtALowerRatePlaysLikeAFreshOne)
{
    struct RateCase
    {
        std::string name;
        std::function<std::unique_ptr<MixableEffectBase>()> make;
        std::function<void (MixableEffectBase&)> reset;
    };
    const auto made = [] (auto setup)
    {
        return [setup]
        {
            auto effect = setup();
            return std::unique_ptr<MixableEffectBase> (std::move (effect));
        };
    };
    const RateCase cases[] {
        { "plate", made ([] { auto p = std::make_unique<Rorav::ReverbFDN8>(); p->setLength (100.0); p->setDetuneDepth (0.0); return p; }),
          [] (MixableEffectBase& e) { static_cast<Rorav::ReverbFDN8&> (e).reset(); } },
        { "hall", made ([] { auto h = std::make_unique<Rorav::HallVerb<2, 4, 2>>(); h->setLength (100.0); h->setDetuneDepth (0.0); return h; }),
          [] (MixableEffectBase& e) { static_cast<Rorav::HallVerb<2, 4, 2>&> (e).reset(); } },
        { "spring", made ([] { auto s = std::make_unique<BPBReverb>(); s->setLengthMs (5000.0); return s; }),
          [] (MixableEffectBase& e) { static_cast<BPBReverb&> (e).reset(); } },
    };
    for (const auto& c : cases)
        for (const double lower : { 8000.0, 22050.0, 44100.0 })
        {
            SCOPED_TRACE (c.name + " at " + std::to_string (lower) + " Hz");
            auto reprepared = c.make();
            reprepared->prepare (spec (192000.0));
            // Far enough into the longest lines at the higher rate that their places lie past
            // the end of the shorter ones.
            auto loud = noise (150000);
            runBlocks (*reprepared, loud);
            reprepared->prepare (spec (lower));
            // What the longer lines held is cleared; the places they were at are not.
            c.reset (*reprepared);

            auto fresh = c.make();
            fresh->prepare (spec (lower));
            auto expected = noise (24000, 2, 0.5f, 11);
            auto played = expected;
            runBlocks (*fresh, expected);
            runBlocks (*reprepared, played);
            int differences = 0;
            for (int channel = 0; channel < 2; ++channel)
                for (int n = 0; n < played.getNumSamples(); ++n)
                    differences += played.getSample (channel, n) != expected.getSample (channel, n) ? 1 : 0;
            EXPECT_EQ (differences, 0);
        }
}
