#include "Plugin/PluginProcessor.h"
#include "Plugin/StateChangeFade.h"
#include "Support/FixtureBank.h"
#include "Support/ProcessorFixtures.h"
#include "Support/SettledKeys.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace
{
using Verod::Plugin::PluginAudioProcessor;
using Verod::Plugin::StateChangeFade;

constexpr double k_rate = 48000.0;
constexpr int k_fadeFrames = static_cast<int>(StateChangeFade::k_fadeMs * 0.001 * k_rate);

// Renders blocks on a thread of its own, as an audio device does, into a recording of
// channel 0 sized up front; blocks past its end still run, unrecorded.
class RenderingThread
{
public:
    RenderingThread(int blockSize, int recordedFrames, std::chrono::microseconds pause,
                    std::function<void(juce::AudioBuffer<float>&, int block)> render)
        : m_recording(static_cast<size_t>(recordedFrames)), m_render(std::move(render))
    {
        m_thread = std::thread([this, blockSize, pause] {
            juce::AudioBuffer<float> block(2, blockSize);
            for (int index = 0; !m_stop.load(); ++index)
            {
                m_render(block, index);
                const int done = m_rendered.load();
                for (int i = 0; i < blockSize && done + i < static_cast<int>(m_recording.size()); ++i)
                    m_recording[static_cast<size_t>(done + i)] = block.getSample(0, i);
                m_rendered.store(done + blockSize);
                std::this_thread::sleep_for(pause);
            }
        });
    }
    ~RenderingThread() { stop(); }

    void waitFor(int frames) const
    {
        while (m_rendered.load() < frames)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    int rendered() const { return m_rendered.load(); }
    // The recording, cut to what was rendered.
    std::vector<float> stop()
    {
        m_stop.store(true);
        if (m_thread.joinable())
            m_thread.join();
        auto recording = m_recording;
        recording.resize(std::min(recording.size(), static_cast<size_t>(m_rendered.load())));
        return recording;
    }

private:
    std::vector<float> m_recording;
    std::function<void(juce::AudioBuffer<float>&, int)> m_render;
    std::atomic<int> m_rendered { 0 };
    std::atomic<bool> m_stop { false };
    std::thread m_thread;
};

float largestStep(const std::vector<float>& x, int from, int to)
{
    float largest = 0.0f;
    for (int i = std::max(from, 1); i < to; ++i)
        largest = std::max(largest, std::abs(x[static_cast<size_t>(i)] - x[static_cast<size_t>(i - 1)]));
    return largest;
}
} // namespace

// Full scale in, so the recording is the gain itself. While another thread renders, a state
// change waits until the output has ramped down to silence, which lasts until the change is
// over; then the output ramps back up. Ramps take the fade's length and never step further
// than one fade step.
TEST(StateChangeFadeTest, AChangeWhileAnotherThreadRendersFadesOutWaitsAndFadesIn)
{
    StateChangeFade fade;
    fade.prepare(k_rate);
    constexpr int k_block = 64;
    RenderingThread audio(k_block, 48000, std::chrono::microseconds(200), [&fade](juce::AudioBuffer<float>& block, int) {
        for (int channel = 0; channel < block.getNumChannels(); ++channel)
            juce::FloatVectorOperations::fill(block.getWritePointer(channel), 1.0f, block.getNumSamples());
        fade.beginBlock();
        fade.process(block);
    });
    audio.waitFor(4000);
    int silentBy = 0;
    {
        const auto silence = fade.silence();
        silentBy = audio.rendered() + k_block;
        // The change lasts 5 ms of rendering, however slowly a loaded machine renders them.
        audio.waitFor(silentBy + static_cast<int>(0.005 * k_rate));
    }
    audio.waitFor(silentBy + 4000);
    const auto out = audio.stop();
    ASSERT_GE(out.size(), static_cast<size_t>(silentBy + 4000));

    int fadeStart = 0;
    while (out[static_cast<size_t>(fadeStart)] == 1.0f)
        ++fadeStart;
    int silenceStart = fadeStart;
    while (out[static_cast<size_t>(silenceStart)] > 0.0f)
        ++silenceStart;
    int silenceEnd = silenceStart;
    while (out[static_cast<size_t>(silenceEnd)] == 0.0f)
        ++silenceEnd;
    int fadeEnd = silenceEnd;
    while (out[static_cast<size_t>(fadeEnd)] < 1.0f)
        ++fadeEnd;

    EXPECT_GE(fadeStart, 4000 - k_block) << "full level until the change";
    EXPECT_LE(silenceStart, silentBy) << "the change went ahead before the output was silent";
    EXPECT_NEAR(silenceStart - fadeStart, k_fadeFrames, 1) << "fade out";
    EXPECT_GE(silenceEnd - silenceStart, static_cast<int>(0.004 * k_rate)) << "silent while the change lasts";
    EXPECT_NEAR(fadeEnd - silenceEnd, k_fadeFrames, 1) << "fade in";
    EXPECT_LE(largestStep(out, 0, static_cast<int>(out.size())), 1.0f / k_fadeFrames + 1.0e-5f);
    for (int i = fadeEnd; i < static_cast<int>(out.size()); ++i)
        ASSERT_EQ(out[static_cast<size_t>(i)], 1.0f) << "full level after the change, frame " << i;
}

// With no other thread rendering, nobody waits and nothing fades: an offline render that
// changes its state between blocks plays the same as one that never had a fade.
TEST(StateChangeFadeTest, WithoutAnotherRenderingThreadNothingFades)
{
    struct Case
    {
        const char* label;
        bool prepared;
        int changeBeforeBlock;
    };
    const Case cases[] = {
        { "not prepared", false, 2 },
        { "prepared, before the first block", true, 0 },
        { "between blocks of the rendering thread", true, 2 },
    };
    for (const auto& c : cases)
    {
        StateChangeFade fade;
        if (c.prepared)
            fade.prepare(k_rate);
        juce::AudioBuffer<float> block(2, 480);
        for (int index = 0; index < 5; ++index)
        {
            if (index == c.changeBeforeBlock)
            {
                const auto silence = fade.silence();
            }
            for (int channel = 0; channel < 2; ++channel)
                juce::FloatVectorOperations::fill(block.getWritePointer(channel), 1.0f, block.getNumSamples());
            fade.beginBlock();
            fade.process(block);
            EXPECT_EQ(block.findMinMax(0, 0, block.getNumSamples()), juce::Range<float>(1.0f, 1.0f))
                << c.label << ", block " << index;
        }
    }
}

// A host with long blocks calls every 85 or 170 ms. A change waits for the block that fades,
// not only the few milliseconds a short block takes: the state is never replaced before a block
// has begun after the request (the one that fades to silence).
TEST(StateChangeFadeTest, AChangeWaitsForTheFadeHoweverLongTheHostsBlocks)
{
    for (const int blockSize : { 4096, 8192 })
    {
        SCOPED_TRACE(blockSize);
        StateChangeFade fade;
        fade.prepare(k_rate);
        std::atomic<int> blocksBegun { 0 };
        const auto period = std::chrono::microseconds(static_cast<int>(1.0e6 * blockSize / k_rate));
        RenderingThread audio(blockSize, 40 * blockSize, period, [&](juce::AudioBuffer<float>& block, int) {
            blocksBegun.fetch_add(1);
            for (int channel = 0; channel < block.getNumChannels(); ++channel)
                juce::FloatVectorOperations::fill(block.getWritePointer(channel), 1.0f, block.getNumSamples());
            fade.beginBlock();
            fade.process(block);
        });
        for (int change = 0; change < 3; ++change)
        {
            audio.waitFor(audio.rendered() + blockSize);
            const int before = blocksBegun.load();
            const auto silence = fade.silence();
            EXPECT_GT(blocksBegun.load(), before) << "change " << change << " went ahead before a block could fade";
        }
        audio.stop();
    }
}

// A device that stops rendering must not hold the state change for long, and the output comes
// back when it renders again.
TEST(StateChangeFadeTest, AStalledRendererDoesNotHoldTheChange)
{
    StateChangeFade fade;
    fade.prepare(k_rate);
    juce::AudioBuffer<float> block(2, 480);
    std::thread([&] {
        fade.beginBlock();
        fade.process(block);
    }).join();

    const auto start = std::chrono::steady_clock::now();
    {
        const auto silence = fade.silence();
    }
    const double waited = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(waited, 10.0 * StateChangeFade::k_waitLimitMs) << "the change waited for a renderer that has stopped";

    for (int channel = 0; channel < 2; ++channel)
        juce::FloatVectorOperations::fill(block.getWritePointer(channel), 1.0f, block.getNumSamples());
    fade.beginBlock();
    fade.process(block);
    EXPECT_EQ(block.getSample(0, 479), 1.0f);
}

namespace
{
constexpr int k_block = 480;
constexpr int k_phraseNote = 61;

// The whole instrument on a bank of fourteen 440 Hz tones, with a reverb and an echo
// whose tails a state change cuts.
class PresetChangeWhileSoundingTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        auto spec = Verod::Test::makeBankDescription(14);
        for (auto& sample : spec.Samples)
            sample.Extra = { { "key", "{root: C, scale: major}" }, { "percussive", "false" } };
        // Long enough to sound until well after the change.
        const auto wav = Verod::Test::monoSine16(440.0, k_rate, static_cast<int>(4.0 * k_rate));
        // Another suite of this binary may have left its bank here: this one must be the only bank.
        Verod::Test::bankFolder().deleteRecursively();
        Verod::Test::installBank(Verod::Test::FixtureBank::fromDescription(spec, wav), "Tones.sbe");
    }
    static void TearDownTestSuite() { Verod::Test::bankFolder().deleteRecursively(); }

    void SetUp() override
    {
        processor = std::make_unique<PluginAudioProcessor>();
        processor->prepareToPlay(k_rate, k_block);
        ASSERT_TRUE(waitForBoundKeys());
    }

    bool waitForBoundKeys()
    {
        return Verod::Test::waitForSettledKeys(*processor);
    }

    void set(const juce::String& id, float value) { processor->getParameterManager().setValue(id, value, true); }
    void setEffect(const juce::Identifier& type, bool on, float mix)
    {
        auto* effect = processor->getDspParameterSet(type);
        ASSERT_NE(effect, nullptr) << type.toString();
        set(effect->m_power.id, on ? 1.0f : 0.0f);
        set(effect->m_mix.id, mix);
    }

    std::unique_ptr<PluginAudioProcessor> processor;
};
} // namespace

