#include "Core/Error.h"
#include "Plugin/Constants.h"
#include "Plugin/PluginProcessor.h"
#include "Support/AllocationCounter.h"
#include "Support/AudioThreadGuard.h"
#include "Support/FixtureBank.h"
#include "Support/ProcessorFixtures.h"
#include "Support/RefusedAllocations.h"
#include "Support/SettledKeys.h"
#include "Support/ThreadPageFaults.h"

#include "DSP/Delay/VerodDelay.h"
#include "DSP/Reverb/VerodReverb.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <streambuf>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <pthread.h>

// The whole instrument on a generated bank: folders under a temporary HOME, the bank scanned at
// construction, keys bound by the sampler's worker, notes rendered block by block.
namespace
{
using Verod::Plugin::PluginAudioProcessor;
using namespace Verod::Core::Music;

constexpr double k_rate = 48000.0;
constexpr int k_block = 480;
constexpr double k_fixtureHz = 440.0;

// Frequency from the interpolated upward zero crossings of channel 0 in [start, end).
double measureFrequency(const juce::AudioBuffer<float>& buffer, int start, int end)
{
    const float* x = buffer.getReadPointer(0);
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (int i = start + 1; i < end; ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            const double t = (i - 1) + static_cast<double>(x[i - 1] / (x[i - 1] - x[i]));
            if (first < 0.0)
                first = t;
            last = t;
            ++crossings;
        }
    return crossings > 1 ? (crossings - 1) * k_rate / (last - first) : 0.0;
}

double cents(double measured, double expected) { return 1200.0 * std::log2(measured / expected); }

class EndToEndTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Fourteen looping 440 Hz tones in C major, so any pitch heard comes from the key,
        // the octave or a modifier.
        auto spec = Verod::Test::makeBankDescription(14);
        for (auto& sample : spec.Samples)
            sample.Extra = { { "key", "{root: C, scale: major}" }, { "percussive", "false" } };
        Verod::Test::installBank(Verod::Test::FixtureBank::fromDescription(spec, Verod::Test::monoSine16(k_fixtureHz, k_rate, static_cast<int>(k_rate))),
                                 "Fixture.sbe");
    }

    void SetUp() override
    {
        processor = std::make_unique<PluginAudioProcessor>();
        processor->prepareToPlay(k_rate, k_block);
        ASSERT_TRUE(waitForBoundKeys(*processor));
        // Dry only, so the measured pitch is the voices' own.
        set("dry", 100.0f);
        set("wet", 0.0f);
        render(0.05);
    }

    static bool waitForBoundKeys(PluginAudioProcessor& instrument)
    {
        return Verod::Test::waitForSettledKeys(instrument);
    }

    void set(const juce::String& id, float value) { processor->getParameterManager().setValue(id, value, true); }

    // Renders seconds of audio without the message loop; events are placed at the start of the
    // first block.
    juce::AudioBuffer<float> render(double seconds, juce::MidiBuffer events = {})
    {
        return renderAt(Pace::Never, seconds, std::move(events));
    }

    static juce::MidiBuffer notes(std::initializer_list<std::pair<int, bool>> events)
    {
        juce::MidiBuffer midi;
        for (const auto& [note, on] : events)
            midi.addEvent(on ? juce::MidiMessage::noteOn(1, note, 1.0f) : juce::MidiMessage::noteOff(1, note), 0);
        return midi;
    }

    double pitchOfNote52(std::initializer_list<std::pair<int, bool>> before = {})
    {
        juce::MidiBuffer events = notes(before);
        events.addEvent(juce::MidiMessage::noteOn(1, 52, 1.0f), 0);
        const auto out = render(1.0, events);
        const double hz = measureFrequency(out, static_cast<int>(0.5 * k_rate), out.getNumSamples());
        render(0.5, notes({ { 52, false } }));
        return hz;
    }

    // How the message thread runs beside the blocks: never, for a moment after every block, or
    // for a block's length after every block (as it would live).
    enum class Pace
    {
        Never,
        EveryBlock,
        RealTime
    };
    static constexpr Pace k_paces[] = { Pace::Never, Pace::EveryBlock, Pace::RealTime };
    static const char* paceName(Pace pace)
    {
        return pace == Pace::Never ? "never" : pace == Pace::EveryBlock ? "every block" : "real time";
    }

    juce::AudioBuffer<float> renderAt(Pace pace, double seconds, juce::MidiBuffer events = {})
    {
        const int total = static_cast<int>(seconds * k_rate);
        juce::AudioBuffer<float> out(2, total);
        juce::AudioBuffer<float> block(2, k_block);
        for (int start = 0; start < total; start += k_block)
        {
            juce::MidiBuffer midi;
            if (start == 0)
                midi = events;
            processor->processBlock(block, midi);
            out.copyFrom(0, start, block, 0, 0, std::min(k_block, total - start));
            out.copyFrom(1, start, block, 1, 0, std::min(k_block, total - start));
            if (pace != Pace::Never)
                juce::MessageManager::getInstance()->runDispatchLoopUntil(pace == Pace::RealTime ? 10 : 1);
        }
        return out;
    }

    void setFlatLfo(int phrase, const juce::Identifier& lfo, float position)
    {
        Verod::Test::setFlatLfo(*processor, phrase, lfo, position);
    }

    std::unique_ptr<PluginAudioProcessor> processor;
};

TEST_F(EndToEndTest, BankFoundAndFirstBankActive)
{
    ASSERT_EQ(processor->getSampleIds().size(), 1u);
    EXPECT_EQ(processor->getSampleBankManager().getActiveSampleBankId(), processor->getSampleIds().front());
}

TEST_F(EndToEndTest, NoteFollowsKeyOctaveAndModifier)
{
    struct Case
    {
        const char* label;
        Key key;
        int octave;
        bool holdOctaveUp;
        double expectedHz;
    };
    const Case cases[] = {
        { "C major", Key(NoteName::C, MajorScale), 0, false, k_fixtureHz },
        { "D major", Key(NoteName::D, MajorScale), 0, false, k_fixtureHz * std::pow(2.0, 2.0 / 12.0) },
        { "octave +1", Key(NoteName::C, MajorScale), 1, false, 2.0 * k_fixtureHz },
        { "note 58 held", Key(NoteName::C, MajorScale), 0, true, 2.0 * k_fixtureHz },
    };
    for (const auto& c : cases)
    {
        processor->setSamplerKey(c.key);
        processor->getParameterManager().getAPVTS().state.setProperty(Verod::Plugin::Constants::OCT_OFFSET_ID, c.octave, nullptr);
        const double hz = c.holdOctaveUp ? pitchOfNote52({ { 58, true } }) : pitchOfNote52();
        if (c.holdOctaveUp)
            render(0.1, notes({ { 58, false } }));
        EXPECT_NEAR(cents(hz, c.expectedHz), 0.0, 5.0) << c.label << ": " << hz << " Hz";
    }
}

