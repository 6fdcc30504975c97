/*
 * Checks the phrase parameter records from two sides: directly on a set, for texts and record
 * order, and through a registry built over a test processor, for names, defaults and callbacks.
 * Records are copied out of the sets into the array the manager registers, so whatever a test
 * changes in a set has to be changed before that copy. Callbacks run only once the manager's
 * update is called, which the last test does on a thread of its own.
 */
#include "Parameters/PhraseParamSet.h"
#include "Parameters/SampleParamSet.h"

#include "Parameters/ParameterTestFixture.h"

#include <gtest/gtest.h>

using namespace ParameterTest;

namespace
{

// Every phrase and sample set, as the instrument registers them: identifiers must be unique
// across all of them, while display names may repeat.
struct AllSets
{
    AllSets()
    {
        juce::Array<ParameterManager::ParamData> params;
        for (int phrase = 0; phrase < 5; ++phrase)
        {
            const PhraseParamSet set(phrase);
            // addArray copies the records, so they outlive the set, which ends with this pass of
            // the loop.
            params.addArray(set.getParams().data(), PhraseParamSet::NUM_PARAMETERS);
        }
        for (int key = 0; key < 14; ++key)
        {
            const SampleParamSet set(key);
            params.addArray(set.getParams().data(), SampleParamSet::NUM_PARAMETERS);
        }
        // Taken before registration, so a test can compare it with what the processor really
        // received and notice a record dropped on the way.
        count = params.size();
        manager.addParams(params, processor, "verod_state", nullptr);
    }

    // Declared before the manager and so destroyed after it, because the manager's parameter tree
    // refers to this processor.
    TestProcessor processor;
    ParameterManager manager;
    int count = 0;
};

} // namespace

TEST(PhraseParamSet, NamesEveryRecordAfterItsPhraseAndSharesNoIdentifierWithTheSampleSets)
{
    AllSets sets;
    EXPECT_EQ(sets.processor.getParameters().size(), sets.count);

    struct Case
    {
        const char* id;
        const char* name;
    };
    const Case cases[] = {
        { "sample_4", "Sample 4" },         { "steps_4", "Steps 4" },
        { "swing_0", "Swing 0" },           { "pitchPhrase_3", "Pitch 3" },
        { "pitchSample_3", "Pitch 3" },     { "phrase_volume_3", "Volume 3" },
        { "volume_3", "Volume 3" },         { "directionPhrase_3", "Playback Direction 3" },
        { "directionSample_3", "Playback Direction 3" },
        { "loCut_2", "Low-Cut 2" },         { "rateQuant_1", "Rate Quantized 1" },
    };
    for (const auto& c : cases)
    {
        auto* param = sets.manager.getParam(c.id);
        // A missing identifier ends the test here, since the next line dereferences the pointer.
        ASSERT_NE(param, nullptr) << c.id;
        EXPECT_EQ(param->getName(100), c.name) << c.id;
    }
}

TEST(PhraseParamSet, StartsWithTheSampleAndSyncSwitchesOnAndShowsItsDefaults)
{
    AllSets sets;
    auto& manager = sets.manager;

    // For a choice the value is the index into its list, not the number shown: steps_2 holds 15
    // and reads "16". A null text means only the value is compared.
    struct Case
    {
        const char* id;
        float value;
        const char* text;
    };
    const Case cases[] = {
        { "sample_2", 1.0f, nullptr },  { "syncPhrase_2", 1.0f, nullptr },
        { "delay_2", 0.0f, nullptr },   { "pitchPhrase_2", 0.0f, nullptr },
        { "filter_2", 0.0f, nullptr },  { "phrase_volume_2", 0.0f, nullptr },
        { "reverb_2", 0.0f, nullptr },  { "loCut_2", 0.0f, nullptr },
        { "hiCut_2", 0.0f, nullptr },   { "pendulumPhrase_2", 0.0f, nullptr },
        { "loopPhrase_2", 0.0f, nullptr }, { "latch_2", 0.0f, nullptr },
        { "beat_2", 0.0f, nullptr },    { "directionPhrase_2", 0.0f, "Forwards" },
        { "rateQuant_2", 1.0f, "1/32" }, { "retrig_2", 2.0f, "1 Bar" },
        { "steps_2", 15.0f, "16" },     { "rateMs_2", 1.0f, "1.0ms" },
        { "swing_2", 0.0f, "0.0%" },
    };
    for (const auto& c : cases)
    {
        EXPECT_FLOAT_EQ(manager.getValue(c.id), c.value) << c.id;
        if (c.text != nullptr)
        {
            EXPECT_EQ(manager.getParam(c.id)->getCurrentValueAsText(), c.text) << c.id;
        }
    }

    manager.setValue("swing_2", -25.0f, true);
    EXPECT_EQ(manager.getParam("swing_2")->getCurrentValueAsText(), "-25.0%");
}

TEST(PhraseParamSet, ChoiceTextsEndWithTheirLists)
{
    const PhraseParamSet set(0);

    EXPECT_EQ(set.getParams()[11].id, "rateQuant_0");
    // Index 15 is the last entry of both lists; one past it, or -1, must give an empty text rather
    // than read outside the list.
    EXPECT_EQ(set.getParam(PhraseParamSet::RateQuantized).intToText(15, 0), "1");
    EXPECT_EQ(set.getParam(PhraseParamSet::Steps).intToText(15, 0), "16");
    EXPECT_EQ(set.getParam(PhraseParamSet::Steps).intToText(16, 0), "");
    EXPECT_EQ(set.getParam(PhraseParamSet::Retrig).intToText(-1, 0), "");
}

TEST(PhraseParamSet, InstalledCallbackIsTheOneTheRegistryRuns)
{
    PhraseParamSet set(1);
    // No index is negative, so -1 left here at the end means the callback never ran.
    float received = -1.0f;
    set.setParameterCallback(PhraseParamSet::Steps, [&received](float value) { received = value; });

    TestProcessor processor;
    ParameterManager manager;
    manager.addParams(juce::Array<ParameterManager::ParamData>(set.getParams().data(), PhraseParamSet::NUM_PARAMETERS),
                      processor, "verod_state", nullptr);
    // No value was changed, so the first update alone must deliver the default. The helper joins
    // its thread, which makes reading the result below free of a race.
    updateOnAudioThread(manager);

    EXPECT_FLOAT_EQ(received, 15.0f);
}