// A phrase latched on one held tone, through a long reverb and echoes; another state is loaded
// from the message thread while it sounds. Around the change no step between neighbouring
// samples is larger than the sound's own, and the output fades to silence before the new state
// takes over.
TEST_F(PresetChangeWhileSoundingTest, LoadingAStateWhileAPhraseSoundsFadesWithoutAClick)
{
    auto& phrase = processor->getPhraseParameterSet(0);
    auto& steps = processor->getPhraseStateHandler();
    steps.setKeyStepMidiNote(0, 0, processor->getMidiNoteFromSampleKeyIndex(0));
    for (int step = 1; step < 16; ++step)
        steps.setKeyStepMidiNote(0, step, Verod::Core::Phrase::Phrase::k_hold);
    set(phrase.getParam(PhraseParamSet::Steps).id, 15.0f);
    set(phrase.getParam(PhraseParamSet::RateQuantized).id, 10.0f);
    set(phrase.getParam(PhraseParamSet::Latch).id, 1.0f);
    set("dry", 100.0f);
    set("wet", 100.0f);

    // The state loaded while sounding: no effects at all, so the tails end at the change.
    setEffect("Reverb", false, 0.0f);
    setEffect("Delay", false, 0.0f);
    juce::MemoryBlock plain;
    processor->getStateInformation(plain);

    setEffect("Reverb", true, 60.0f);
    set("reverb_length", 80.0f);
    setEffect("Delay", true, 40.0f);
    juce::MemoryBlock spacious;
    processor->getStateInformation(spacious);
    ASSERT_TRUE(processor->loadStateInformation(spacious.getData(), static_cast<int>(spacious.getSize())));
    ASSERT_TRUE(waitForBoundKeys());

    const int changeAt = static_cast<int>(1.5 * k_rate);
    // About twice as fast as real time; the phrase is latched and goes on after its key is let go.
    const auto play = [this](juce::AudioBuffer<float>& block, int index) {
        juce::MidiBuffer midi;
        if (index == 0)
            midi.addEvent(juce::MidiMessage::noteOn(1, k_phraseNote, 1.0f), 0);
        if (index == 20)
            midi.addEvent(juce::MidiMessage::noteOff(1, k_phraseNote), 0);
        processor->processBlock(block, midi);
    };
    RenderingThread audio(k_block, static_cast<int>(12.0 * k_rate), std::chrono::microseconds(5000), play);
    while (audio.rendered() < changeAt)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
    const int requested = audio.rendered();
    ASSERT_TRUE(processor->loadStateInformation(plain.getData(), static_cast<int>(plain.getSize())));
    const int loaded = audio.rendered();
    while (audio.rendered() < loaded + static_cast<int>(0.5 * k_rate))
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
    const auto out = audio.stop();
    ASSERT_GE(out.size(), static_cast<size_t>(loaded + 0.4 * k_rate)) << "the change took too long to record";

    const float ownSteps = largestStep(out, static_cast<int>(0.5 * k_rate), requested - k_block);
    ASSERT_GT(ownSteps, 0.01f) << "the phrase sounds before the change";
    const float changeSteps = largestStep(out, requested - k_block, loaded + static_cast<int>(0.4 * k_rate));
    EXPECT_LE(changeSteps, 1.2f * ownSteps) << "a click around the change";

    // The silence the new state starts from, reached through a fade. A change that is over
    // before the next block begins leaves only the rest of the block that faded: a millisecond
    // of exact zeros, which the sound itself never has, is that silence.
    const int millisecond = static_cast<int>(0.001 * k_rate);
    int silent = requested - k_block;
    const auto silentFor = [&out](int from, int frames) {
        for (int i = from; i < from + frames; ++i)
            if (out[static_cast<size_t>(i)] != 0.0f)
                return false;
        return true;
    };
    while (silent < loaded + k_block && !silentFor(silent, millisecond))
        ++silent;
    ASSERT_LT(silent, loaded + k_block) << "no silence before the new state";
    const auto peak = [&out](int from, int to) {
        float largest = 0.0f;
        for (int i = from; i < to; ++i)
            largest = std::max(largest, std::abs(out[static_cast<size_t>(i)]));
        return largest;
    };
    const float before = peak(silent - k_fadeFrames - 2 * millisecond, silent - k_fadeFrames);
    EXPECT_GT(before, 0.05f) << "sounding up to the fade";
    EXPECT_LT(peak(silent - millisecond, silent), 0.3f * before) << "the last millisecond before the silence";
    EXPECT_GT(peak(silent - k_fadeFrames, silent - k_fadeFrames + millisecond), 0.6f * before) << "a fade of "
                                                                                                << k_fadeFrames << " frames";
}
