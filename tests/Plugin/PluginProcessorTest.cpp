#include "DSP/BitCrusher/VerodBitCrusher.h"
#include "DSP/Delay/VerodDelay.h"
#include "DSP/Modulation/VerodModulation.h"
#include "DSP/Reverb/VerodReverb.h"
#include "DSP/Speaker/VerodSpeaker.h"
#include "Plugin/Constants.h"
#include "Plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>
#include <memory>
#include <thread>

namespace
{
using Verod::Plugin::PluginAudioProcessor;

constexpr double k_rate = 48000.0;
constexpr int k_block = 480;

juce::Array<juce::var> order(std::initializer_list<const char*> names)
{
    juce::Array<juce::var> result;
    for (const auto* name : names)
        result.add(juce::String(name));
    return result;
}

std::vector<juce::String> slotTypes(const PluginAudioProcessor& processor)
{
    std::vector<juce::String> types;
    for (size_t slot = 0; slot < 3; ++slot)
        if (auto* effect = processor.getEffectInSlot(slot))
            types.push_back(effect->getType().toString());
    return types;
}

class ProcessorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor = std::make_unique<PluginAudioProcessor>();
        processor->prepareToPlay(k_rate, k_block);
    }

    void set(const juce::String& id, float value) { processor->getParameterManager().setValue(id, value, true); }

    // The audio block after the voices: parameter callbacks, effect path, reorder.
    void pump(juce::AudioBuffer<float>& buffer)
    {
        processor->getParameterManager().update();
        processor->processVoiceOutput(buffer);
        processor->processSwapInstructions();
    }

    // A sine through the output path, block by block; returns the output.
    juce::AudioBuffer<float> renderSine(double frequency, double seconds, float amplitude = 0.5f)
    {
        const int total = static_cast<int>(seconds * k_rate);
        juce::AudioBuffer<float> out(2, total);
        juce::AudioBuffer<float> block(2, k_block);
        for (int start = 0; start < total; start += k_block)
        {
            const int n = std::min(k_block, total - start);
            block.setSize(2, n, false, false, true);
            for (int i = 0; i < n; ++i)
            {
                const auto value = amplitude * static_cast<float>(std::sin(2.0 * juce::MathConstants<double>::pi * frequency * (start + i) / k_rate));
                block.setSample(0, i, value);
                block.setSample(1, i, value);
            }
            pump(block);
            for (int channel = 0; channel < 2; ++channel)
                out.copyFrom(channel, start, block, channel, 0, n);
        }
        return out;
    }

    static double rmsOfSecondHalf(const juce::AudioBuffer<float>& buffer)
    {
        const int half = buffer.getNumSamples() / 2;
        return static_cast<double>(buffer.getRMSLevel(0, half, buffer.getNumSamples() - half));
    }

    std::unique_ptr<PluginAudioProcessor> processor;
};

TEST_F(ProcessorTest, HostSeesTheParametersInDeclarationOrder)
{
    const auto& parameters = processor->getParameters();
    ASSERT_EQ(parameters.size(), 408);
    auto idAt = [&](int index) { return dynamic_cast<juce::AudioProcessorParameterWithID*>(parameters[index])->paramID; };
    EXPECT_EQ(idAt(0), "Delay_power");
    EXPECT_EQ(idAt(parameters.size() - 1), "macro_3");

    int loPass = -1;
    for (int i = 0; i < parameters.size(); ++i)
        if (idAt(i) == "global_lo_pass")
            loPass = i;
    ASSERT_GT(loPass, 0);
    EXPECT_TRUE(idAt(loPass - 1).startsWith("Modulation") || idAt(loPass - 1).startsWith("modulation"));
    EXPECT_EQ(idAt(loPass + 5), "output_vol");
    EXPECT_EQ(idAt(loPass + 6), "sampleStart_0");
}