TEST_F(EndToEndTest, ReleasedNoteFallsSilentAndMinimumOutputIsExactZero)
{
    render(0.5, notes({ { 52, true } }));
    const auto tail = render(1.0, notes({ { 52, false } }));
    const int afterRelease = static_cast<int>(0.5 * k_rate);
    EXPECT_LT(juce::Decibels::gainToDecibels(tail.getMagnitude(afterRelease, tail.getNumSamples() - afterRelease), -200.0f), -90.0f);

    set("output_vol", -60.0f);
    const auto out = render(0.5, notes({ { 52, true } }));
    const int afterRamp = static_cast<int>(0.02 * k_rate) + 1;
    EXPECT_EQ(out.getMagnitude(afterRamp, out.getNumSamples() - afterRamp), 0.0f);
}
TEST_F(EndToEndTest, RestoredProcessorHoldsTheStateAndPlaysTheSame)
{
    set("tone", 30.0f);
    set("macro_3", 40.0f);
    juce::Array<juce::var> order { "Reverb", "Delay", "Modulation" };
    processor->writeDspOrderArray(order);
    processor->setSamplerKey(Key(NoteName::A, MinorScale));
    processor->getParameterManager().getAPVTS().state.setProperty(Verod::Plugin::Constants::OCT_OFFSET_ID, -1, nullptr);
    render(0.2);
    // Changed right before saving, with no block and no message loop in between.
    set("output_vol", -3.0f);
    juce::MemoryBlock bytes;
    processor->getStateInformation(bytes);

    // As at a start-up: the state arrives before the audio device prepares the processor.
    PluginAudioProcessor restored;
    ASSERT_TRUE(restored.loadStateInformation(bytes.getData(), static_cast<int>(bytes.getSize())));
    restored.prepareToPlay(k_rate, k_block);
    EXPECT_NEAR(restored.getParameterManager().getValue("output_vol"), -3.0f, 1e-4f);
    EXPECT_NEAR(restored.getParameterManager().getValue("macro_3"), 40.0f, 1e-4f);
    EXPECT_EQ(restored.getDspOrderArray(), order);
    EXPECT_EQ(restored.getSamplerKey().getRoot().getName(), NoteName::A);
    EXPECT_EQ(restored.getOctaveOffset(), -1);

    // The original starts from the same point: the same state just loaded, freshly prepared.
    ASSERT_TRUE(processor->loadStateInformation(bytes.getData(), static_cast<int>(bytes.getSize())));
    processor->prepareToPlay(k_rate, k_block);
    ASSERT_TRUE(waitForBoundKeys(*processor));
    ASSERT_TRUE(waitForBoundKeys(restored));

    juce::MidiBuffer events = notes({ { 52, true }, { 55, true } });
    auto renderOn = [&](PluginAudioProcessor& instrument)
    {
        juce::AudioBuffer<float> out(2, static_cast<int>(0.5 * k_rate));
        juce::AudioBuffer<float> block(2, k_block);
        // Silence first: the gains that glide from where each processor left them (a fresh one
        // from unity) arrive before anything sounds.
        for (int start = 0; start < static_cast<int>(0.1 * k_rate); start += k_block)
        {
            juce::MidiBuffer none;
            instrument.processBlock(block, none);
        }
        for (int start = 0; start < out.getNumSamples(); start += k_block)
        {
            juce::MidiBuffer midi;
            if (start == 0)
                midi = events;
            instrument.processBlock(block, midi);
            for (int channel = 0; channel < 2; ++channel)
                out.copyFrom(channel, start, block, channel, 0, k_block);
        }
        return out;
    };
    const auto original = renderOn(*processor);
    const auto copy = renderOn(restored);
    ASSERT_GT(original.getMagnitude(0, original.getNumSamples()), 0.01f);
    float worst = 0.0f;
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < original.getNumSamples(); ++i)
            worst = std::max(worst, std::abs(original.getSample(channel, i) - copy.getSample(channel, i)));
    EXPECT_LT(worst, 1e-4f);
}
TEST_F(EndToEndTest, PlayingBlocksAllocateNothing)
{
    // Every effect and macro on, two voices sounding, a key change between blocks.
    for (const auto* power : { "Delay_power", "Reverb_power", "Modulation_power" })
        set(power, 1.0f);
    for (int macro = 0; macro < 4; ++macro)
        set("macro_" + juce::String(macro), 50.0f);
    render(0.5, notes({ { 52, true }, { 57, true } }));
    processor->setSamplerKey(Key(NoteName::E, MinorScale));

    juce::AudioBuffer<float> block(2, k_block);
    juce::MidiBuffer midi;
    midi.ensureSize(256);
    Verod::Testing::AllocationCounter counter;
    for (int i = 0; i < 50; ++i)
    {
        processor->processBlock(block, midi);
        midi.clear();
    }
    EXPECT_EQ(counter.count(), 0u);
}
#if defined(__linux__)
// A new audio thread's first block faults in the stack the audio path reaches: effects switched
// on later under a sounding note (the reverb keeps kilobytes of runs on the stack) find it there.
TEST_F(EndToEndTest, EffectsSwitchedOnAfterTheFirstBlockFaultNoStackIn)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's shadow memory faults in on first use";
#endif
    static constexpr const char* k_powers[] = { "Delay_power", "Reverb_power", "Modulation_power" };
    for (const auto* power : k_powers)
        set(power, 0.0f);
    set("wet", 100.0f);
    render(0.05);
    long faults = -1;
    std::function<void()> play = [&]
    {
        juce::AudioBuffer<float> block(2, k_block);
        juce::MidiBuffer none;
        processor->processBlock(block, none);
        for (const auto* power : k_powers)
            set(power, 1.0f);
        auto midi = notes({ { 52, true } });
        const long before = Verod::Testing::threadPageFaults();
        for (int i = 0; i < 20; ++i)
        {
            processor->processBlock(block, midi);
            midi.clear();
        }
        faults = Verod::Testing::threadPageFaults() - before;
    };
    // A stack size of its own, so the thread cannot be given the touched stack of an earlier one.
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 24 * 1024 * 1024 + 7 * 4096);
    pthread_t thread;
    const int created = pthread_create(
        &thread, &attributes,
        [](void* body) -> void*
        {
            (*static_cast<std::function<void()>*>(body))();
            return nullptr;
        },
        &play);
    pthread_attr_destroy(&attributes);
    ASSERT_EQ(created, 0);
    pthread_join(thread, nullptr);
    EXPECT_EQ(faults, 0);
}
#endif

// Keeps what the error stream is given in storage of its own, which a thread whose allocations
// are refused can still write to.
class FixedErrorStream : private std::streambuf
{
public:
    FixedErrorStream() : m_stream(this) { setp(m_text.data(), m_text.data() + m_text.size()); }
    std::ostream& stream() { return m_stream; }
    std::string text() const { return std::string(pbase(), pptr()); }

private:
    std::array<char, 8192> m_text {};
    std::ostream m_stream;
};

