// Every effect, in every mode the instrument uses, renders a fixed signal to exactly the samples
// it rendered when these fingerprints were taken. Any change of a single output bit fails, so a
// faster path has to be byte-identical or come with its own tolerance test and new fingerprints.

#include "DSP/BitCrusher/VerodBitCrusher.h"
#include "DSP/Delay/VerodDelay.h"
#include "DSP/Doubler/VerodDoubler.h"
#include "DSP/EffectTestSupport.h"
#include "DSP/Modulation/VerodModulation.h"
#include "DSP/Reverb/HallVerb.h"
#include "DSP/Reverb/VerodReverb.h"
#include "DSP/Saturation/VerodSaturation.h"
#include "DSP/Speaker/VerodSpeaker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using namespace EffectTestSupport;

namespace
{
constexpr double k_rate = 48000.0;

// Silence into a fresh effect, a noisy chord, silence long enough for short tails to die, a
// second burst into whatever tail is left, then silence again: sound arriving on untouched state,
// tails, and sound arriving on a tail.
juce::AudioBuffer<float> testSignal()
{
    const int length = 48000;
    auto signal = noise (length, 2, 0.3f, 11);
    for (int c = 0; c < 2; ++c)
        for (int n = 0; n < length; ++n)
        {
            const bool sounding = (n >= 6000 && n < 18000) || (n >= 30000 && n < 33000);
            const double t = n / k_rate;
            const double tone = 0.3 * std::sin (juce::MathConstants<double>::twoPi * 220.0 * (1.0 + 0.01 * c) * t)
                                + 0.2 * std::sin (juce::MathConstants<double>::twoPi * 1375.0 * t);
            signal.setSample (c, n, sounding ? static_cast<float> (static_cast<double> (signal.getSample (c, n)) + tone) : 0.0f);
        }
    return signal;
}

// Blocks of uneven sizes, so a path that works in chunks meets every alignment.
void render (MixableEffectBase& effect, juce::AudioBuffer<float>& buffer)
{
    static constexpr int sizes[] { 512, 1, 129, 480, 64, 7, 300 };
    int start = 0;
    for (size_t i = 0; start < buffer.getNumSamples(); ++i)
    {
        const int count = std::min (sizes[i % std::size (sizes)], buffer.getNumSamples() - start);
        float* channels[2] { buffer.getWritePointer (0, start), buffer.getWritePointer (1, start) };
        effect.process (channels, 2, count);
        start += count;
    }
}

std::uint64_t fingerprint (const juce::AudioBuffer<float>& buffer)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int n = 0; n < buffer.getNumSamples(); ++n)
        {
            std::uint32_t bits = 0;
            const float value = buffer.getSample (c, n);
            std::memcpy (&bits, &value, sizeof bits);
            for (int b = 0; b < 4; ++b)
            {
                hash ^= (bits >> (8 * b)) & 0xffu;
                hash *= 1099511628211ull;
            }
        }
    return hash;
}

