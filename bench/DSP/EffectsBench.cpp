// Cost of each effect per 512-sample stereo block at 48 kHz, as a multiple of real time, beside
// JUCE's own reverb, chorus and convolution as a baseline.

#include "DSP/BitCrusher/VerodBitCrusher.h"
#include "DSP/Blocks/ResponseConvolution.h"
#include "DSP/Delay/VerodDelay.h"
#include "DSP/Doubler/VerodDoubler.h"
#include "DSP/Modulation/VerodModulation.h"
#include "DSP/Reverb/VerodReverb.h"
#include "DSP/Saturation/VerodSaturation.h"
#include "DSP/Speaker/VerodSpeaker.h"

#include <benchmark/benchmark.h>

#include <thread>

namespace
{
constexpr double k_rate = 48000.0;
constexpr int k_block = 512;

juce::AudioBuffer<float> makeNoise()
{
    // The fixed seed yields the same noise on each call, so the effects and the baselines get
    // identical input. Samples lie from -0.5 up to just under 0.5: a random 0.75 becomes 0.5 *
    // (1.5 - 1) = 0.25.
    juce::AudioBuffer<float> buffer (2, k_block);
    juce::Random random (1);
    for (int c = 0; c < 2; ++c)
        for (int n = 0; n < k_block; ++n)
            buffer.setSample (c, n, 0.5f * (random.nextFloat() * 2.0f - 1.0f));
    return buffer;
}

// Call this after the timing loop, when the iteration count is final. Each iteration stands for
// 512 / 48000 s, about 10.67 ms of audio, and kIsRate divides the sum by the elapsed time: 1000
// iterations in 0.1 s give about 107.
void reportRealTime (benchmark::State& state)
{
    // Audio seconds processed per second of wall time.
    state.counters["x_realtime"] = benchmark::Counter (static_cast<double> (state.iterations()) * k_block / k_rate, benchmark::Counter::kIsRate);
}

// Prepares an effect, applies the settings, lets it settle, then times process() alone with the
// input copy. Effect must be named by the caller, while Configure is deduced from the lambda.
template <typename Effect, typename Configure>
void runEffect (benchmark::State& state, Configure configure)
{
    Effect effect;
    effect.prepare ({ k_rate, static_cast<juce::uint32> (k_block), 2 });
    configure (effect);
    const auto source = makeNoise();
    auto buffer = source;
    // Let mode cross-fades settle (and the speaker's responses load) before timing.
    for (int i = 0; i < 400; ++i)
    {
        // The 400 blocks carry about 4.3 s of audio through the effect. The output is fed back in
        // as input here, which does no harm because the timed loop starts from the source again.
        effect.process (buffer.getArrayOfWritePointers(), 2, k_block);
        // Blocks run far faster than real time, so ten pauses of at least 2 ms, at blocks 0, 40
        // and so on up to 360, give background loading some wall time.
        if (i % 40 == 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    for (auto _ : state)
    {
        // process() works in place, so without this copy each block would be the effect's own
        // previous output and its level could drift. Passing true avoids reallocating the buffer.
        // The copy is part of the measured time.
        buffer.makeCopyOf (source, true);
        effect.process (buffer.getArrayOfWritePointers(), 2, k_block);
        // Makes the result count as used, so the compiler cannot drop the work.
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    reportRealTime (state);
}

void DelayEffect (benchmark::State& state)
{
    runEffect<VerodDelay> (state, [] (VerodDelay& d) { d.setLTime (250.0f); d.setRTime (375.0f); d.setFeedback (50.0f); d.setDuckPct (30.0f); });
}

void Modulation (benchmark::State& state)
{
    // The mode comes from the registered range at the end of the file, and each value is reported
    // as a row of its own.
    const int mode = static_cast<int> (state.range (0));
    runEffect<VerodModulation> (state, [mode] (VerodModulation& m) { m.setMode (mode); m.setDepthPct (60.0f); m.setRatePct (30.0f); });
}

void Doubler (benchmark::State& state)
{
    runEffect<VerodDoubler> (state, [] (VerodDoubler& d) { d.setDetune (50.0f); d.setMix (50.0); });
}

void BitCrusher (benchmark::State& state)
{
    runEffect<VerodBitCrusher> (state, [] (VerodBitCrusher& b) { b.setBits (60.0f); b.setSampleRate (12000.0f); b.setWash (50.0f); b.setDynamics (30.0f); });
}

void Reverb (benchmark::State& state)
{
    const int mode = static_cast<int> (state.range (0));
    runEffect<VerodReverb> (state, [mode] (VerodReverb& r) { r.setMode (mode); r.setLength (60.0f); r.setSize (50.0f); r.setPreDelay (20.0f); });
}

void Saturation (benchmark::State& state)
{
    const int mode = static_cast<int> (state.range (0));
    runEffect<VerodSaturation> (state, [mode] (VerodSaturation& s) { s.setMode (mode); s.setDrive (43.4f); s.setFrequency (20.0f); s.setTone (66.2f); });
}

void Speaker (benchmark::State& state)
{
    runEffect<VerodSpeaker> (state, [] (VerodSpeaker& s) { s.setMode (0); s.setSize (18.7f); s.setMicDepth (15.8f); s.setAge (0.0f); s.setTone (11.7f); });
}

// What a state load costs the audio thread: one reset() of a prepared effect.
template <typename Effect>
void ResetEffect (benchmark::State& state)
{
    Effect effect;
    // No settings are applied here, so the effect is reset with the values it has after prepare().
    effect.prepare ({ k_rate, static_cast<juce::uint32> (k_block), 2 });
    auto buffer = makeNoise();
    for (auto _ : state)
    {
        // Lines that were just written, as after any played block (an untouched line may be skipped).
        state.PauseTiming();
        effect.process (buffer.getArrayOfWritePointers(), 2, k_block);
        state.ResumeTiming();
        effect.reset();
        // Forces the compiler to treat the memory written by reset() as observed, so those writes
        // cannot be left out.
        benchmark::ClobberMemory();
    }
}

// Counterpart of runEffect() for the framework's processors. They keep their default settings and
// get no settling blocks, but the input, block size and copy per iteration are the same.
template <typename Processor>
void runJuceBaseline (benchmark::State& state, Processor& processor)
{
    processor.prepare ({ k_rate, static_cast<juce::uint32> (k_block), 2 });
    const auto source = makeNoise();
    auto buffer = source;
    for (auto _ : state)
    {
        buffer.makeCopyOf (source, true);
        // The block is only a view of the buffer, so replacing its content writes the result into
        // the buffer itself.
        juce::dsp::AudioBlock<float> block (buffer);
        processor.process (juce::dsp::ProcessContextReplacing<float> (block));
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    reportRealTime (state);
}

void BaselineJuceReverb (benchmark::State& state)
{
    juce::dsp::Reverb reverb;
    runJuceBaseline (state, reverb);
}

void BaselineJuceChorus (benchmark::State& state)
{
    juce::dsp::Chorus<float> chorus;
    runJuceBaseline (state, chorus);
}

// One of the speaker's responses (argument: its index; 2 is the longest, 4096 frames of stereo)
// through the speaker's convolution and through the framework's, each loaded the same way.
template <typename Convolution, typename Load, typename Process>
void runConvolution (benchmark::State& state, Convolution& convolution, Load load, Process process)
{
    // The caller's load and process functions hide the different interfaces of the two
    // convolutions, so both run through exactly the same steps.
    const auto response = VerodSpeaker::getResponse (static_cast<int> (state.range (0)));
    convolution.prepare ({ k_rate, static_cast<juce::uint32> (k_block), 2 });
    load (response.data, static_cast<size_t> (response.size));
    const auto source = makeNoise();
    auto buffer = source;
    // The responses load on their own threads; let the fade to them end.
    for (int i = 0; i < 100; ++i)
    {
        // Loading needs wall time, while a fade advances only as blocks are processed, so this
        // loop supplies both: at least 100 ms of waiting and about 1.07 s of audio.
        juce::dsp::AudioBlock<float> block (buffer);
        process (block);
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    for (auto _ : state)
    {
        buffer.makeCopyOf (source, true);
        juce::dsp::AudioBlock<float> block (buffer);
        process (block);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    reportRealTime (state);
}

void SpeakerConvolution (benchmark::State& state)
{
    ResponseConvolution convolution;
    // The lambdas hold the convolution by reference, which is fine because runConvolution() calls
    // them before it returns.
    runConvolution (state, convolution, [&] (const void* data, size_t size) { convolution.loadResponse (data, size); },
                    [&] (juce::dsp::AudioBlock<float>& block) { convolution.process (block); });
}

void BaselineJuceConvolution (benchmark::State& state)
{
    using Conv = juce::dsp::Convolution;
    Conv convolution;
    // The limit of 4096 frames equals the length of the longest response, so the limit itself cuts
    // nothing from it.
    runConvolution (
        state, convolution,
        [&] (const void* data, size_t size)
        { convolution.loadImpulseResponse (data, size, Conv::Stereo::yes, Conv::Trim::yes, 4096, Conv::Normalise::yes); },
        [&] (juce::dsp::AudioBlock<float>& block) { convolution.process (juce::dsp::ProcessContextReplacing<float> (block)); });
}
} // namespace

BENCHMARK (DelayEffect);
// DenseRange includes both ends, so this runs modes 0, 1 and 2.
BENCHMARK (Modulation)->ArgName ("mode")->DenseRange (0, 2);
BENCHMARK (BaselineJuceChorus);
BENCHMARK (Doubler);
BENCHMARK (BitCrusher);
BENCHMARK (Reverb)->ArgName ("mode")->DenseRange (0, 2);
BENCHMARK (BaselineJuceReverb);
BENCHMARK (Saturation)->ArgName ("mode")->DenseRange (0, 3);
BENCHMARK (Speaker);
BENCHMARK (SpeakerConvolution)->ArgName ("response")->Arg (0)->Arg (2);
BENCHMARK (BaselineJuceConvolution)->ArgName ("response")->Arg (0)->Arg (2);
// The count is fixed because the untimed process() call does not add to the measured time. Left to
// choose, the library would repeat a very short reset many more times, each with a full block
// processed beside it.
BENCHMARK_TEMPLATE (ResetEffect, VerodDelay)->Iterations (2000);
BENCHMARK_TEMPLATE (ResetEffect, VerodReverb)->Iterations (2000);
BENCHMARK_TEMPLATE (ResetEffect, VerodModulation)->Iterations (2000);
BENCHMARK_TEMPLATE (ResetEffect, VerodDoubler)->Iterations (2000);