// A preparation whose allocations are refused throws nothing. An effect that cannot get its
// memory passes its input through untouched and says so; the keys and the other effects play.
// Where the instrument cannot play at all it plays silence and says so. The next preparation
// with memory brings everything back.
TEST_F(EndToEndTest, APreparationShortOfMemoryBypassesWhatItCannotPrepare)
{
    using Verod::Testing::AudioThreadGuard;
    if (!AudioThreadGuard::isAvailable())
        GTEST_SKIP() << AudioThreadGuard::unavailableReason();
    struct Case
    {
        const char* label;
        std::size_t refusedFromBytes;
        const char* said;
        bool silent;
    };
    // Only the delay slot's lines, four bars at 30 BPM, take more than 4 MB (6 MB each at 48 kHz).
    const Case cases[] = {
        { "the delay slot's lines", 4 << 20, "The Delay effect cannot be prepared (out of memory): it passes the sound through", false },
        { "every allocation", 1, "The instrument cannot be prepared for its audio device (out of memory)", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        processor = std::make_unique<PluginAudioProcessor>();
        for (const auto* power : { "Delay_power", "Reverb_power", "Modulation_power" })
            set(power, 1.0f);
        set("dry", 0.0f);
        set("wet", 100.0f);

        FixedErrorStream errors;
        std::size_t refusals = 0;
        bool threw = false;
        Verod::Core::Error::s_output = &errors.stream();
        {
            // Nothing here may allocate, a failed expectation's message included.
            const Verod::Testing::RefusedAllocations refused(c.refusedFromBytes);
            try
            {
                processor->prepareToPlay(k_rate, k_block);
            }
            catch (...)
            {
                threw = true;
            }
            refusals = refused.count();
        }
        Verod::Core::Error::s_output = &std::cerr;
        EXPECT_FALSE(threw) << "the preparation threw";
        EXPECT_GT(refusals, 0u);
        EXPECT_NE(errors.text().find(c.said), std::string::npos) << errors.text();

        auto* delay = processor->getProcessorForType(VerodDelay::k_type);
        ASSERT_NE(delay, nullptr);
        juce::AudioBuffer<float> sine(2, k_block);
        for (int i = 0; i < k_block; ++i)
            for (int channel = 0; channel < 2; ++channel)
                sine.setSample(channel, i, std::sin(0.05f * static_cast<float>(i + channel)));
        if (c.silent)
        {
            const auto out = render(0.5, notes({ { 52, true } }));
            EXPECT_EQ(out.getMagnitude(0, out.getNumSamples()), 0.0f);
        }
        else
        {
            EXPECT_TRUE(delay->isBypassedForFailedPrepare());
            juce::AudioBuffer<float> through(sine);
            delay->process(through.getArrayOfWritePointers(), 2, k_block);
            for (int channel = 0; channel < 2; ++channel)
                EXPECT_EQ(std::memcmp(through.getReadPointer(channel), sine.getReadPointer(channel), sizeof(float) * k_block), 0)
                    << "a bypassed effect passes its input through to the bit";

            ASSERT_TRUE(waitForBoundKeys(*processor));
            EXPECT_FALSE(processor->getProcessorForType(VerodReverb::k_type)->isBypassedForFailedPrepare());
            render(0.05);
            // Half a second of the note, half a second after its release, then what sounds once the
            // voice has fallen silent: the reverb's tail.
            juce::AudioBuffer<float> block(2, k_block);
            juce::MidiBuffer midi = notes({ { 52, true } });
            midi.ensureSize(256);
            const auto release = juce::MidiMessage::noteOff(1, 52);
            double noteSquares = 0.0, tailSquares = 0.0;
            Verod::Testing::AllocationCounter counter;
            for (int i = 0; i < 150; ++i)
            {
                if (i == 50)
                    midi.addEvent(release, 0);
                processor->processBlock(block, midi);
                midi.clear();
                const auto level = static_cast<double>(block.getRMSLevel(0, 0, k_block));
                const double squares = level * level;
                if (i > 0 && i < 50)
                    noteSquares += squares / 49.0;
                else if (i >= 100)
                    tailSquares += squares / 50.0;
            }
            EXPECT_EQ(counter.count(), 0u) << "the blocks allocate nothing";
            EXPECT_GT(std::sqrt(noteSquares), 0.01) << "the key plays";
            EXPECT_GT(std::sqrt(tailSquares), 1e-4) << "the reverb plays";
        }

        processor->prepareToPlay(k_rate, k_block);
        EXPECT_FALSE(delay->isBypassedForFailedPrepare()) << "memory back";
        juce::AudioBuffer<float> delayed(sine);
        delay->process(delayed.getArrayOfWritePointers(), 2, k_block);
        EXPECT_NE(std::memcmp(delayed.getReadPointer(0), sine.getReadPointer(0), sizeof(float) * k_block), 0)
            << "the delay plays again";
        ASSERT_TRUE(waitForBoundKeys(*processor));
        const auto out = render(0.5, notes({ { 52, true } }));
        EXPECT_GT(out.getRMSLevel(0, k_block, out.getNumSamples() - k_block), 0.01f);
        render(0.5, notes({ { 52, false } }));
    }
}

TEST_F(EndToEndTest, BlocksLongerThanPreparedPlayEveryEventAtItsSample)
{
    // Prepared at 480: the same note at the same absolute sample, delivered in blocks of the
    // prepared size, in longer blocks, and in a pattern of both, starts at the same sample.
    struct Case
    {
        const char* label;
        std::vector<int> blocks;
    };
    const Case cases[] = {
        { "prepared size", { k_block } },
        { "four times the prepared size", { 4 * k_block + 100 } },
        { "varying", { 480, 1024, 37, 2048, 256 } },
    };
    constexpr int k_noteAt = 3000;
    constexpr int k_total = 9600;
    std::vector<int> onsets;
    for (const auto& c : cases)
    {
        render(0.5);
        juce::AudioBuffer<float> out(2, k_total);
        juce::AudioBuffer<float> block(2, 4096);
        size_t next = 0;
        for (int start = 0; start < k_total;)
        {
            const int size = std::min(c.blocks[next++ % c.blocks.size()], k_total - start);
            juce::MidiBuffer midi;
            if (k_noteAt >= start && k_noteAt < start + size)
                midi.addEvent(juce::MidiMessage::noteOn(1, 52, 1.0f), k_noteAt - start);
            juce::AudioBuffer<float> view(block.getArrayOfWritePointers(), 2, size);
            processor->processBlock(view, midi);
            out.copyFrom(0, start, view, 0, 0, size);
            start += size;
        }
        int onset = -1;
        for (int i = 0; i < k_total && onset < 0; ++i)
            if (std::abs(out.getSample(0, i)) > 1.0e-3f)
                onset = i;
        ASSERT_GE(onset, k_noteAt) << c.label;
        onsets.push_back(onset);
        render(0.5, notes({ { 52, false } }));
    }
    for (size_t i = 1; i < onsets.size(); ++i)
        EXPECT_NEAR(onsets[i], onsets[0], 2) << cases[i].label;
}
TEST_F(EndToEndTest, LatchSwitchedOffStopsOnlyItsOwnLatchedPhrase)
{
    struct Case
    {
        int playing;
        int switchedOff;
        int playingAfter;
    };
    constexpr int k_phraseNotes[] = { 61, 63, 66, 68, 70 };
    for (const auto& c : { Case { 2, 2, -1 }, Case { 0, 2, 0 } })
    {
        const auto latch = [](int phrase) { return "latch_" + juce::String(phrase); };
        set(latch(c.playing), 1.0f);
        set(latch(c.switchedOff), 1.0f);
        render(0.05);
        render(0.2, notes({ { k_phraseNotes[c.playing], true } }));
        render(0.05, notes({ { k_phraseNotes[c.playing], false } }));
        ASSERT_EQ(processor->getPhrasePlayer().getPhraseIndexPlaying(), c.playing);

        set(latch(c.switchedOff), 0.0f);
        render(0.05);
        EXPECT_EQ(processor->getPhrasePlayer().getPhraseIndexPlaying(), c.playingAfter)
            << "phrase " << c.playing << " playing, latch of " << c.switchedOff << " off";

        set(latch(c.playing), 0.0f);
        render(0.1, notes({ { k_phraseNotes[c.playing], true } }));
        render(0.1, notes({ { k_phraseNotes[c.playing], false } }));
    }
}
TEST_F(EndToEndTest, PhraseEndRestoresOnlyWhatItsLfosMoved)
{
    using Verod::Core::Phrase::Phrase;
    set("Delay_mix", 30.0f);
    set("Reverb_mix", 40.0f);
    set("delay_0", 1.0f);
    set("reverb_0", 0.0f);
    std::array<Phrase::LfoPosInfo, Phrase::k_numLfoNodes> flat {};
    flat[0] = { true, 0.0f, 0.8f, 0.5f };
    flat[1] = { true, 1.0f, 0.8f, 0.5f };
    processor->getPhrasePlayer().getPhrase(0).setLfoNodeInfo(Verod::Plugin::Constants::DELAY_LFO_ID, flat);
    render(0.05);

    render(0.3, notes({ { 61, true } }));
    // What the message thread writes of the LFOs into the parameters (30 times a second), done
    // here so what is shown does not depend on when its timer runs.
    const auto pollModulation = [this] { processor->deliverAudioDecisions(); };
    pollModulation();
    auto& parameters = processor->getParameterManager();
    EXPECT_NEAR(parameters.getNormalizedValue("Delay_mix"), 0.8f, 0.01f);
    // The user moves the Reverb mix, which no LFO of this phrase touches, while it plays.
    set("Reverb_mix", 70.0f);
    render(0.3, notes({ { 61, false } }));
    pollModulation();

    EXPECT_EQ(processor->getPhrasePlayer().getPhraseIndexPlaying(), -1);
    EXPECT_NEAR(parameters.getValue("Delay_mix"), 30.0f, 0.1f);
    EXPECT_NEAR(parameters.getValue("Reverb_mix"), 70.0f, 0.1f);
}

// While a phrase with its High-Cut LFO plays, the LFO sets the global low-pass, which closes the
// wet path over its glide; when the phrase ends the parameter returns to the user's setting.
TEST_F(EndToEndTest, HighCutLfoMovesTheGlobalLowPassWhileItsPhrasePlays)
{
    using Verod::Core::Phrase::Phrase;
    set("dry", 0.0f);
    set("wet", 100.0f);
    // Phrase 0 (note 61) carries the LFO; key note 52 sounds beside it.
    const auto levelWhilePlaying = [this] {
        const auto out = render(0.3, notes({ { 61, true }, { 52, true } }));
        return out.getRMSLevel(0, out.getNumSamples() / 2, out.getNumSamples() / 2);
    };
    const auto release = [this] { render(0.3, notes({ { 61, false }, { 52, false } })); };
    const float open = levelWhilePlaying();
    release();
    ASSERT_GT(open, 0.01f) << "the key sounds on the wet path";

    set("hiCut_0", 1.0f);
    std::array<Phrase::LfoPosInfo, Phrase::k_numLfoNodes> flat {};
    flat[0] = { true, 0.0f, 0.2f, 0.5f }; // position 0.2 of the cutoff range: about 80 Hz
    flat[1] = { true, 1.0f, 0.2f, 0.5f };
    processor->getPhrasePlayer().getPhrase(0).setLfoNodeInfo(Verod::Plugin::Constants::HICUT_LFO_ID, flat);
    render(0.05);

    const float closed = levelWhilePlaying();
    // What the message thread writes of the LFOs into the parameters (30 times a second), done
    // here so what is shown does not depend on when its timer runs.
    const auto pollModulation = [this] { processor->deliverAudioDecisions(); };
    pollModulation();
    auto& parameters = processor->getParameterManager();
    EXPECT_NEAR(parameters.getNormalizedValue("global_lo_pass"), 0.2f, 0.01f);
    EXPECT_LT(closed, 0.1f * open) << "a 440 Hz tone under an 80 Hz low-pass";
    release();
    pollModulation();
    EXPECT_NEAR(parameters.getValue("global_lo_pass"), 20000.0f, 1.0f);
}

// What a phrase's LFO moved is back for the sound in the block after the phrase ends, whether or
// not the message thread runs after it: the LFO positions reached the parameters while it played.
TEST_F(EndToEndTest, PhraseEndBringsTheFiveValuesBackForTheSoundAtOnce)
{
    set("dry", 0.0f);
    set("wet", 100.0f);
    struct Case
    {
        const char* toggle;
        const juce::Identifier& lfo;
        const char* parameter;
        float userValue;
        float lfoPosition;
        const char* effect; // the mix of this effect, or the wet level of a 440 Hz tone
    };
    const Case cases[] = {
        { "delay_0", Verod::Plugin::Constants::DELAY_LFO_ID, "Delay_mix", 30.0f, 0.9f, "Delay" },
        { "reverb_0", Verod::Plugin::Constants::REVERB_LFO_ID, "Reverb_mix", 20.0f, 0.9f, "Reverb" },
        { "filter_0", Verod::Plugin::Constants::MOD_LFO_ID, "Modulation_mix", 40.0f, 0.9f, "Modulation" },
        { "hiCut_0", Verod::Plugin::Constants::HICUT_LFO_ID, "global_lo_pass", 20000.0f, 0.3f, nullptr },
        { "loCut_0", Verod::Plugin::Constants::LOCUT_LFO_ID, "global_hi_pass", 20.0f, 0.8f, nullptr },
    };
    const auto wetLevel = [](const juce::AudioBuffer<float>& out) { return out.getRMSLevel(0, out.getNumSamples() / 2, out.getNumSamples() / 2); };
    const float open = wetLevel(render(0.2, notes({ { 52, true } })));
    render(0.3, notes({ { 52, false } }));
    ASSERT_GT(open, 0.01f);

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.parameter);
        set(c.parameter, c.userValue);
        set(c.toggle, 1.0f);
        setFlatLfo(0, c.lfo, c.lfoPosition);
        render(0.05);
        const double usersMix = c.effect != nullptr ? processor->getProcessorForType(c.effect)->getMix() : 0.0;
        // The message thread runs while the phrase plays, so the parameter shows the LFO.
        renderAt(Pace::RealTime, 0.2, notes({ { 61, true }, { 52, true } }));
        auto* parameter = processor->getParameterManager().getParam(c.parameter);
        ASSERT_NEAR(parameter->getValue(), c.lfoPosition, 0.01f);

        // From the release on, the message thread never runs again.
        render(0.01, notes({ { 61, false } }));
        const auto after = render(0.1);
        if (c.effect != nullptr)
        {
            EXPECT_EQ(processor->getProcessorForType(c.effect)->getMix(), usersMix);
        }
        else
        {
            // Past the next update point and the cutoff's glide, the tone is as open as before.
            EXPECT_GT(wetLevel(after), 0.7f * open);
        }
        render(0.3, notes({ { 52, false } }));
        set(c.toggle, 0.0f);
        processor->deliverAudioDecisions();
        EXPECT_NEAR(parameter->convertFrom0to1(parameter->getValue()), c.userValue, 0.1f) << "the parameter shows it too";
    }
}