// Waits until the loader threads have built both responses (a convolution passes its input
// unchanged until one is in use), then runs the same number of blocks of silence every time:
// the first takes the responses, the switch to them fades out on silence, and the halls' LFOs
// and every glide are then where they always are.
void settleSpeaker (VerodSpeaker& speaker)
{
    for (const bool first : { true, false })
    {
        auto& convolution = speaker.getIRMixer().getConvolution (first);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes (1);
        while (convolution.isLoadWaiting() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    juce::AudioBuffer<float> silence (2, 512);
    for (int block = 0; block < 400; ++block)
    {
        silence.clear();
        speaker.process (silence.getArrayOfWritePointers(), 2, 512);
    }
    ASSERT_GT (speaker.getIRMixer().getConvolution (true).getCurrentResponseLength(), 1);
    ASSERT_GT (speaker.getIRMixer().getConvolution (false).getCurrentResponseLength(), 1);
}

struct Case
{
    const char* name;
    std::function<std::unique_ptr<VerodDspBase>()> make;
    std::uint64_t expected;
};

template <typename Effect, typename Configure>
std::function<std::unique_ptr<VerodDspBase>()> effect (Configure configure)
{
    return [configure]
    {
        auto e = std::make_unique<Effect>();
        e->prepare (spec (k_rate, 2, 512));
        configure (*e);
        return std::unique_ptr<VerodDspBase> (std::move (e));
    };
}

// The macro chain's settings (saturation to reverb) and the effect slots' other modes.
const Case k_cases[] {
    { "saturation warm", effect<VerodSaturation> ([] (VerodSaturation& s) { s.setMode (1); s.setInputGain (3.6f); s.setOutputGain (2.2f); s.setDrive (43.4f); s.setFeedback (0.0f); s.setFrequency (20.0f); s.setDynamics (0.0f); s.setTone (66.2f); }), 0x9ebc12a30ce48c0full },
    { "saturation mode 0", effect<VerodSaturation> ([] (VerodSaturation& s) { s.setMode (0); s.setDrive (70.0f); s.setFeedback (30.0f); s.setFrequency (400.0f); s.setDynamics (50.0f); s.setTone (30.0f); }), 0x10aecc227cee0bf5ull },
    { "saturation mode 2", effect<VerodSaturation> ([] (VerodSaturation& s) { s.setMode (2); s.setDrive (55.0f); s.setFrequency (120.0f); s.setTone (80.0f); s.setMix (60.0); }), 0x5e19f1eb6f136da7ull },
    { "saturation mode 3", effect<VerodSaturation> ([] (VerodSaturation& s) { s.setMode (3); s.setDrive (90.0f); s.setFeedback (10.0f); s.setTone (50.0f); }), 0x15816555e1f912d2ull },
    { "bit crusher", effect<VerodBitCrusher> ([] (VerodBitCrusher& b) { b.setSampleRate (23500.0f); b.setBits (70.0f); b.setWash (0.0f); b.setDynamics (0.0f); b.setTone (50.0f); }), 0x789dc6040d64145full },
    { "bit crusher washed", effect<VerodBitCrusher> ([] (VerodBitCrusher& b) { b.setSampleRate (9000.0f); b.setBits (35.0f); b.setWash (60.0f); b.setDynamics (40.0f); b.setTone (20.0f); b.setMix (75.0); }), 0x3d89062a0de1f9dcull },
    { "speaker", effect<VerodSpeaker> ([] (VerodSpeaker& s) { s.setOutputGain (6.0f); s.setMode (0); s.setSize (18.7f); s.setMicDepth (15.8f); s.setAge (0.0f); s.setTone (11.7f); settleSpeaker (s); }), 0x64542253d6aa4efaull },
    { "speaker mode 2", effect<VerodSpeaker> ([] (VerodSpeaker& s) { s.setMode (2); s.setSize (70.0f); s.setMicDepth (60.0f); s.setAge (0.0f); s.setTone (40.0f); s.setMix (80.0); settleSpeaker (s); }), 0x2b34194c182a5bd5ull },
    { "doubler", effect<VerodDoubler> ([] (VerodDoubler& d) { d.setWidth (100.0f); d.setDelay (18.7f); d.setDetune (40.2f); d.setPan (0.0f); d.setHpFreq (20.0f); }), 0xc4d1ad875a20663dull },
    { "delay", effect<VerodDelay> ([] (VerodDelay& d) { d.setOutputGain (2.8f); d.setMode (0); d.setLTime (53.4f); d.setRTime (100.0f); d.setFeedback (66.1f); d.setLoCut (20.0f); d.setHiCut (8900.0f); d.setDuckPct (0.0f); d.setIsSynced (false); }), 0x15c3ba134e1eb4b8ull },
    { "delay mode 1 ducked", effect<VerodDelay> ([] (VerodDelay& d) { d.setMode (1); d.setLTime (250.0f); d.setRTime (375.0f); d.setFeedback (50.0f); d.setLoCut (200.0f); d.setHiCut (5000.0f); d.setDuckPct (30.0f); d.setIsSynced (false); }), 0xdae0d9bac9f73408ull },
    { "reverb hall", effect<VerodReverb> ([] (VerodReverb& r) { r.setInputGain (-1.1f); r.setMode (0); r.setLength (100.0f); r.setSize (100.0f); r.setLoFreq (31.0f); r.setHiFreq (4500.0f); r.setPreDelay (0.0f); r.setDuck (0.0f); }), 0x61248f7272338c5aull },
    { "reverb hall small", effect<VerodReverb> ([] (VerodReverb& r) { r.setMode (0); r.setLength (30.0f); r.setSize (20.0f); r.setPreDelay (12.5f); r.setDuck (40.0f); r.setMix (50.0); }), 0xecbd4abe5a5260ecull },
    { "reverb plate", effect<VerodReverb> ([] (VerodReverb& r) { r.setMode (1); r.setLength (60.0f); r.setSize (50.0f); r.setPreDelay (20.0f); }), 0x574f4363e3603667ull },
    { "reverb spring", effect<VerodReverb> ([] (VerodReverb& r) { r.setMode (2); r.setLength (60.0f); r.setSize (50.0f); r.setPreDelay (20.0f); }), 0xb86870077de236e2ull },
    { "modulation mode 0", effect<VerodModulation> ([] (VerodModulation& m) { m.setMode (0); m.setDepthPct (60.0f); m.setRatePct (30.0f); m.setFeedbackPct (40.0f); }), 0xa412bc03b05a791bull },
    { "modulation mode 1", effect<VerodModulation> ([] (VerodModulation& m) { m.setMode (1); m.setDepthPct (60.0f); m.setRatePct (30.0f); m.setShape (1); }), 0x2ce8a93bebfe88deull },
    { "modulation mode 2", effect<VerodModulation> ([] (VerodModulation& m) { m.setMode (2); m.setDepthPct (80.0f); m.setRatePct (50.0f); m.setMix (70.0); }), 0xc8bd6b38f35b438cull },
    { "modulation chorus random", effect<VerodModulation> ([] (VerodModulation& m) { m.setMode (0); m.setShape (3); m.setDepthPct (90.0f); m.setRatePct (70.0f); m.setFeedbackPct (50.0f); }), 0x81719b068c731ddfull },
    { "modulation flanger falling", effect<VerodModulation> ([] (VerodModulation& m) { m.setMode (2); m.setShape (2); m.setDepthPct (100.0f); m.setRatePct (100.0f); m.setFeedbackPct (90.0f); }), 0x7c8c396995c3d3f3ull },
};
} // namespace

TEST (EffectOutput, EveryEffectRendersTheSamplesItRenderedBefore)
{
    const auto source = testSignal();
    for (const auto& c : k_cases)
    {
        SCOPED_TRACE (c.name);
        auto e = c.make();
        auto buffer = source;
        render (*e, buffer);
        ASSERT_TRUE (allFinite (buffer));
        EXPECT_EQ (fingerprint (buffer), c.expected) << std::hex << "0x" << fingerprint (buffer) << "ull";
    }
}

// A short hall's tail decays to exact zeros (denormals flushed, as in the effects) within a few
// seconds; sound then arrives on that silent state, and again on a tail cut by a reset.
TEST (EffectOutput, HallWhoseTailDiedOutRendersTheSamplesItRenderedBefore)
{
    const juce::ScopedNoDenormals noDenormals;
    Rorav::HallVerb<2, 4, 2> hall;
    hall.setSize (20.0);
    hall.setLength (2.0);
    hall.setDampHi (6000.0);
    hall.prepare (spec (k_rate, 2, 512));

    const int second = static_cast<int> (k_rate);
    auto signal = noise (10 * second, 2, 0.5f, 3);
    for (int c = 0; c < 2; ++c)
        for (int n = 0; n < signal.getNumSamples(); ++n)
        {
            const bool sounding = n < second / 10 || (n >= 8 * second && n < 8 * second + second / 10) || n >= 9 * second + 11 * second / 20;
            if (! sounding)
                signal.setSample (c, n, 0.0f);
        }

    auto first = juce::AudioBuffer<float> (signal.getArrayOfWritePointers(), 2, 0, 8 * second + second / 5);
    render (hall, first);
    ASSERT_EQ (first.getMagnitude (7 * second, second), 0.0f) << "the tail never died out";
    hall.reset();
    auto rest = juce::AudioBuffer<float> (signal.getArrayOfWritePointers(), 2, 8 * second + second / 5, 2 * second - second / 5);
    render (hall, rest);

    EXPECT_EQ (fingerprint (signal), 0xb8f103ebdc626bbaull) << std::hex << "0x" << fingerprint (signal) << "ull";
}

// Detune deeper than the shortest all-pass delay sweeps taps under one sample, where a line blends
// in what goes into it now, while the size glides.
TEST (EffectOutput, HallWithTapsSweptUnderOneSampleRendersTheSamplesItRenderedBefore)
{
    Rorav::HallVerb<2, 4, 2> hall;
    hall.setSize (0.0);
    hall.setLength (60.0);
    hall.setDetuneDepth (4.0);
    hall.setDetuneSpeed (3.0);
    hall.prepare (spec (k_rate, 2, 512));
    hall.setSize (10.0);

    auto buffer = testSignal();
    render (hall, buffer);
    ASSERT_TRUE (allFinite (buffer));
    EXPECT_EQ (fingerprint (buffer), 0x59644ac5a7c30e2dull) << std::hex << "0x" << fingerprint (buffer) << "ull";
}

// Switching modes while sound plays: the models or voices switched off glide out over their mix
// ramps while the new ones glide in, and a voice switched on again starts from a reset.
TEST (EffectOutput, EffectsSwitchingModesWhileSoundingRenderTheSamplesTheyRenderedBefore)
{
    struct SwitchCase
    {
        const char* name;
        std::function<std::unique_ptr<VerodDspBase>()> make;
        std::vector<int> modes;
        std::uint64_t expected;
    };
    const SwitchCase cases[] {
        { "saturation", effect<VerodSaturation> ([] (VerodSaturation& s) { s.setMode (1); s.setDrive (80.0f); s.setFeedback (20.0f); s.setDynamics (30.0f); s.setMix (90.0); }), { 3, 0, 2, 1, 3 }, 0xffd790a512e8a572ull },
        { "modulation", effect<VerodModulation> ([] (VerodModulation& m) { m.setMode (0); m.setDepthPct (70.0f); m.setRatePct (40.0f); m.setFeedbackPct (30.0f); }), { 2, 1, 0, 2 }, 0xb808d0ec611e939full },
    };
    const auto source = testSignal();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto e = c.make();
        auto buffer = source;
        // A new mode every 37 blocks of 96 frames (74 ms), from the first chord on.
        constexpr int blockSize = 96;
        size_t next = 0;
        for (int start = 0, block = 0; start < buffer.getNumSamples(); start += blockSize, ++block)
        {
            if (start >= 6000 && block % 37 == 0 && next < c.modes.size())
                e->setMode (c.modes[next++]);
            const int count = std::min (blockSize, buffer.getNumSamples() - start);
            float* channels[2] { buffer.getWritePointer (0, start), buffer.getWritePointer (1, start) };
            e->process (channels, 2, count);
        }
        ASSERT_EQ (next, c.modes.size());
        ASSERT_TRUE (allFinite (buffer));
        EXPECT_EQ (fingerprint (buffer), c.expected) << std::hex << "0x" << fingerprint (buffer) << "ull";
    }
}
