/*
 * Checks the parameter records that the reverb, delay and modulation sets build: their order,
 * their value texts and the effect of their callbacks. Most cases look a record up by ID and call
 * its text or callback function directly, then read the result from the effect. The last case
 * registers copies of the records with a ParameterManager and lets its audio-thread update run the
 * callbacks. The callbacks write to the effect whose address the set was given, so each test
 * declares its effects before the sets and they are destroyed after them.
 */
#include "DSP/Delay/VerodDelay.h"
#include "DSP/Modulation/VerodModulation.h"
#include "DSP/Reverb/VerodReverb.h"
#include "Parameters/DelayParamSet.h"
#include "Parameters/ModulationParamSet.h"
#include "Parameters/ParameterTestFixture.h"
#include "Parameters/ReverbParamSet.h"

#include <gtest/gtest.h>

namespace
{
using ParamData = ParameterManager::ParamData;

// Keeps the order in which the set lists its records; comparing two StringArrays is sensitive to
// both order and case.
juce::StringArray idsOf (DspParamSet& set)
{
    juce::StringArray ids;
    for (auto* record : set.getParams())
        ids.add (record->id);
    return ids;
}

// Returns the record itself, not a copy. An unknown ID throws, so a misspelt one fails the test
// instead of giving it some other record.
const ParamData& find (DspParamSet& set, const juce::String& id)
{
    for (auto* record : set.getParams())
        if (record->id == id)
            return *record;
    throw std::runtime_error ("no record " + id.toStdString());
}

// Choice records turn an index into text, so the value is cut to an int first; other records
// format the float itself.
juce::String text (DspParamSet& set, const juce::String& id, float value)
{
    const auto& record = find (set, id);
    return record.type == ParamData::Type::Choice ? record.intToText (static_cast<int> (value), 32) : record.floatToText (value, 32);
}

// At 48000 Hz one millisecond is 48 samples, the factor behind the pre-delay sample counts
// expected below.
juce::dsp::ProcessSpec spec()
{
    return { 48000.0, 512, 2 };
}
} // namespace

TEST (EffectParamSets, RecordsInRegistrationOrder)
{
    VerodReverb reverb;
    VerodDelay delay;
    VerodModulation modulation;
    ReverbParamSet reverbSet ("Reverb", &reverb);
    DelayParamSet delaySet ("Delay", &delay);
    ModulationParamSet modulationSet ("Modulation", &modulation);

    // The common records take the set's name as a prefix and come first. The effect's own records
    // follow under fixed IDs that do not change with that name.
    EXPECT_EQ (idsOf (reverbSet), (juce::StringArray { "Reverb_power", "Reverb_inGain", "Reverb_outGain", "Reverb_mix", "Reverb_mode",
                                                       "reverb_length", "reverb_size", "reverb_predelay", "reverb_lo", "reverb_hi", "reverb_duck" }));
    EXPECT_EQ (idsOf (delaySet), (juce::StringArray { "Delay_power", "Delay_inGain", "Delay_outGain", "Delay_mix", "Delay_mode",
                                                      "delay_l_time", "delay_r_time", "delay_sync", "delay_lr_lock", "delay_sync_l",
                                                      "delay_sync_r", "delay_feedback", "delay_lo_cut", "delay_hi_cut", "delay_duck" }));
    EXPECT_EQ (idsOf (modulationSet), (juce::StringArray { "Modulation_power", "Modulation_inGain", "Modulation_outGain", "Modulation_mix",
                                                           "Modulation_mode", "mod_rate", "mod_depth", "mod_feedback", "mod_shape",
                                                           "modulation_sync_val", "modulation_sync" }));
    EXPECT_EQ (find (delaySet, "Delay_inGain").name, "Delay Input Gain");

    // Without mode choices the common list stops after the mix.
    DspParamSet plain ("Plain", nullptr);
    EXPECT_EQ (idsOf (plain), (juce::StringArray { "Plain_power", "Plain_inGain", "Plain_outGain", "Plain_mix" }));
}