// Phrase 0 moves the Reverb mix, phrase 1 does not; phrase 1 starts 10 ms after phrase 0 is
// released. However the message thread runs, the user's mix is what stays.
TEST_F(EndToEndTest, PhraseSwitchSoonAfterAReleaseKeepsTheUsersMix)
{
    set("reverb_0", 1.0f);
    set("reverb_1", 0.0f);
    setFlatLfo(0, Verod::Plugin::Constants::REVERB_LFO_ID, 0.9f);
    for (const auto pace : k_paces)
    {
        SCOPED_TRACE(paceName(pace));
        set("Reverb_mix", 20.0f);
        render(0.05);
        renderAt(Pace::RealTime, 0.2, notes({ { 61, true } }));
        renderAt(pace, 0.01, notes({ { 61, false } }));
        renderAt(pace, 0.2, notes({ { 63, true } }));
        renderAt(pace, 0.1, notes({ { 63, false } }));
        EXPECT_NEAR(processor->getProcessorForType("Reverb")->getMix(), 20.0, 0.05);
        processor->deliverAudioDecisions();
        auto* mix = processor->getParameterManager().getParam("Reverb_mix");
        EXPECT_NEAR(mix->convertFrom0to1(mix->getValue()), 20.0f, 0.1f);
    }
}

using Verod::Test::savedValue;

// A state or preset saved while phrase 0's LFOs hold the Delay mix and the global low-pass keeps
// the user's values; loaded again, it brings them back, and the phrase played again ends on them.
TEST_F(EndToEndTest, SavedWhileLfosHoldTargetsKeepsTheUsersValues)
{
    struct Target
    {
        const char* toggle;
        const juce::Identifier& lfo;
        const char* parameter;
        float userValue;
        float lfoPosition;
        float otherValue; // set before the load, so the load has something to undo
    };
    const Target targets[] = {
        { "delay_0", Verod::Plugin::Constants::DELAY_LFO_ID, "Delay_mix", 30.0f, 0.8f, 90.0f },
        { "hiCut_0", Verod::Plugin::Constants::HICUT_LFO_ID, "global_lo_pass", 8000.0f, 0.3f, 500.0f },
    };
    struct Path
    {
        const char* name;
        std::function<juce::MemoryBlock(PluginAudioProcessor&)> save;
        std::function<void(PluginAudioProcessor&, const juce::MemoryBlock&)> load;
    };
    const Path paths[] = {
        { "host state",
          [](PluginAudioProcessor& p) {
              juce::MemoryBlock state;
              p.getStateInformation(state);
              return state;
          },
          [](PluginAudioProcessor& p, const juce::MemoryBlock& state) {
              p.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
          } },
        { "preset",
          [](PluginAudioProcessor& p) {
              EXPECT_TRUE(p.savePreset("Held"));
              juce::MemoryBlock state;
              p.getPresetManager()->getUserPresetFile("Held").loadFileAsData(state);
              return state;
          },
          [](PluginAudioProcessor& p, const juce::MemoryBlock&) {
              auto& presets = *p.getPresetManager();
              EXPECT_TRUE(presets.loadPreset(presets.createPresetFromFile(presets.getUserPresetFile("Held"))));
          } },
    };
    auto& parameters = processor->getParameterManager();
    const auto shown = [&](const Target& t) {
        auto* parameter = parameters.getParam(t.parameter);
        return parameter->convertFrom0to1(parameter->getValue());
    };
    const auto pollModulation = [this] { processor->deliverAudioDecisions(); };

    for (const auto& path : paths)
    {
        SCOPED_TRACE(path.name);
        for (const auto& t : targets)
        {
            set(t.parameter, t.userValue);
            set(t.toggle, 1.0f);
            setFlatLfo(0, t.lfo, t.lfoPosition);
        }
        render(0.05);
        // The message thread runs while the phrase plays, so the parameters show the LFOs.
        renderAt(Pace::RealTime, 0.2, notes({ { 61, true } }));
        for (const auto& t : targets)
            ASSERT_NEAR(parameters.getParam(t.parameter)->getValue(), t.lfoPosition, 0.01f) << t.parameter;

        const auto state = path.save(*processor);
        for (const auto& t : targets)
            EXPECT_NEAR(savedValue(state, t.parameter), t.userValue, 0.01f * t.userValue) << t.parameter << " saved";

        render(0.1, notes({ { 61, false } }));
        for (const auto& t : targets)
            set(t.parameter, t.otherValue);
        pollModulation();
        path.load(*processor, state);
        render(0.05);
        pollModulation();
        for (const auto& t : targets)
            EXPECT_NEAR(shown(t), t.userValue, 0.01f * t.userValue) << t.parameter << " loaded";

        renderAt(Pace::RealTime, 0.2, notes({ { 61, true } }));
        renderAt(Pace::RealTime, 0.1, notes({ { 61, false } }));
        pollModulation();
        for (const auto& t : targets)
            EXPECT_NEAR(shown(t), t.userValue, 0.01f * t.userValue) << t.parameter << " after the phrase again";
        EXPECT_NEAR(processor->getProcessorForType("Delay")->getMix(), 30.0, 0.05) << "the delay plays it";
        for (const auto& t : targets)
            set(t.toggle, 0.0f);
        pollModulation();
    }
}

