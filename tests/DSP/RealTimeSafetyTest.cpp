/*
 * Runs a shared table of effect setups through two checks on process(): that it neither allocates
 * nor waits, and that a mono call stays within one channel. Both tests build a new effect for each
 * run, prepare it, then apply its settings, in that order. The first warms the effect up on blocks
 * of mixed sizes and then repeats the same sequence of blocks inside an AudioThreadGuard scope,
 * whose count must stay at zero. The second hands over a pointer array with a single entry and
 * looks at the samples that come back.
 */
#include "DSP/BitCrusher/VerodBitCrusher.h"
#include "DSP/Delay/VerodDelay.h"
#include "DSP/Doubler/VerodDoubler.h"
#include "DSP/EffectTestSupport.h"
#include "DSP/Modulation/VerodModulation.h"
#include "DSP/Reverb/VerodReverb.h"
#include "DSP/Saturation/VerodSaturation.h"
#include "DSP/Speaker/VerodSpeaker.h"
#include "Support/AudioThreadGuard.h"

#include <gtest/gtest.h>

#include <thread>

using namespace EffectTestSupport;

namespace
{
// The two functions of a case must agree on the concrete type: configure casts the base reference
// with static_cast, which checks nothing at run time, so a mismatch with what make built is
// undefined behaviour.
struct EffectCase
{
    const char* label;
    // Returns a new instance on each call, so the stereo run leaves no state behind for the mono
    // run.
    std::function<std::unique_ptr<VerodDspBase>()> make;
    // Settings applied after prepare, as the parameter callbacks and the macro chain do.
    std::function<void (VerodDspBase&)> configure;
};

// Modes of one effect are separate entries because each mode is to be exercised by itself. An
// entry added here is picked up by both tests.
std::vector<EffectCase> effectCases()
{
    return {
        { "delay, ping-pong", [] { return std::make_unique<VerodDelay>(); },
          [] (VerodDspBase& e) { auto& d = static_cast<VerodDelay&> (e); d.setMode (1); d.setLTime (120.0f); d.setRTime (250.0f); d.setFeedback (60.0f); d.setDuckPct (40.0f); } },
        { "modulation, chorus", [] { return std::make_unique<VerodModulation>(); },
          [] (VerodDspBase& e) { auto& m = static_cast<VerodModulation&> (e); m.setMode (0); m.setDepthPct (80.0f); m.setRatePct (30.0f); m.setFeedbackPct (40.0f); } },
        { "modulation, random vibrato", [] { return std::make_unique<VerodModulation>(); },
          [] (VerodDspBase& e) { auto& m = static_cast<VerodModulation&> (e); m.setMode (1); m.setShape (3); m.setDepthPct (80.0f); } },
        { "modulation, flanger", [] { return std::make_unique<VerodModulation>(); },
          [] (VerodDspBase& e) { auto& m = static_cast<VerodModulation&> (e); m.setMode (2); m.setFeedbackPct (70.0f); } },
        { "doubler", [] { return std::make_unique<VerodDoubler>(); },
          [] (VerodDspBase& e) { auto& d = static_cast<VerodDoubler&> (e); d.setDelay (12.0f); d.setDetune (50.0f); d.setPan (30.0f); d.setHpFreq (150.0f); } },
        { "bit-crusher", [] { return std::make_unique<VerodBitCrusher>(); },
          [] (VerodDspBase& e) { auto& b = static_cast<VerodBitCrusher&> (e); b.setBits (70.0f); b.setSampleRate (11025.0f); b.setWash (60.0f); b.setDynamics (50.0f); b.setTone (70.0f); } },
        { "reverb, hall", [] { return std::make_unique<VerodReverb>(); },
          [] (VerodDspBase& e) { auto& r = static_cast<VerodReverb&> (e); r.setMode (0); r.setLength (70.0f); r.setSize (80.0f); r.setPreDelay (30.0f); r.setDuck (30.0f); } },
        { "reverb, plate", [] { return std::make_unique<VerodReverb>(); },
          [] (VerodDspBase& e) { auto& r = static_cast<VerodReverb&> (e); r.setMode (1); r.setLength (70.0f); r.setSize (60.0f); } },
        { "reverb, spring", [] { return std::make_unique<VerodReverb>(); },
          [] (VerodDspBase& e) { auto& r = static_cast<VerodReverb&> (e); r.setMode (2); r.setLength (70.0f); r.setSize (60.0f); } },
        { "saturation, tube", [] { return std::make_unique<VerodSaturation>(); },
          [] (VerodDspBase& e) { auto& s = static_cast<VerodSaturation&> (e); s.setMode (1); s.setDrive (43.4f); s.setFeedback (20.0f); s.setFrequency (200.0f); s.setDynamics (50.0f); s.setTone (66.2f); } },
        { "saturation, rectify", [] { return std::make_unique<VerodSaturation>(); },
          [] (VerodDspBase& e) { auto& s = static_cast<VerodSaturation&> (e); s.setMode (3); s.setDrive (80.0f); } },
        { "speaker", [] { return std::make_unique<VerodSpeaker>(); },
          [] (VerodDspBase& e) { auto& s = static_cast<VerodSpeaker&> (e); s.setMode (0); s.setSize (18.7f); s.setMicDepth (15.8f); s.setAge (80.0f); s.setTone (11.7f); } },
    };
}

// Runs blocks of a few sizes (the processor's 15 ms sub-blocks among them) through the effect.
void runMixedBlocks (VerodDspBase& effect, juce::AudioBuffer<float>& signal, int channels)
{
    int position = 0;
    // The sizes add up to 2528 samples, so the signal must hold at least that many; the callers
    // pass 3000. The largest, 720, equals the block size given to prepare and must not exceed it.
    // The block of one sample and the odd 511 reach the remainders of loops that work on several
    // samples at once.
    for (int size : { 512, 720, 64, 1, 511, 720 })
    {
        // For mono both entries point at channel 0, so the array has two valid pointers whatever
        // the channel count. That would hide a stray use of channel 1, which is why the mono test
        // below builds its own array.
        float* pointers[2] = { signal.getWritePointer (0, position), signal.getWritePointer (channels > 1 ? 1 : 0, position) };
        effect.process (pointers, channels, size);
        position += size;
    }
}
} // namespace