TEST (EffectParamSets, ValueTexts)
{
    VerodReverb reverb;
    VerodDelay delay;
    VerodModulation modulation;
    ReverbParamSet reverbSet ("Reverb", &reverb);
    DelayParamSet delaySet ("Delay", &delay);
    ModulationParamSet modulationSet ("Modulation", &modulation);

    struct Case
    {
        DspParamSet& set;
        const char* id;
        float value;
        const char* expected;
    };
    // Reverb length maps 0 to 100 linearly onto 0.5 to 8 seconds, so 50 gives 0.5 + 3.75 = 4.25.
    // Frequencies below 1000 are cut to whole hertz, which keeps 999.99 from reading as 1000Hz,
    // and from 1000 up they switch to kHz. An index with no matching choice, such as 3 for the
    // reverb mode or 18 for a sync length, gives an empty text.
    const Case cases[] {
        { reverbSet, "reverb_length", 0.0f, "0.50s" },
        { reverbSet, "reverb_length", 50.0f, "4.25s" },
        { reverbSet, "reverb_length", 100.0f, "8.00s" },
        { reverbSet, "reverb_predelay", 12.34f, "12.3ms" },
        { reverbSet, "reverb_lo", 20.0f, "20Hz" },
        { reverbSet, "reverb_lo", 999.99f, "999Hz" },
        { reverbSet, "reverb_hi", 1000.0f, "1.0kHz" },
        { reverbSet, "reverb_hi", 20000.0f, "20.0kHz" },
        { reverbSet, "Reverb_mix", 0.0f, "0.0%" },
        { reverbSet, "Reverb_mix", 100.0f, "100.0%" },
        { reverbSet, "Reverb_inGain", -6.0f, "-6.0dB" },
        { reverbSet, "Reverb_mode", 2.0f, "Spring" },
        { reverbSet, "Reverb_mode", 3.0f, "" },
        { delaySet, "delay_l_time", 100.0f, "100.0ms" },
        { delaySet, "delay_feedback", 37.5f, "37.5%" },
        { delaySet, "delay_sync_l", 13.0f, "1/2" },
        { delaySet, "delay_sync_l", 17.0f, "4 Bar" },
        { delaySet, "delay_sync_l", 18.0f, "" },
        { delaySet, "Delay_mode", 1.0f, "Ping-Pong" },
        { modulationSet, "mod_shape", 3.0f, "Random" },
        { modulationSet, "mod_shape", 4.0f, "" },
        { modulationSet, "modulation_sync_val", 15.0f, "Bar" },
        { modulationSet, "Modulation_mode", 0.0f, "Chorus" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (text (c.set, c.id, c.value), juce::String (c.expected)) << c.id << " at " << c.value;
}

TEST (EffectParamSets, CommonCallbacksReachTheEffect)
{
    VerodDelay delay;
    delay.prepare (spec());
    DelayParamSet set ("Delay", &delay);

    // Power turns on only above one half: 0.51 switches the delay on and exactly 0.5 switches it
    // off.
    find (set, "Delay_power").callback (0.51f);
    EXPECT_TRUE (delay.isPowered());
    find (set, "Delay_power").callback (0.5f);
    EXPECT_FALSE (delay.isPowered());

    // The mode is cut to a whole index, not rounded, so 1.9 selects mode 1.
    find (set, "Delay_mode").callback (1.9f);
    EXPECT_EQ (delay.getMode(), 1);
    find (set, "Delay_mix").callback (42.5f);
    EXPECT_DOUBLE_EQ (delay.getMix(), 42.5);
}

TEST (EffectParamSets, ReverbAndDelayCallbacksReachTheirEffects)
{
    VerodReverb reverb;
    // Prepare hands over the sample rate that the pre-delay count depends on: 100 ms at 48 kHz is
    // 4800 samples.
    reverb.prepare (spec());
    ReverbParamSet reverbSet ("Reverb", &reverb);
    find (reverbSet, "reverb_predelay").callback (100.0f);
    EXPECT_FLOAT_EQ (reverb.getPreDelaySamples(), 4800.0f);
    find (reverbSet, "reverb_duck").callback (50.0f);
    // Half of the duck range is -24 dB here, and the delay's full range further down is -48 dB, so
    // both results fit a scale of -0.48 dB per percent.
    EXPECT_DOUBLE_EQ (reverb.getThresholdDb(), -24.0);
    // Choosing a mode also moves the power between the reverb's parts: index 1 turns the plate on
    // and leaves the hall off.
    find (reverbSet, "Reverb_mode").callback (1.0f);
    EXPECT_TRUE (reverb.getMultiVerb().getPlate().isPowered());
    EXPECT_FALSE (reverb.getMultiVerb().getHall().isPowered());

    VerodDelay delay;
    delay.prepare (spec());
    DelayParamSet delaySet ("Delay", &delay);
    // With sync off, the millisecond values become the target times unchanged, and each side keeps
    // its own.
    find (delaySet, "delay_l_time").callback (250.0f);
    find (delaySet, "delay_r_time").callback (125.0f);
    EXPECT_FLOAT_EQ (delay.getTargetTimeMs (true), 250.0f);
    EXPECT_FLOAT_EQ (delay.getTargetTimeMs (false), 125.0f);
    // The note length is set while sync is still off and takes effect once sync goes on: a quarter
    // note at 120 BPM lasts 60000 / 120 = 500 ms, replacing the 125 ms set above.
    find (delaySet, "delay_sync_r").callback (10.0f); // "1/4" at 120 BPM
    find (delaySet, "delay_sync").callback (1.0f);
    EXPECT_FLOAT_EQ (delay.getTargetTimeMs (false), 500.0f);
    find (delaySet, "delay_duck").callback (100.0f);
    EXPECT_DOUBLE_EQ (delay.getThresholdDb(), -48.0);

    // The lock reaches the delay only through the processor's links.
    find (delaySet, "delay_lr_lock").callback (1.0f);
    // 1000 ms is a half note at 120 BPM. Had the lock callback copied the right side to the left,
    // this would read 500.
    EXPECT_FLOAT_EQ (delay.getTargetTimeMs (true), 1000.0f);
}

TEST (EffectParamSets, ModulationCallbacksWriteTheModulators)
{
    VerodModulation modulation;
    modulation.prepare (spec());
    ModulationParamSet set ("Modulation", &modulation);
    auto run = [&set] (const char* id, float v) { find (set, id).callback (v); };

    // While synced the rate percentage is stored but the note length alone sets the rate.
    run ("modulation_sync", 1.0f);
    run ("mod_rate", 80.0f);
    EXPECT_FLOAT_EQ (modulation.m_ratePct, 80.0f);
    EXPECT_FLOAT_EQ (modulation.m_vibrato.m_rateScale, 1.0f);
    // Leaving sync applies the stored percentage without running mod_rate again: 80 becomes a
    // scale of 0.8 in all four modulators.
    run ("modulation_sync", 0.0f);
    for (auto* modulator : { &modulation.m_chorusLeft, &modulation.m_chorusRight, &modulation.m_flanger, &modulation.m_vibrato })
        EXPECT_FLOAT_EQ (modulator->m_rateScale, 0.8f);

    // Full feedback arrives as 0.8 in the chorus and the flanger, while the vibrato reads 0.5 at
    // the same setting.
    run ("mod_feedback", 100.0f);
    EXPECT_FLOAT_EQ (modulation.m_chorusLeft.m_feedback, 0.8f);
    EXPECT_FLOAT_EQ (modulation.m_flanger.m_feedback, 0.8f);
    EXPECT_FLOAT_EQ (modulation.m_vibrato.m_feedback, 0.5f);

    // Choice 3, shown as Random, is kept in m_shapeChoice while m_shape reads 0. Choice 2 goes
    // into m_shape as it is, so code that needs to recognise Random cannot rely on m_shape alone.
    run ("mod_shape", 3.0f);
    EXPECT_EQ (modulation.m_chorusRight.m_shape, 0);
    EXPECT_EQ (modulation.m_chorusRight.m_shapeChoice, 3);
    run ("mod_shape", 2.0f);
    EXPECT_EQ (modulation.m_flanger.m_shape, 2);

    struct Case
    {
        float value;
        int expected;
    };
    // The sync value is rounded to the nearest index, unlike the mode, which is cut: 12.5 gives 13
    // and 12.4 gives 12. It is stored even though sync is off at this point.
    for (const auto& c : { Case { 12.5f, 13 }, Case { 12.4f, 12 } })
    {
        run ("modulation_sync_val", c.value);
        EXPECT_EQ (modulation.m_syncValue, c.expected) << c.value;
    }

    run ("mod_depth", 40.0f);
    EXPECT_NEAR (modulation.m_vibrato.getDepthTargetMs(), 10.0, 1e-6);
}

TEST (EffectParamSets, WithoutAMatchingEffectCallbacksDoNothing)
{
    // A delay stands in as the wrong effect for a reverb set and a modulation set. Their own
    // callbacks must leave it alone, and with a null effect every callback that runs must do
    // nothing.
    VerodDelay notAReverb;
    notAReverb.prepare (spec());
    std::vector<std::unique_ptr<DspParamSet>> sets;
    sets.push_back (std::make_unique<ReverbParamSet> ("Reverb", nullptr));
    sets.push_back (std::make_unique<DelayParamSet> ("Delay", nullptr));
    sets.push_back (std::make_unique<ModulationParamSet> ("Modulation", nullptr));
    sets.push_back (std::make_unique<ReverbParamSet> ("Reverb", &notAReverb));
    sets.push_back (std::make_unique<ModulationParamSet> ("Modulation", &notAReverb));
    // Each callback gets its default plus one, so that a write that did get through would be
    // likely to change something. Records without a callback are skipped, as are the two named
    // power records.
    for (auto& set : sets)
        for (auto* record : set->getParams())
            if (record->callback && record->id != "Reverb_power" && record->id != "Modulation_power")
                record->callback (record->defaultValue + 1.0f);
    // Only the common records reach the delay behind the wrong sets.
    EXPECT_EQ (notAReverb.getMode(), 1);
    // The left time stays at 0 because no delay-specific callback ran with this delay behind it.
    EXPECT_FLOAT_EQ (notAReverb.getTargetTimeMs (true), 0.0f);
}

TEST (EffectParamSets, RegisteredSetsShowTheirTextsAndDriveTheirEffects)
{
    VerodReverb reverb;
    VerodDelay delay;
    VerodModulation modulation;
    reverb.prepare (spec());
    delay.prepare (spec());
    modulation.prepare (spec());
    DelayParamSet delaySet ("Delay", &delay);
    ReverbParamSet reverbSet ("Reverb", &reverb);
    ModulationParamSet modulationSet ("Modulation", &modulation);

    // The array holds copies of the records, but their callbacks still drive the three effects
    // above.
    juce::Array<ParamData> params;
    // The three sets have different types, so the list must name the base pointer type; a plain
    // braced list could not deduce one.
    for (DspParamSet* set : std::initializer_list<DspParamSet*> { &delaySet, &reverbSet, &modulationSet })
        for (auto* record : set->getParams())
            params.add (*record);
    ParameterTest::TestProcessor processor;
    ParameterManager manager;
    manager.addParams (params, processor, "test_state", nullptr);

    struct TextCase
    {
        const char* id;
        const char* text;
    };
    // These texts come from the registered defaults, before any callback has run.
    for (const auto& c : { TextCase { "reverb_length", "0.50s" }, TextCase { "reverb_lo", "20Hz" }, TextCase { "reverb_hi", "20.0kHz" },
                           TextCase { "delay_sync_l", "1/2" }, TextCase { "Delay_mix", "100.0%" }, TextCase { "mod_rate", "20.0%" } })
        EXPECT_EQ (manager.getParam (c.id)->getCurrentValueAsText(), juce::String (c.text)) << c.id;

    // The first block runs every callback with the defaults; later blocks only the changes.
    ParameterTest::updateOnAudioThread (manager);
    EXPECT_FALSE (delay.isPowered());
    // The left sync length defaults to 1/2, which would be 1000 ms at 120 BPM, so 100 ms also
    // shows that sync starts off.
    EXPECT_FLOAT_EQ (delay.getTargetTimeMs (true), 100.0f);
    EXPECT_FLOAT_EQ (modulation.m_chorusLeft.m_rateScale, 0.2f);

    // The new values are read from the effects only after the next update, which runs the
    // callbacks: 50 ms becomes 50 * 48 = 2400 samples.
    manager.setValue ("reverb_predelay", 50.0f, true);
    manager.setValue ("Modulation_mode", 1.0f, true);
    ParameterTest::updateOnAudioThread (manager);
    EXPECT_FLOAT_EQ (reverb.getPreDelaySamples(), 2400.0f);
    EXPECT_EQ (modulation.getMode(), 1);
}