// What the user sets while phrase 0 plays, once its LFO no longer holds the target, stays at the
// phrase end and is what a save stores, also when a load switched the LFO off. What only the
// phrase moved (the LFO's last position, or a high-pass pushed by its link to the low-pass the LFO
// holds) belongs to the phrase: the end brings the user's value back, and a save keeps that.
TEST_F(EndToEndTest, WhatTheUserSetsDuringAPhraseStaysAndIsSaved)
{
    auto& parameters = processor->getParameterManager();
    const auto shown = [&](const char* id) {
        auto* parameter = parameters.getParam(id);
        return parameter->convertFrom0to1(parameter->getValue());
    };
    const auto saveState = [this] {
        juce::MemoryBlock state;
        processor->getStateInformation(state);
        return state;
    };
    const auto pollModulation = [this] { processor->deliverAudioDecisions(); };

    set("delay_0", 0.0f);
    set("Delay_mix", 50.0f);
    render(0.05);
    const auto delayLfoOffAt50 = saveState();

    const auto switchOffAndSet = [this](bool blockBeforeTheSave) {
        set("delay_0", 0.0f);
        renderAt(Pace::RealTime, 0.05);
        if (blockBeforeTheSave)
        {
            set("Delay_mix", 20.0f);
            renderAt(Pace::RealTime, 0.05);
            return;
        }
        // A block on a thread of its own makes that the audio thread, so the mix set here waits
        // for the next block, and the save comes first.
        std::thread audio([this] { render(0.01); });
        audio.join();
        set("Delay_mix", 20.0f);
    };
    struct Expected
    {
        const char* parameter;
        float value;
    };
    struct Case
    {
        const char* name;
        std::vector<std::pair<const char*, float>> before; // phrase 0's toggles among them
        const juce::Identifier& lfo;
        float lfoPosition;
        std::function<void()> whilePlaying;
        std::vector<Expected> expected; // saved while it plays, played and shown after its end
    };
    const std::vector<std::pair<const char*, float>> delayHeld { { "Delay_mix", 30.0f }, { "delay_0", 1.0f } };
    // The LFO holds the low-pass at 158.9 Hz; the link pushes the high-pass to 148.3 Hz.
    const std::vector<std::pair<const char*, float>> loPassHeld { { "global_lo_pass", 20000.0f },
                                                                   { "global_hi_pass", 1000.0f },
                                                                   { "hiCut_0", 1.0f },
                                                                   { "loCut_0", 0.0f } };
    // Both filters open, one LFO holding one of them.
    const std::vector<std::pair<const char*, float>> loPassOpen { { "global_lo_pass", 20000.0f },
                                                                   { "global_hi_pass", 20.0f },
                                                                   { "hiCut_0", 1.0f },
                                                                   { "loCut_0", 0.0f } };
    const std::vector<std::pair<const char*, float>> loPassAt800 { { "global_lo_pass", 800.0f },
                                                                    { "global_hi_pass", 20.0f },
                                                                    { "hiCut_0", 1.0f },
                                                                    { "loCut_0", 0.0f } };
    const std::vector<std::pair<const char*, float>> hiPassOpen { { "global_lo_pass", 20000.0f },
                                                                   { "global_hi_pass", 20.0f },
                                                                   { "hiCut_0", 0.0f },
                                                                   { "loCut_0", 1.0f } };
    const auto switchOffAndSetFilter = [&](const char* toggle, const char* filter, float value, const char* pushed,
                                           float pushedTo) {
        set(toggle, 0.0f);
        renderAt(Pace::RealTime, 0.05);
        set(filter, value);
        renderAt(Pace::RealTime, 0.05);
        EXPECT_NEAR(parameters.getValue(pushed), pushedTo, 0.01f * pushedTo) << "the link pushed " << pushed;
    };
    const Case cases[] = {
        { "LFO switched off, the mix left where it held it", delayHeld, Verod::Plugin::Constants::DELAY_LFO_ID, 0.8f,
          [&] {
              set("delay_0", 0.0f);
              renderAt(Pace::RealTime, 0.05);
          },
          { { "Delay_mix", 30.0f } } },
        { "LFO switched off, then the mix set", delayHeld, Verod::Plugin::Constants::DELAY_LFO_ID, 0.8f,
          [&] { switchOffAndSet(true); }, { { "Delay_mix", 20.0f } } },
        { "LFO switched off, then the mix set just before the save", delayHeld,
          Verod::Plugin::Constants::DELAY_LFO_ID, 0.8f, [&] { switchOffAndSet(false); }, { { "Delay_mix", 20.0f } } },
        { "a load switches the LFO off, then the mix set", delayHeld, Verod::Plugin::Constants::DELAY_LFO_ID, 0.8f,
          [&] {
              processor->setStateInformation(delayLfoOffAt50.getData(), static_cast<int>(delayLfoOffAt50.getSize()));
              renderAt(Pace::RealTime, 0.05);
              ASSERT_EQ(processor->getPhrasePlayer().getPhraseIndexPlaying(), 0) << "the phrase plays on";
              set("Delay_mix", 20.0f);
              renderAt(Pace::RealTime, 0.05);
          },
          { { "Delay_mix", 20.0f } } },
        { "the link pushes the high-pass", loPassHeld, Verod::Plugin::Constants::HICUT_LFO_ID, 0.3f,
          [&] { ASSERT_NEAR(shown("global_hi_pass"), 148.3f, 1.0f) << "the link pushed it"; },
          { { "global_hi_pass", 1000.0f }, { "global_lo_pass", 20000.0f } } },
        { "the link pushes the high-pass, then the user sets it", loPassHeld, Verod::Plugin::Constants::HICUT_LFO_ID,
          0.3f,
          [&] {
              set("global_hi_pass", 100.0f);
              renderAt(Pace::RealTime, 0.05);
          },
          { { "global_hi_pass", 100.0f }, { "global_lo_pass", 20000.0f } } },
        // The LFO off, the user's move of the other filter pushes the held one through the link:
        // still the phrase's, so it comes back to the user's value.
        { "LFO off, the user's high-pass pushes the held low-pass", loPassOpen, Verod::Plugin::Constants::HICUT_LFO_ID,
          0.3f, [&] { switchOffAndSetFilter("hiCut_0", "global_hi_pass", 1000.0f, "global_lo_pass", 1071.5f); },
          { { "global_hi_pass", 1000.0f }, { "global_lo_pass", 20000.0f } } },
        { "LFO off, the user's low-pass pushes the held high-pass", hiPassOpen, Verod::Plugin::Constants::LOCUT_LFO_ID,
          0.7f, [&] { switchOffAndSetFilter("loCut_0", "global_lo_pass", 2000.0f, "global_hi_pass", 1866.5f); },
          { { "global_hi_pass", 20.0f }, { "global_lo_pass", 2000.0f } } },
        // Past the user's own low-pass: the user's value is where the link pushes it.
        { "LFO off, the user's high-pass pushes past the user's low-pass", loPassAt800,
          Verod::Plugin::Constants::HICUT_LFO_ID, 0.3f,
          [&] { switchOffAndSetFilter("hiCut_0", "global_hi_pass", 1000.0f, "global_lo_pass", 1071.5f); },
          { { "global_hi_pass", 1000.0f }, { "global_lo_pass", 1071.5f } } },
        // With the LFO on, the same move: the phrase goes on holding the filter it moves.
        { "LFO on, the user's high-pass pushes the held low-pass", loPassOpen, Verod::Plugin::Constants::HICUT_LFO_ID,
          0.3f,
          [&] {
              set("global_hi_pass", 1000.0f);
              renderAt(Pace::RealTime, 0.05);
          },
          { { "global_hi_pass", 1000.0f }, { "global_lo_pass", 20000.0f } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (const auto& [id, value] : c.before)
            set(id, value);
        setFlatLfo(0, c.lfo, c.lfoPosition);
        render(0.05);
        // The message thread runs while the phrase plays, so the parameters show what it moved.
        renderAt(Pace::RealTime, 0.2, notes({ { 61, true } }));
        c.whilePlaying();

        const auto during = saveState();
        for (const auto& e : c.expected)
            EXPECT_NEAR(savedValue(during, e.parameter), e.value, 0.005f * e.value) << e.parameter << " saved during";

        renderAt(Pace::RealTime, 0.1, notes({ { 61, false } }));
        EXPECT_EQ(processor->getPhrasePlayer().getPhraseIndexPlaying(), -1);
        // This thread is the audio thread too: the value the sound has.
        for (const auto& e : c.expected)
            EXPECT_NEAR(parameters.getValue(e.parameter), e.value, 0.005f * e.value) << e.parameter << " played";
        pollModulation();
        const auto after = saveState();
        for (const auto& e : c.expected)
        {
            EXPECT_NEAR(shown(e.parameter), e.value, 0.005f * e.value) << e.parameter << " shown";
            EXPECT_NEAR(savedValue(after, e.parameter), e.value, 0.005f * e.value) << e.parameter << " saved after";
        }
        for (const auto* toggle : { "delay_0", "hiCut_0", "loCut_0" })
            set(toggle, 0.0f);
        render(0.05);
        pollModulation();
    }
}

// The user's moves of both filters while phrase 0's LFOs hold one or both of them, the LFOs
// switched off and on again between the moves: a save during the phrase, and what is played,
// shown and saved after its end, are what the same moves give without a phrase, less the moves of
// a filter whose LFO is on at that point (that filter comes back to its value from the phrase
// start, pushed only as far as the other filter's moves ask).
TEST_F(EndToEndTest, TheUsersFilterMovesDuringAPhraseEndAsWithoutIt)
{
    // Filter 0 is the high-pass, moved by the Low-Cut LFO; filter 1 the low-pass, by the High-Cut LFO.
    const std::array<const char*, 2> filters { "global_hi_pass", "global_lo_pass" };
    const std::array<const char*, 2> toggles { "loCut_0", "hiCut_0" };
    const std::array<const juce::Identifier*, 2> lfos { &Verod::Plugin::Constants::LOCUT_LFO_ID,
                                                        &Verod::Plugin::Constants::HICUT_LFO_ID };
    struct Step
    {
        enum Kind
        {
            Move, // the user sets the filter to value (Hz)
            Lfo,  // the filter's LFO switched on (value 1) or off (value 0)
            Save  // a state saved while the phrase plays
        } kind;
        int filter = 0;
        float value = 0.0f;
    };
    struct Sequence
    {
        std::string name;
        std::array<float, 2> start; // Hz, before the phrase
        std::array<bool, 2> lfosOn;
        std::array<float, 2> lfoPositions;
        std::vector<Step> steps;
    };
    // Position 0.8 of the cutoff range is 5023.8 Hz, 0.2 is 79.6 Hz.
    std::vector<Sequence> sequences {
        { "the high-pass set under the low-pass an LFO holds", { 20.0f, 800.0f }, { false, true }, { 0.5f, 0.8f },
          { { Step::Move, 0, 1000.0f }, { Step::Save } } },
        { "the same, the LFO switched off first", { 20.0f, 800.0f }, { false, true }, { 0.5f, 0.8f },
          { { Step::Lfo, 1, 0.0f }, { Step::Move, 0, 1000.0f }, { Step::Save } } },
        { "the low-pass set over the high-pass an LFO holds", { 3000.0f, 20000.0f }, { true, false }, { 0.2f, 0.5f },
          { { Step::Move, 1, 2000.0f }, { Step::Save } } },
        { "a move made while the LFO is off, the LFO then on again", { 1000.0f, 20000.0f }, { false, true },
          { 0.5f, 0.8f },
          { { Step::Lfo, 1, 0.0f }, { Step::Move, 1, 500.0f }, { Step::Save }, { Step::Lfo, 1, 1.0f } } },
    };

    auto& parameters = processor->getParameterManager();
    const auto hertz = [&](int filter, float position) {
        return parameters.getParam(filters[static_cast<std::size_t>(filter)])->convertFrom0to1(position);
    };
    std::mt19937 random(67);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int n = 0; n < 12; ++n)
    {
        Sequence sequence;
        sequence.name = "seeded " + std::to_string(n);
        const float loPosition = 0.1f + 0.9f * unit(random);
        sequence.start = { hertz(0, (loPosition - 0.05f) * unit(random)), hertz(1, loPosition) };
        const int lfoSet = static_cast<int>(random() % 3); // the high-pass's, the low-pass's, or both
        sequence.lfosOn = { lfoSet != 1, lfoSet != 0 };
        sequence.lfoPositions = { 0.05f + 0.9f * unit(random), 0.05f + 0.9f * unit(random) };
        const int steps = 5 + static_cast<int>(random() % 4);
        const int saveAt = static_cast<int>(random() % static_cast<unsigned>(steps));
        for (int i = 0; i < steps; ++i)
        {
            const int filter = static_cast<int>(random() % 2);
            if (i == saveAt)
                sequence.steps.push_back({ Step::Save });
            else if (random() % 3 == 0)
                sequence.steps.push_back({ Step::Lfo, filter, static_cast<float>(random() % 2) });
            else
                sequence.steps.push_back({ Step::Move, filter, hertz(filter, unit(random)) });
        }
        sequences.push_back(sequence);
    }

    const auto describe = [&](const Sequence& s) {
        juce::String text;
        text << "start " << s.start[0] << " / " << s.start[1] << " Hz, LFOs " << (s.lfosOn[0] ? "on" : "off") << " / "
             << (s.lfosOn[1] ? "on" : "off") << " at " << s.lfoPositions[0] << " / " << s.lfoPositions[1] << ";";
        for (const auto& step : s.steps)
            text << (step.kind == Step::Save ? juce::String(" save")
                     : step.kind == Step::Lfo ? juce::String(" LFO ") + juce::String(step.filter) + (step.value > 0.5f ? " on" : " off")
                                              : juce::String(" ") + filters[static_cast<std::size_t>(step.filter)] + " "
                                                    + juce::String(step.value));
        return text.toStdString();
    };
    const auto saveState = [this] {
        juce::MemoryBlock state;
        processor->getStateInformation(state);
        return state;
    };
    // What the message thread's timer does, done here so what is shown does not depend on when it runs.
    const auto deliver = [this] { processor->deliverAudioDecisions(); };
    const auto setStart = [&](const Sequence& s) {
        for (const auto* toggle : toggles)
            set(toggle, 0.0f);
        set(filters[0], 20.0f); // so setting the low-pass pushes nothing
        set(filters[1], s.start[1]);
        set(filters[0], s.start[0]);
    };
    // The LFOs as they stand after the first `count` steps.
    const auto lfosAfter = [](const Sequence& s, std::size_t count) {
        auto on = s.lfosOn;
        for (std::size_t i = 0; i < count; ++i)
            if (s.steps[i].kind == Step::Lfo)
                on[static_cast<std::size_t>(s.steps[i].filter)] = s.steps[i].value > 0.5f;
        return on;
    };
    // The first `count` steps' moves made without a phrase, less those of a filter whose LFO is on
    // after them.
    const auto withoutThePhrase = [&](const Sequence& s, std::size_t count) {
        const auto on = lfosAfter(s, count);
        setStart(s);
        for (std::size_t i = 0; i < count; ++i)
            if (s.steps[i].kind == Step::Move && !on[static_cast<std::size_t>(s.steps[i].filter)])
                set(filters[static_cast<std::size_t>(s.steps[i].filter)], s.steps[i].value);
        render(0.01);
        return std::array<float, 2> { parameters.getValue(filters[0]), parameters.getValue(filters[1]) };
    };
    const auto near = [](float value, float expected) { return std::abs(value - expected) <= 0.002f * expected; };

    for (const auto& s : sequences)
    {
        SCOPED_TRACE(s.name + ": " + describe(s));
        setStart(s);
        for (std::size_t f = 0; f < 2; ++f)
        {
            set(toggles[f], s.lfosOn[f] ? 1.0f : 0.0f);
            setFlatLfo(0, *lfos[f], s.lfoPositions[f]);
        }
        render(0.05);
        renderAt(Pace::EveryBlock, 0.1, notes({ { 61, true } }));
        ASSERT_EQ(processor->getPhrasePlayer().getPhraseIndexPlaying(), 0);
        juce::MemoryBlock during;
        std::size_t saveAfter = 0;
        for (std::size_t i = 0; i < s.steps.size(); ++i)
        {
            const auto& step = s.steps[i];
            const auto filter = static_cast<std::size_t>(step.filter);
            if (step.kind == Step::Save)
            {
                during = saveState();
                saveAfter = i;
                continue;
            }
            set(step.kind == Step::Move ? filters[filter] : toggles[filter], step.value);
            renderAt(Pace::EveryBlock, 0.03);
        }
        renderAt(Pace::EveryBlock, 0.1, notes({ { 61, false } }));
        ASSERT_EQ(processor->getPhrasePlayer().getPhraseIndexPlaying(), -1);
        // This thread is the audio thread too: the values the sound has.
        const std::array<float, 2> played { parameters.getValue(filters[0]), parameters.getValue(filters[1]) };
        deliver();
        const auto after = saveState();
        std::array<float, 2> shown {};
        for (std::size_t f = 0; f < 2; ++f)
        {
            auto* parameter = parameters.getParam(filters[f]);
            shown[f] = parameter->convertFrom0to1(parameter->getValue());
        }

        const auto expectedDuring = withoutThePhrase(s, saveAfter);
        const auto expectedAfter = withoutThePhrase(s, s.steps.size());
        for (std::size_t f = 0; f < 2; ++f)
        {
            const auto* id = filters[f];
            EXPECT_PRED2(near, savedValue(during, id), expectedDuring[f]) << id << " saved during";
            EXPECT_PRED2(near, played[f], expectedAfter[f]) << id << " played after";
            EXPECT_PRED2(near, shown[f], expectedAfter[f]) << id << " shown after";
            EXPECT_PRED2(near, savedValue(after, id), expectedAfter[f]) << id << " saved after";
        }
        deliver();
    }
}

// Renders one block on a thread of its own, as a host's audio thread would. A hook called inside
// the block (from the host's position query or at a phrase end) runs `landing` on this, the
// message thread, while the block waits, and the block then goes on.
class BlockHook : public Verod::Core::Phrase::PhrasePlayer::Listener
{
public:
    enum class At
    {
        PositionQuery, // after the block's parameter update, before its events
        PhraseEnd      // after the phrase has ended, before the values it moved come back
    };

    BlockHook(PluginAudioProcessor& p, At at) : m_processor(p), m_at(at)
    {
        m_processor.setPlayHead(&m_playHead);
        m_processor.getPhrasePlayer().addListener(this);
    }
    ~BlockHook() override
    {
        m_processor.getPhrasePlayer().removeListener(this);
        m_processor.setPlayHead(nullptr);
    }

    void renderBlock(juce::MidiBuffer midi, const std::function<void()>& landing)
    {
        std::atomic<bool> done { false };
        m_armed.store(true);
        std::thread audio([&] {
            juce::AudioBuffer<float> block(2, k_block);
            m_processor.processBlock(block, midi);
            done.store(true);
        });
        while (!m_reached.load() && !done.load())
            std::this_thread::yield();
        const bool reached = m_reached.load();
        if (reached)
        {
            landing();
            m_landed.store(true);
        }
        audio.join();
        EXPECT_TRUE(reached) << "the block never reached the hook";
        m_armed.store(false);
        m_reached.store(false);
        m_landed.store(false);
    }

private:
    void reach(At at)
    {
        if (at != m_at || !m_armed.exchange(false))
            return;
        m_reached.store(true);
        while (!m_landed.load())
            std::this_thread::yield();
    }
    void phraseStarted(int) override {}
    void phraseEnded(int) override { reach(At::PhraseEnd); }

    struct PlayHead final : juce::AudioPlayHead
    {
        explicit PlayHead(BlockHook* hook) : owner(hook) {}
        BlockHook* owner;
        juce::Optional<PositionInfo> getPosition() const override
        {
            owner->reach(At::PositionQuery);
            return {};
        }
    };

    PluginAudioProcessor& m_processor;
    const At m_at;
    PlayHead m_playHead { this };
    std::atomic<bool> m_armed { false }, m_reached { false }, m_landed { false };
};

// A preset loaded in the block that ends phrase 0 keeps its values, wherever in the block it
// lands and whether or not the message thread runs before the next block. Phrase 0's LFO holds
// the Delay mix (its end brings the saved value back); the Reverb mix it leaves alone (its end
// keeps what the user set meanwhile).
TEST_F(EndToEndTest, LoadInTheBlockAPhraseEndsInKeepsTheLoadedValues)
{
    set("delay_0", 1.0f);
    set("reverb_0", 0.0f);
    set("Delay_mix", 50.0f);
    set("Reverb_mix", 70.0f);
    render(0.05);
    juce::MemoryBlock loaded;
    processor->getStateInformation(loaded);

    struct Case
    {
        const char* name;
        std::optional<BlockHook::At> at; // none: the load comes a block before the release
        Pace whilePlaying;
        bool messageThreadRunsAfterTheBlock;
        // The user's Delay mix before the phrase: the loaded one leaves the parameter as it was,
        // while the audio thread plays the LFO's position.
        float usersDelayMix = 30.0f;
    };
    const Case cases[] = {
        { "a block earlier", std::nullopt, Pace::RealTime, true },
        { "a block earlier, loading what the parameter shows", std::nullopt, Pace::Never, false, 50.0f },
        { "after the update", BlockHook::At::PositionQuery, Pace::RealTime, false },
        { "after the update, message thread after the block", BlockHook::At::PositionQuery, Pace::RealTime, true },
        { "at the phrase end", BlockHook::At::PhraseEnd, Pace::RealTime, false },
        { "at the phrase end, message thread after the block", BlockHook::At::PhraseEnd, Pace::RealTime, true },
    };
    auto& parameters = processor->getParameterManager();
    const auto shown = [&](const char* id) {
        auto* parameter = parameters.getParam(id);
        return parameter->convertFrom0to1(parameter->getValue());
    };
    const auto load = [&] { processor->setStateInformation(loaded.getData(), static_cast<int>(loaded.getSize())); };
    // A turn of the message thread: its poll of what the audio thread decided, and every
    // message posted by then.
    const auto runMessageThread = [this] {
        processor->deliverAudioDecisions();
        bool reached = false;
        juce::MessageManager::callAsync([&reached] { reached = true; });
        while (!reached)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        set("Delay_mix", c.usersDelayMix);
        set("Reverb_mix", 20.0f);
        // The load brought back the phrase's LFO as its state holds it.
        setFlatLfo(0, Verod::Plugin::Constants::DELAY_LFO_ID, 0.9f);
        render(0.05);
        runMessageThread();
        renderAt(c.whilePlaying, 0.2, notes({ { 61, true } }));
        EXPECT_NEAR(processor->getProcessorForType("Delay")->getMix(), 90.0, 0.05) << "the LFO holds the delay's mix";

        if (!c.at)
        {
            load();
            render(0.01, notes({ { 61, false } }));
        }
        else
        {
            BlockHook hook(*processor, *c.at);
            hook.renderBlock(notes({ { 61, false } }), load);
        }
        if (c.messageThreadRunsAfterTheBlock)
            runMessageThread();
        render(0.05);
        EXPECT_EQ(processor->getPhrasePlayer().getPhraseIndexPlaying(), -1);
        EXPECT_NEAR(processor->getProcessorForType("Delay")->getMix(), 50.0, 0.05) << "the delay plays the loaded mix";
        EXPECT_NEAR(processor->getProcessorForType("Reverb")->getMix(), 70.0, 0.05) << "the reverb plays the loaded mix";
        runMessageThread();
        EXPECT_NEAR(shown("Delay_mix"), 50.0f, 0.1f);
        EXPECT_NEAR(shown("Reverb_mix"), 70.0f, 0.1f);
        render(0.05);
        EXPECT_NEAR(processor->getProcessorForType("Reverb")->getMix(), 70.0, 0.05) << "and goes on playing it";
    }
}

// Another thread holds the sampler's mutex on purpose while the key's own volume moves every
// block: the changes wait for the mutex, and applying them must not release the held note.
TEST_F(EndToEndTest, HeldNoteSurvivesItsKnobMovingWhileTheSamplerIsBusy)
{
    // A short release, so a note let go falls silent at once.
    set("release_2", 1.0f);
    render(0.2, notes({ { 52, true } }));
    std::atomic<bool> holding { false };
    std::atomic<bool> letGo { false };
    std::thread holder([&] {
        processor->getSampler().tryChangeAssignedSample(52, [&](auto&) {
            holding.store(true);
            while (!letGo.load())
                std::this_thread::yield();
        });
    });
    while (!holding.load())
        std::this_thread::yield();
    for (int i = 0; i < 10; ++i)
    {
        set("volume_2", -1.0f - 0.1f * static_cast<float>(i));
        render(0.01);
    }
    letGo.store(true);
    holder.join();
    render(0.1);
    const auto held = render(0.2);
    EXPECT_GT(held.getRMSLevel(0, 0, held.getNumSamples()), 0.1f) << "the note still sounds";
    render(0.3, notes({ { 52, false } }));
}

// A key's new voice goes live with its key's settings: played between the worker's swap-in and
// the message loop's run of the assignment's completion, it sounds at its key's volume from its
// first block, and it goes on sounding when the loop runs (nothing released the held note).
TEST_F(EndToEndTest, KeyPressedBeforeItsNewVoiceIsAnnouncedPlaysItsSettingsAndKeepsSounding)
{
    set("volume_2", -6.0f);
    render(0.05);
    const auto steadyLevel = [](const juce::AudioBuffer<float>& out) {
        return out.getRMSLevel(0, out.getNumSamples() / 2, out.getNumSamples() / 2);
    };
    const float settled = steadyLevel(render(0.3, notes({ { 52, true } })));
    render(0.3, notes({ { 52, false } }));
    ASSERT_GT(settled, 0.05f);

    // All fourteen samples are the same tone: key 2 sounds the same on sample 5.
    using Status = Verod::Core::Sampler::Sampler::KeyStatus;
    bool announced = false;
    processor->assignSample(52, 5, [&announced](bool) { announced = true; });
    const auto swappedIn = [this] {
        const auto binding = processor->getSampler().getKeyBinding(52);
        return binding.Status == Status::Ready && binding.SampleId == 5;
    };
    for (const double deadline = juce::Time::getMillisecondCounterHiRes() + Verod::Test::k_prepareTimeoutMs;
         !swappedIn() && juce::Time::getMillisecondCounterHiRes() < deadline;)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(swappedIn());

    const float pressed = steadyLevel(render(0.3, notes({ { 52, true } })));
    ASSERT_FALSE(announced);
    // The worker posts the completion after the swap-in: the loop runs until it has run.
    for (const double deadline = juce::Time::getMillisecondCounterHiRes() + 60000.0;
         !announced && juce::Time::getMillisecondCounterHiRes() < deadline;)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    ASSERT_TRUE(announced);
    const float afterTheLoop = steadyLevel(render(0.3));
    EXPECT_NEAR(pressed, settled, 0.05f * settled) << "the key's volume from the first block";
    EXPECT_NEAR(afterTheLoop, settled, 0.05f * settled) << "still held after the message loop ran";
    render(0.3, notes({ { 52, false } }));
}

// Switching a key from Latch to Hold releases its latched note. A key left on Hold keeps its held
// note until its note-off, also when a burst of automation overflows the parameters' change queue
// and every parameter is applied again.
TEST_F(EndToEndTest, OnlyASwitchFromLatchReleasesAKeysNote)
{
    set("release_2", 1.0f);
    const auto level = [](const juce::AudioBuffer<float>& out) {
        return out.getRMSLevel(0, out.getNumSamples() / 2, out.getNumSamples() / 2);
    };
    set("playback_2", 1.0f);
    render(0.2, notes({ { 52, true }, { 52, false } }));
    ASSERT_GT(level(render(0.2)), 0.05f) << "latched: sounds on after its note-off";
    set("playback_2", 0.0f);
    EXPECT_LT(level(render(0.2)), 1.0e-4f) << "released by the switch to Hold";

    render(0.2, notes({ { 52, true } }));
    for (int i = 0; i < 2100; ++i)
        set("volume_3", i % 2 == 0 ? -1.0f : -2.0f);
    EXPECT_GT(level(render(0.2)), 0.05f) << "held on Hold";
    EXPECT_LT(level(render(0.2, notes({ { 52, false } }))), 1.0e-4f) << "until its note-off";
}

// The meter shows the peak of the host's whole block, also of one longer than the prepared size,
// which plays as pieces. The note ends early in the block, so its later pieces are quieter.
TEST_F(EndToEndTest, MeterShowsThePeakOfTheWholeHostBlock)
{
    set("release_2", 1.0f);
    for (const int size : { k_block, 4 * k_block, 4 * k_block + 100 })
    {
        SCOPED_TRACE(size);
        render(0.3, notes({ { 52, true } }));
        juce::AudioBuffer<float> block(2, size);
        juce::MidiBuffer midi;
        midi.addEvent(juce::MidiMessage::noteOff(1, 52), k_block / 4);
        processor->processBlock(block, midi);
        const int lastPiece = (size - 1) / k_block * k_block;
        if (size > k_block)
        {
            ASSERT_LT(block.getMagnitude(0, lastPiece, size - lastPiece), 0.5f * block.getMagnitude(0, 0, size));
        }
        EXPECT_EQ(processor->getLeftPeak(), block.getMagnitude(0, 0, size));
        EXPECT_EQ(processor->getRightPeak(), block.getMagnitude(1, 0, size));
        render(0.1);
    }
}

// A host that plays, at 120 BPM: the position of a block's first sample.
struct HostPlayHead final : juce::AudioPlayHead
{
    juce::int64 samples = 0;
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying(true);
        info.setBpm(120.0);
        info.setTimeSignature(TimeSignature { 4, 4 });
        info.setTimeInSamples(samples);
        info.setTimeInSeconds(static_cast<double>(samples) / k_rate);
        const double ppq = static_cast<double>(samples) / k_rate * 2.0;
        info.setPpqPosition(ppq);
        info.setPpqPositionOfLastBarStart(4.0 * std::floor(ppq / 4.0));
        info.setBarCount(static_cast<juce::int64>(ppq / 4.0));
        return info;
    }
};