TEST_F(ProcessorTest, GlobalParameterTexts)
{
    struct Case
    {
        const ParameterManager::ParamData& param;
        float value;
        const char* text;
    };
    const Case cases[] = {
        { processor->getLoPassParam(), 440.0f, "440Hz" },
        { processor->getLoPassParam(), 999.9f, "999Hz" },
        { processor->getHiPassParam(), 1000.0f, "1.0kHz" },
        { processor->getLoPassParam(), 12345.0f, "12.3kHz" },
        { processor->getOutputParam(), -59.9f, "-inf" },
        { processor->getOutputParam(), -60.0f, "-inf" },
        { processor->getOutputParam(), -59.8f, "-59.8dB" },
        { processor->getOutputParam(), 0.0f, "0.0dB" },
        { processor->getToneParam(), 12.5f, "13%" },
        { processor->getToneParam(), -12.5f, "-13%" },
        { processor->getGlobalDryParam(), 33.3f, "33.3%" },
        { processor->getGlobalWetParam(), 50.0f, "50%" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.param.floatToText(c.value, 0), c.text) << c.param.id << " at " << c.value;
}

TEST_F(ProcessorTest, LatencyAndEffectSubBlockFollowTheRate)
{
    struct Case
    {
        double rate;
        int latency;
        int subBlock;
    };
    for (const auto& c : { Case { 44100.0, 220, 662 }, Case { 48000.0, 240, 720 }, Case { 96000.0, 480, 1440 } })
    {
        processor->prepareToPlay(c.rate, 512);
        EXPECT_EQ(processor->getLatencySamples(), c.latency) << c.rate;
        EXPECT_EQ(processor->getEffectSubBlockLength(), c.subBlock) << c.rate;
    }
}

// The delays' lines hold what their settings can reach and no more: the slot's four bars at the
// slowest tempo it may be given (a host's tempo may be as slow as 30 BPM, the stand-alone app's
// clock stays at 120), the macros' unsynced delay the millisecond range.
TEST(ProcessorDelayLines, HoldWhatTheirTempoAndTimesCanReach)
{
    struct Case
    {
        const char* label;
        bool standalone;
        double slotSeconds;
    };
    for (const auto& c : { Case { "in a host", false, 32.0 }, Case { "stand-alone", true, 8.0 } })
    {
        // The processor asks the framework at construction whether it runs as the stand-alone app.
        const auto hosted = juce::JUCEApplicationBase::createInstance;
        if (c.standalone)
            juce::JUCEApplicationBase::createInstance = [] { return static_cast<juce::JUCEApplicationBase*>(nullptr); };
        auto processor = std::make_unique<PluginAudioProcessor>();
        juce::JUCEApplicationBase::createInstance = hosted;
        processor->prepareToPlay(k_rate, k_block);

        auto* slot = dynamic_cast<VerodDelay*>(processor->getProcessorForType("Delay"));
        ASSERT_NE(slot, nullptr);
        const VerodDelay* macro = nullptr;
        const auto& macros = processor->getMacroHandler();
        for (size_t i = 0; i < macros.getNumModules(); ++i)
            if (auto* delay = dynamic_cast<const VerodDelay*>(macros.getModule(i)))
                macro = delay;
        ASSERT_NE(macro, nullptr);
        for (const auto& [delay, seconds] : { std::pair { static_cast<const VerodDelay*>(slot), c.slotSeconds },
                                              std::pair { macro, VerodDelay::k_longestTimeSeconds } })
        {
            const int needed = static_cast<int>(std::ceil(seconds * k_rate));
            EXPECT_GE(delay->getLineCapacity(true), needed) << c.label << ", " << seconds << " s";
            EXPECT_LE(delay->getLineCapacity(true), needed + 2) << c.label << ", " << seconds << " s";
        }
        processor->releaseResources();
    }
}

// A host that releases the processor gets the render workers' cores back; the next preparation
// brings them again.
TEST_F(ProcessorTest, ReleaseStopsTheRenderWorkersAndPreparationRestartsThem)
{
    processor->getSampler().setRenderWorkers(2);
    for (int round = 0; round < 2; ++round)
    {
        processor->prepareToPlay(k_rate, k_block);
        EXPECT_EQ(processor->getSampler().getNumRenderWorkers(), 2) << "round " << round;
        processor->releaseResources();
        EXPECT_EQ(processor->getSampler().getNumRenderWorkers(), 0) << "round " << round;
    }
}

TEST_F(ProcessorTest, KeyTablesMapWhiteKeysOnly)
{
    const std::pair<int, int> notes[] = { { 48, 0 }, { 59, 6 }, { 60, 7 }, { 71, 13 }, { 47, -1 }, { 49, -1 }, { 61, -1 }, { 72, -1 } };
    for (const auto& [note, index] : notes)
        EXPECT_EQ(processor->getSampleKeyIndexFromMidiNote(note), index) << note;
    EXPECT_EQ(processor->getMidiNoteFromSampleKeyIndex(3), 53);
    EXPECT_EQ(processor->getMidiNoteFromSampleKeyIndex(14), -1);
    EXPECT_EQ(processor->getDspParameterSet("Speaker"), nullptr);
    EXPECT_THROW(processor->getSampleParameterSet(14), std::out_of_range);
}

TEST_F(ProcessorTest, ConstructionWithoutBanksLeavesDefaultOrderAndNoActiveBank)
{
    EXPECT_TRUE(processor->getSampleIds().empty());
    EXPECT_EQ(slotTypes(*processor), (std::vector<juce::String> { "Delay", "Reverb", "Modulation" }));
    EXPECT_EQ(processor->getDspOrderArray(), order({ "Delay", "Reverb", "Modulation" }));
    EXPECT_TRUE(PluginAudioProcessor::getDataDirectory().getChildFile("Content/Kits").isDirectory());
}

//==============================================================================
// Effect reorder

class ReorderTest : public ProcessorTest
{
protected:

    void drainQueuedOrder()
    {
        // The constructor and the prepare leave the default order queued; play it out.
        juce::AudioBuffer<float> block(2, k_block);
        for (int i = 0; i < 10; ++i)
        {
            block.clear();
            pump(block);
        }
    }
};

TEST_F(ReorderTest, OnlyMovedSlotsFadeAndTheSwapIsClickFree)
{
    for (const auto* id : { "Delay_power", "Reverb_power", "Modulation_power" })
        set(id, 1.0f);
    drainQueuedOrder();
    auto* modulation = processor->getProcessorForType("Modulation");

    processor->writeDspOrderArray(order({ "Reverb", "Delay", "Modulation" }));
    EXPECT_EQ(processor->getNumQueuedReorders(), 1);

    // Render a steady sine through the reorder; the Modulation must never switch off.
    const int total = static_cast<int>(k_rate);
    juce::AudioBuffer<float> block(2, k_block);
    float previous = 0.0f;
    float largestJump = 0.0f;
    bool modulationStayedOn = true;
    for (int start = 0; start < total; start += k_block)
    {
        for (int i = 0; i < k_block; ++i)
        {
            const auto value = 0.5f * static_cast<float>(std::sin(2.0 * juce::MathConstants<double>::pi * 220.0 * (start + i) / k_rate));
            block.setSample(0, i, value);
            block.setSample(1, i, value);
        }
        pump(block);
        modulationStayedOn = modulationStayedOn && modulation->isPowered();
        for (int i = 0; i < k_block; ++i)
        {
            const float sample = block.getSample(0, i);
            if (start + i > k_block)
                largestJump = std::max(largestJump, std::abs(sample - previous));
            previous = sample;
        }
    }

    EXPECT_EQ(slotTypes(*processor), (std::vector<juce::String> { "Reverb", "Delay", "Modulation" }));
    EXPECT_TRUE(modulationStayedOn);
    for (size_t slot = 0; slot < 3; ++slot)
        EXPECT_TRUE(processor->getEffectInSlot(slot)->isPowered()) << slot;
    // A 220 Hz sine at 0.5 moves at most 0.0144 per sample; a cut would jump far more.
    const float sineStep = 0.5f * static_cast<float>(2.0 * juce::MathConstants<double>::pi * 220.0 / k_rate);
    EXPECT_LT(largestJump, 2.0f * sineStep + 0.01f);
}

TEST_F(ReorderTest, FullQueueDropsTheNewestInstruction)
{
    drainQueuedOrder();
    for (int i = 0; i < 26; ++i)
        processor->writeDspOrderArray(i % 2 == 0 ? order({ "Modulation", "Reverb", "Delay" }) : order({ "Delay", "Reverb", "Modulation" }));
    EXPECT_EQ(processor->getNumQueuedReorders(), PluginAudioProcessor::REORDER_QUEUE_CAPACITY - 1);

    // The newest waiting order, the 24th (index 23, odd), is the one carried out.
    drainQueuedOrder();
    EXPECT_EQ(slotTypes(*processor), (std::vector<juce::String> { "Delay", "Reverb", "Modulation" }));
}

TEST_F(ReorderTest, MalformedOrdersNeverLoseAnEffect)
{
    drainQueuedOrder();
    const juce::Array<juce::var> orders[] = {
        order({ "Reverb" }),
        order({ "Modulation", "Modulation", "Modulation" }),
        order({ "Speaker", "Delay", "Bogus", "Reverb", "Modulation" }),
        {},
    };
    for (const auto& malformed : orders)
    {
        processor->writeDspOrderArray(malformed);
        drainQueuedOrder();
        auto types = slotTypes(*processor);
        std::sort(types.begin(), types.end());
        EXPECT_EQ(types, (std::vector<juce::String> { "Delay", "Modulation", "Reverb" })) << juce::JSON::toString(malformed);
    }
    // The repaired order keeps the names it could use, in their order.
    processor->writeDspOrderArray(order({ "Modulation", "Modulation" }));
    drainQueuedOrder();
    EXPECT_EQ(slotTypes(*processor), (std::vector<juce::String> { "Modulation", "Delay", "Reverb" }));
}

TEST_F(ReorderTest, OrderChangedOffTheMessageThreadReachesOnlyALiveProcessor)
{
    drainQueuedOrder();
    // A change from another thread is handed to the message thread, which queues the reorder.
    std::thread writer([this] { processor->writeDspOrderArray(order({ "Reverb", "Modulation", "Delay" })); });
    writer.join();
    EXPECT_EQ(processor->getNumQueuedReorders(), 0);
    // Messages run in the order they were posted: once one posted now has run, so has the writer's.
    const auto runPostedMessages = [] {
        bool reached = false;
        juce::MessageManager::callAsync([&reached] { reached = true; });
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + 60000.0;
        while (!reached && juce::Time::getMillisecondCounterHiRes() < deadline)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
        return reached;
    };
    ASSERT_TRUE(runPostedMessages());
    EXPECT_EQ(processor->getNumQueuedReorders(), 1);

    // Here the processor is gone before that message runs, which must then find nothing to call.
    std::thread late([this] { processor->writeDspOrderArray(order({ "Delay", "Reverb", "Modulation" })); });
    late.join();
    processor.reset();
    EXPECT_TRUE(runPostedMessages()) << "the handed-over message ran before this one";
}

TEST_F(ReorderTest, EffectSwitchedOffStaysOffAfterReorder)
{
    set("Delay_power", 0.0f);
    set("Reverb_power", 1.0f);
    drainQueuedOrder();
    processor->writeDspOrderArray(order({ "Reverb", "Delay", "Modulation" }));
    drainQueuedOrder();
    EXPECT_FALSE(processor->getProcessorForType("Delay")->isPowered());
    EXPECT_TRUE(processor->getProcessorForType("Reverb")->isPowered());
}

//==============================================================================
// Output stage

TEST_F(ProcessorTest, ToneTiltsTheSumAroundItsShelves)
{
    set("dry", 100.0f);
    set("wet", 0.0f);
    set("tone", 100.0f);
    struct Case
    {
        double frequency;
        double expectedDb;
    };
    for (const auto& c : { Case { 10000.0, 6.0 }, Case { 50.0, -6.0 } })
    {
        const auto out = renderSine(c.frequency, 1.0);
        const double gainDb = 20.0 * std::log10(rmsOfSecondHalf(out) / (0.5 / std::sqrt(2.0)));
        EXPECT_NEAR(gainDb, c.expectedDb, 0.5) << c.frequency;
    }
}

TEST_F(ProcessorTest, MacrosAtZeroLeaveTheSignalUnchanged)
{
    set("dry", 100.0f);
    set("wet", 0.0f);
    const auto out = renderSine(440.0, 0.5);
    const int settled = static_cast<int>(0.2 * k_rate);
    float worst = 0.0f;
    for (int i = settled; i < out.getNumSamples(); ++i)
    {
        const auto in = 0.5f * static_cast<float>(std::sin(2.0 * juce::MathConstants<double>::pi * 440.0 * i / k_rate));
        worst = std::max(worst, std::abs(out.getSample(0, i) - in));
    }
    EXPECT_LT(worst, 1.0e-6f);
}

// Inside the processor's own chain each macro sets the mix of exactly its modules (and Warmer
// the bit-crusher's depth); every other module stays where it was.
TEST_F(ProcessorTest, EachMacroDrivesItsOwnModulesOfTheChain)
{
    const auto& chain = processor->getMacroHandler();
    const std::vector<juce::String> order { "Saturation", "Bitcrusher", "Speaker", "Doubler", "Delay", "Reverb" };
    ASSERT_EQ(chain.getNumModules(), order.size());
    for (size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ(chain.getModule(i)->getType().toString(), order[i]) << i;

    const auto& crusher = dynamic_cast<const VerodBitCrusher&>(*chain.getModule(1));
    const double levelsAtZero = crusher.getLevels();
    struct Case
    {
        const char* name;
        std::vector<juce::String> mixed;
        bool setsBits;
    };
    const Case cases[] = {
        { "Warmer", { "Saturation" }, true },
        { "Speaker", { "Speaker", "Bitcrusher" }, false },
        { "Doubler", { "Doubler" }, false },
        { "Ethereal", { "Reverb", "Delay" }, false },
    };
    juce::AudioBuffer<float> block(2, k_block);
    pump(block); // the first update applies every parameter once; later ones only what changed
    for (int macro = 0; macro < 4; ++macro)
    {
        const auto& c = cases[macro];
        const auto id = "macro_" + juce::String(macro);
        set(id, 60.0f);
        block.clear();
        pump(block);
        for (size_t i = 0; i < chain.getNumModules(); ++i)
        {
            const auto* module = chain.getModule(i);
            const bool driven = std::find(c.mixed.begin(), c.mixed.end(), module->getType().toString()) != c.mixed.end();
            EXPECT_EQ(module->getMix(), driven ? 60.0 : 0.0) << c.name << " on " << module->getType().toString();
        }
        EXPECT_EQ(crusher.getLevels() != levelsAtZero, c.setsBits) << c.name << " on the bit depth";
        set(id, 0.0f);
        pump(block);
    }
}

// The global low-pass and high-pass shape the wet path only, as second-order filters at their
// cutoffs, and a new cutoff is reached by a glide, never a jump.
TEST_F(ProcessorTest, GlobalFiltersShapeTheWetPathAndGlideToTheirCutoffs)
{
    set("dry", 0.0f);
    set("wet", 100.0f);
    struct Case
    {
        const char* label;
        float loPassHz, hiPassHz;
        double frequency, expectedDb, toleranceDb;
    };
    const Case cases[] = {
        { "low-pass, an octave and more below", 1000.0f, 20.0f, 100.0, 0.0, 0.5 },
        { "low-pass at its cutoff", 1000.0f, 20.0f, 1000.0, -3.5, 0.5 },
        { "low-pass, three octaves above", 1000.0f, 20.0f, 10000.0, -42.7, 2.0 },
        { "high-pass, three octaves above", 20000.0f, 1000.0f, 10000.0, 0.0, 0.5 },
        { "high-pass at its cutoff", 20000.0f, 1000.0f, 1000.0, -3.5, 0.5 },
        { "high-pass, three octaves below", 20000.0f, 1000.0f, 100.0, -40.0, 2.0 },
    };
    const double inputRms = 0.5 / std::sqrt(2.0);
    for (const auto& c : cases)
    {
        set("global_lo_pass", c.loPassHz);
        set("global_hi_pass", c.hiPassHz);
        const auto out = renderSine(c.frequency, 0.3);
        EXPECT_NEAR(20.0 * std::log10(rmsOfSecondHalf(out) / inputRms), c.expectedDb, c.toleranceDb) << c.label;
    }

    // A 4 kHz tone while the low-pass moves from the top of its range to the bottom: the level
    // falls from -1 dB to -40 dB as the cutoff glides past, over several milliseconds.
    set("global_hi_pass", 20.0f);
    set("global_lo_pass", 20000.0f);
    renderSine(4000.0, 0.2);
    set("global_lo_pass", 20.0f);
    const auto out = renderSine(4000.0, 0.05);
    constexpr int period = 12; // one period of 4 kHz at 48 kHz
    const auto periodOf = [&](double belowDb) {
        int p = 0;
        while (p + period <= out.getNumSamples()
               && 20.0 * std::log10(static_cast<double>(out.getRMSLevel(0, p, period)) / inputRms) > belowDb)
            p += period;
        return p;
    };
    const double startMs = periodOf(-1.0) * 1000.0 / k_rate;
    const double glideMs = (periodOf(-40.0) - periodOf(-1.0)) * 1000.0 / k_rate;
    EXPECT_LE(startMs, 16.0) << "the glide begins at the next 15 ms sub-block";
    EXPECT_TRUE(glideMs >= 4.0 && glideMs <= 12.0) << glideMs << " ms from -1 dB to -40 dB";
}

// Each slot's mix parameter reaches its own effect every block (no phrase plays, so no LFO
// stands in for it).
TEST_F(ProcessorTest, EachEffectMixReachesItsOwnEffect)
{
    struct Case
    {
        const char* id;
        juce::Identifier type;
        float percent;
        double expectedMix;
    };
    // The modulation's default mode is a chorus, which takes half the mix in the effect's blend.
    const Case cases[] = { { "Delay_mix", VerodDelay::k_type, 25.0f, 25.0 },
                           { "Reverb_mix", VerodReverb::k_type, 50.0f, 50.0 },
                           { "Modulation_mix", VerodModulation::k_type, 75.0f, 37.5 } };
    for (const auto& c : cases)
        set(c.id, c.percent);
    renderSine(440.0, 0.05);
    for (const auto& c : cases)
    {
        const auto* effect = processor->getProcessorForType(c.type);
        ASSERT_NE(effect, nullptr) << c.id;
        EXPECT_EQ(effect->getMix(), c.expectedMix) << c.id;
    }
}

// What a link decides on the audio thread sounds in the block that decides it; only the
// parameters it moves hear of it later, from the message thread, which never runs here.
TEST_F(ProcessorTest, LinkResultsSoundInTheBlockThatDecidesThem)
{
    // The delay's right time follows the left one while the lock is on.
    set("delay_lr_lock", 1.0f);
    set("delay_l_time", 250.0f);
    renderSine(440.0, 0.01);
    auto* delay = dynamic_cast<VerodDelay*>(processor->getProcessorForType(VerodDelay::k_type));
    ASSERT_NE(delay, nullptr);
    EXPECT_FLOAT_EQ(delay->getTargetTimeMs(false), 250.0f);

    // A low-pass pulled below the high-pass (at 1.3 kHz) pushes it down ahead of itself, so a
    // 100 Hz tone passes both (-13 dB) instead of meeting the high-pass's -44 dB.
    set("dry", 0.0f);
    set("wet", 100.0f);
    auto& parameters = processor->getParameterManager();
    parameters.setNormValue("global_hi_pass", 0.6f, true);
    renderSine(100.0, 0.1);
    parameters.setNormValue("global_lo_pass", 0.3f, true);
    const auto out = renderSine(100.0, 0.1);
    EXPECT_GT(20.0 * std::log10(rmsOfSecondHalf(out) / (0.5 / std::sqrt(2.0))), -20.0);
}

TEST_F(ProcessorTest, OutputAtMinimumGivesExactSilenceAfterItsRamp)
{
    set("output_vol", -60.0f);
    const auto out = renderSine(440.0, 0.1);
    const int afterRamp = static_cast<int>(0.02 * k_rate) + 1;
    EXPECT_EQ(out.getMagnitude(afterRamp, out.getNumSamples() - afterRamp), 0.0f);
}

// The whole output path with every effect slot on and every macro at full renders a fixed signal
// to exactly the samples it rendered when the fingerprint was taken: a change of any output bit
// anywhere in the effects fails here.
TEST_F(ProcessorTest, FullEffectPathRendersTheSamplesItRenderedBefore)
{
    // Blocks of the speaker convolution's own partition, so its position within a partition is
    // the same whichever block its responses arrive in.
    constexpr int block512 = 512;
    processor->prepareToPlay(k_rate, block512);
    for (const auto* power : { "Delay_power", "Reverb_power", "Modulation_power" })
        set(power, 1.0f);
    for (int macro = 0; macro < 4; ++macro)
        set("macro_" + juce::String(macro), 100.0f);

    // The speaker's responses load on their own threads (its convolutions pass their input
    // unchanged until then): wait until both are built, so the first block takes them and the
    // switch to them fades out on silence over the same blocks, and every run starts from the
    // same state.
    auto& speaker = dynamic_cast<VerodSpeaker&>(*processor->getMacroHandler().getModule(2));
    for (const bool first : { true, false })
    {
        auto& convolution = speaker.getIRMixer().getConvolution(first);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (convolution.isLoadWaiting() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    juce::AudioBuffer<float> block(2, block512);
    for (int i = 0; i < 400; ++i)
    {
        block.setSize(2, block512, false, false, true);
        block.clear();
        pump(block);
    }
    ASSERT_GT(speaker.getIRMixer().getConvolution(true).getCurrentResponseLength(), 1);
    ASSERT_GT(speaker.getIRMixer().getConvolution(false).getCurrentResponseLength(), 1);

    // Half a second of a buzzy tone, then its tails.
    std::uint64_t hash = 14695981039346656037ull;
    for (int start = 0; start < static_cast<int>(1.5 * k_rate); start += block512)
    {
        block.setSize(2, block512, false, false, true);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < block512; ++i)
            {
                const double t = (start + i) / k_rate;
                double value = 0.0;
                for (int k = 1; k <= 8; ++k)
                    value += std::sin(2.0 * juce::MathConstants<double>::pi * 196.0 * (1.0 + 0.003 * channel) * k * t) / k;
                block.setSample(channel, i, t < 0.5 ? static_cast<float>(0.25 * value) : 0.0f);
            }
        pump(block);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < block512; ++i)
            {
                std::uint32_t bits = 0;
                const float value = block.getSample(channel, i);
                std::memcpy(&bits, &value, sizeof bits);
                hash = (hash ^ bits) * 1099511628211ull;
            }
    }
    EXPECT_EQ(hash, 0x52aa69b4831fc50cull) << std::hex << "0x" << hash << "ull";
}

//==============================================================================
// Host state

class HostStateTest : public ProcessorTest
{
protected:
    juce::MemoryBlock save()
    {
        juce::MemoryBlock bytes;
        processor->getStateInformation(bytes);
        return bytes;
    }
};

TEST_F(HostStateTest, UnreadableStatesChangeNothing)
{
    set("tone", 40.0f);
    const auto before = save();
    juce::ValueTree wrongType("something_else");
    wrongType.setProperty("tone", 3, nullptr);
    juce::MemoryOutputStream wrongBytes;
    wrongType.writeToStream(wrongBytes);
    const juce::MemoryBlock garbage("\x01\x02not a tree at all", 19);

    for (const auto& bytes : { garbage, juce::MemoryBlock(), wrongBytes.getMemoryBlock() })
    {
        EXPECT_FALSE(processor->loadStateInformation(bytes.getData(), static_cast<int>(bytes.getSize())));
        EXPECT_EQ(save(), before);
    }
}

TEST_F(HostStateTest, RestoreBringsBackParametersOrderKeyAndOctave)
{
    set("tone", 40.0f);
    set("macro_2", 25.0f);
    processor->writeDspOrderArray(order({ "Modulation", "Delay", "Reverb" }));
    processor->setSamplerKey(Verod::Core::Music::Key(Verod::Core::Music::NoteName::A, Verod::Core::Music::MinorScale));
    processor->getParameterManager().getAPVTS().state.setProperty(Verod::Plugin::Constants::OCT_OFFSET_ID, 1, nullptr);
    // Changed right before saving, with no message loop in between.
    set("output_vol", -6.0f);
    const auto bytes = save();

    PluginAudioProcessor restored;
    restored.prepareToPlay(k_rate, k_block);
    ASSERT_TRUE(restored.loadStateInformation(bytes.getData(), static_cast<int>(bytes.getSize())));

    auto& parameters = restored.getParameterManager();
    EXPECT_NEAR(parameters.getValue("tone"), 40.0f, 1e-4f);
    EXPECT_NEAR(parameters.getValue("macro_2"), 25.0f, 1e-4f);
    EXPECT_NEAR(parameters.getValue("output_vol"), -6.0f, 1e-4f);
    EXPECT_EQ(restored.getDspOrderArray(), order({ "Modulation", "Delay", "Reverb" }));
    EXPECT_EQ(restored.getSamplerKey().getRoot().getName(), Verod::Core::Music::NoteName::A);
    EXPECT_FALSE(restored.getSamplerKey().isMajor());
    EXPECT_EQ(restored.getOctaveOffset(), 1);
}

// A state in the framework's binary value-tree format, written out here by its rules rather than
// by the framework, so that a drift of the layout shows even when saving and loading still agree:
// a name is its UTF-8 bytes and a zero; a count is one byte giving how many little-endian bytes
// follow (the top bit marks a negative count); a value is its byte count, a type byte and its bytes.
class StateBytes
{
public:
    StateBytes& tree(const std::string& type, int numProperties)
    {
        name(type);
        return count(numProperties);
    }
    StateBytes& children(int numChildren) { return count(numChildren); }
    StateBytes& integer(const std::string& property, std::int32_t value)
    {
        name(property);
        count(5).byte(1);
        for (int shift = 0; shift < 32; shift += 8)
            byte(static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> shift));
        return *this;
    }
    StateBytes& boolean(const std::string& property, bool value)
    {
        name(property);
        return count(1).byte(value ? 2 : 3);
    }
    StateBytes& number(const std::string& property, double value)
    {
        name(property);
        count(9).byte(4);
        std::uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        for (int shift = 0; shift < 64; shift += 8)
            byte(static_cast<std::uint8_t>(bits >> shift));
        return *this;
    }
    StateBytes& text(const std::string& property, const std::string& value)
    {
        name(property);
        return stringValue(value);
    }
    StateBytes& textArray(const std::string& property, const std::vector<std::string>& values)
    {
        name(property);
        StateBytes elements;
        elements.count(static_cast<int>(values.size()));
        for (const auto& value : values)
            elements.stringValue(value);
        count(static_cast<int>(elements.m_bytes.size()) + 1).byte(7);
        m_bytes.insert(m_bytes.end(), elements.m_bytes.begin(), elements.m_bytes.end());
        return *this;
    }
    // One "PARAM" child: its identifier and its plain value, no children.
    StateBytes& parameter(const std::string& id, double value)
    {
        return tree("PARAM", 2).text("id", id).number("value", value).children(0);
    }

    const std::vector<std::uint8_t>& bytes() const { return m_bytes; }
    int size() const { return static_cast<int>(m_bytes.size()); }

private:
    StateBytes& byte(int value)
    {
        m_bytes.push_back(static_cast<std::uint8_t>(value));
        return *this;
    }
    StateBytes& name(const std::string& value)
    {
        m_bytes.insert(m_bytes.end(), value.begin(), value.end());
        return byte(0);
    }
    StateBytes& count(int value)
    {
        auto magnitude = static_cast<std::uint32_t>(value < 0 ? -value : value);
        std::vector<std::uint8_t> digits;
        for (; magnitude > 0; magnitude >>= 8)
            digits.push_back(static_cast<std::uint8_t>(magnitude));
        byte(static_cast<int>(digits.size()) | (value < 0 ? 0x80 : 0));
        m_bytes.insert(m_bytes.end(), digits.begin(), digits.end());
        return *this;
    }
    StateBytes& stringValue(const std::string& value)
    {
        count(static_cast<int>(value.size()) + 2).byte(5);
        return name(value);
    }

    std::vector<std::uint8_t> m_bytes;
};

// A saved state as another build of the instrument would have written it.
StateBytes fixedState()
{
    StateBytes state;
    state.tree("verod_state", 5)
        .textArray("processor_order", { "Reverb", "Modulation", "Delay" })
        .integer("musical_key_note", 9)
        .boolean("musical_key_scale", false)
        .integer("oct_offset", -1)
        .integer("sample_id_for_key_index_3", 7)
        .children(4)
        .parameter("tone", 40.0)
        .parameter("macro_2", 25.0)
        .parameter("output_vol", -6.0)
        .parameter("pendulum_0", 1.0);
    return state;
}

void expectFixedStateParameters(PluginAudioProcessor& processor)
{
    auto& parameters = processor.getParameterManager();
    EXPECT_NEAR(parameters.getValue("tone"), 40.0f, 1e-4f);
    EXPECT_NEAR(parameters.getValue("macro_2"), 25.0f, 1e-4f);
    EXPECT_NEAR(parameters.getValue("output_vol"), -6.0f, 1e-4f);
    EXPECT_EQ(parameters.getValue("pendulum_0"), 1.0f);
    EXPECT_EQ(processor.getDspOrderArray(), order({ "Reverb", "Modulation", "Delay" }));
    EXPECT_EQ(processor.getOctaveOffset(), -1);
    EXPECT_EQ(processor.getBankStateHandler().getSampleForKeyIndex(3), 7);
}

TEST_F(HostStateTest, StateWrittenInTheSavedLayoutIsRestored)
{
    const auto state = fixedState();
    ASSERT_TRUE(processor->loadStateInformation(state.bytes().data(), state.size()));
    expectFixedStateParameters(*processor);
    EXPECT_EQ(processor->getSamplerKey().getRoot().getName(), Verod::Core::Music::NoteName::A);
    EXPECT_FALSE(processor->getSamplerKey().isMajor());
}

TEST_F(HostStateTest, PresetFileWrittenInTheSavedLayoutIsLoadedKeepingTheKey)
{
    using namespace Verod::Core::Music;
    const auto state = fixedState();
    const auto file = PluginAudioProcessor::getPresetUserDirectory().getChildFile("Written by hand.cvp");
    ASSERT_TRUE(file.getParentDirectory().createDirectory());
    ASSERT_TRUE(file.replaceWithData(state.bytes().data(), state.bytes().size()));

    processor->setSamplerKey(Key(NoteName::D, MajorScale));
    auto* presets = processor->getPresetManager();
    ASSERT_TRUE(presets->loadPreset(presets->createPresetFromFile(file)));
    expectFixedStateParameters(*processor);
    EXPECT_EQ(processor->getSamplerKey().getRoot().getName(), NoteName::D);
    EXPECT_TRUE(processor->getSamplerKey().isMajor());
    file.deleteFile();
}

TEST_F(HostStateTest, StoredOctaveOffsetIsClampedWhenRead)
{
    for (const auto& [stored, expected] : { std::pair { 5, 1 }, std::pair { -9, -1 }, std::pair { -1, -1 } })
    {
        processor->getParameterManager().getAPVTS().state.setProperty(Verod::Plugin::Constants::OCT_OFFSET_ID, stored, nullptr);
        EXPECT_EQ(processor->getOctaveOffset(), expected) << stored;
    }
}

TEST_F(HostStateTest, PresetKeepsTheSelectedKeyWhileHostRestoreAppliesTheStoredOne)
{
    using namespace Verod::Core::Music;
    processor->setSamplerKey(Key(NoteName::A, MinorScale));
    processor->savePreset("A minor");
    const auto presetFile = PluginAudioProcessor::getPresetUserDirectory().getChildFile("A minor.cvp");
    ASSERT_TRUE(presetFile.existsAsFile());
    const auto bytes = save();

    processor->setSamplerKey(Key(NoteName::D, MajorScale));
    auto* presets = processor->getPresetManager();
    ASSERT_TRUE(presets->loadPreset(presets->createPresetFromFile(presetFile)));
    EXPECT_EQ(processor->getSamplerKey().getRoot().getName(), NoteName::D);
    EXPECT_EQ(static_cast<int>(processor->getParameterManager().getAPVTS().state.getProperty("musical_key_note")), 2);

    processor->setStateInformation(bytes.getData(), static_cast<int>(bytes.getSize()));
    EXPECT_EQ(processor->getSamplerKey().getRoot().getName(), NoteName::A);
    EXPECT_FALSE(processor->getSamplerKey().isMajor());
}
} // namespace