TEST (RealTimeSafety, NoEffectAllocatesOrWaitsWhileProcessing)
{
    using Verod::Testing::AudioThreadGuard;
    // Without a working guard the count would prove nothing, so the test is reported as skipped
    // instead of passed.
    if (! AudioThreadGuard::isAvailable())
        GTEST_SKIP() << AudioThreadGuard::unavailableReason();
    for (const auto& c : effectCases())
    {
        for (int channels : { 2, 1 })
        {
            auto effect = c.make();
            effect->prepare (spec (48000.0, channels, 720));
            c.configure (*effect);
            // A mix change and a glide in progress take the mixing path too.
            effect->setMix (70.0);

            // Warm up, and give the speaker's convolution time to load its responses.
            auto warmUp = noise (3000, 2);
            // Twenty rounds play 20 x 2528 = 50560 samples, a little over a second at 48 kHz, and
            // the sleeps add at least 40 ms of real time for work done on other threads. Work done
            // only on first use is thus over before the guarded pass.
            for (int round = 0; round < 20; ++round)
            {
                // The effect writes its output over its input, so each round starts from a fresh
                // copy of the noise.
                auto copy = warmUp;
                runMixedBlocks (*effect, copy, channels);
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }

            // Made before the guarded scope, since building the buffer allocates memory itself.
            auto signal = noise (3000, 2, 0.8f, 99);
            AudioThreadGuard::clear();
            {
                // The scope covers the processing alone. It closes before the expectation, whose
                // message builds strings and may allocate.
                AudioThreadGuard::Scope audioThread;
                runMixedBlocks (*effect, signal, channels);
            }
            EXPECT_EQ (AudioThreadGuard::count(), 0u) << c.label << ", " << channels << " channel(s): " << AudioThreadGuard::describeAll();
        }
    }
}

TEST (RealTimeSafety, MonoBlocksNeverTouchASecondChannel)
{
    // Under AddressSanitizer a read of a second channel would fault: the pointer array has one entry.
    for (const auto& c : effectCases())
    {
        auto effect = c.make();
        effect->prepare (spec (48000.0, 1, 512));
        c.configure (*effect);
        std::vector<float> samples (512);
        juce::Random random (3);
        for (auto& s : samples)
            s = random.nextFloat() - 0.5f;
        // A heap array of exactly one pointer puts entry 1 outside the allocation, where the
        // sanitizer can notice a read. A two-entry array or a larger stack array would let it
        // pass.
        auto owned = std::make_unique<float*[]> (1);
        owned[0] = samples.data();
        // The blocks run in place on the same samples, so each output is the next input. A value
        // that turns infinite or NaN is likely to persist to the check after the last block.
        for (int block = 0; block < 20; ++block)
            effect->process (owned.get(), 1, 512);
        EXPECT_TRUE (std::all_of (samples.begin(), samples.end(), [] (float s) { return std::isfinite (s); })) << c.label;
    }
}