// A 1/16 synced phrase of notes and rests, started off the grid: in host blocks four times the
// prepared size its steps fall on the same samples as in blocks of the prepared size.
TEST_F(EndToEndTest, SyncedPhraseStepsLandOnTheSameSamplesInLongBlocks)
{
    set("rateQuant_0", 4.0f);
    set("syncPhrase_0", 1.0f);
    set("loopPhrase_0", 1.0f);
    auto& phrase = processor->getPhrasePlayer().getPhrase(0);
    for (int step = 0; step < 16; ++step)
        phrase.setKeyForStep(step, step % 2 == 0 ? 52 : Verod::Core::Phrase::Phrase::k_rest);
    render(0.05);

    constexpr int k_total = 48000;
    constexpr int k_phraseAt = 1000;
    auto play = [this](int blockSize)
    {
        HostPlayHead host;
        processor->setPlayHead(&host);
        juce::AudioBuffer<float> out(2, k_total);
        juce::AudioBuffer<float> block(2, blockSize);
        for (int start = 0; start < k_total; start += blockSize)
        {
            juce::MidiBuffer midi;
            if (k_phraseAt >= start && k_phraseAt < start + blockSize)
                midi.addEvent(juce::MidiMessage::noteOn(1, 61, 1.0f), k_phraseAt - start);
            host.samples = start;
            processor->processBlock(block, midi);
            out.copyFrom(0, start, block, 0, 0, blockSize);
        }
        juce::MidiBuffer release = notes({ { 61, false } });
        processor->processBlock(block, release);
        processor->setPlayHead(nullptr);
        render(0.5);
        return out;
    };
    const auto prepared = play(k_block);
    const auto longBlocks = play(4 * k_block);
    ASSERT_GT(prepared.getMagnitude(0, 0, k_total), 0.1f);
    float worst = 0.0f;
    for (int i = 0; i < k_total; ++i)
        worst = std::max(worst, std::abs(prepared.getSample(0, i) - longBlocks.getSample(0, i)));
    // A step a sample early or late differs by one step of the tone; a misplaced step by a note.
    EXPECT_LT(worst, 0.1f);
}
} // namespace
