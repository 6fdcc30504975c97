/*
 * Checks the sample parameter records, mostly through a fixture that registers one set with a
 * manager and then reads or writes values by identifier. Writes go through the manager so that the
 * parameter's own range does the rounding, while the last test asks a bare set for its texts and
 * needs no processor. Identifiers end in the key the set was built with, so the strings in a test
 * must match the key it passes.
 */
#include "Parameters/SampleParamSet.h"

#include "Parameters/ParameterTestFixture.h"

#include <gtest/gtest.h>

using namespace ParameterTest;

namespace
{

// Members are built in this order and destroyed in reverse, so the manager goes before the
// processor its parameter tree refers to.
struct RegisteredSampleSet
{
    explicit RegisteredSampleSet(int key) : set(key)
    {
        manager.addParams(juce::Array<ParameterManager::ParamData>(set.getParams().data(), SampleParamSet::NUM_PARAMETERS),
                          processor, "verod_state", nullptr);
    }

    SampleParamSet set;
    TestProcessor processor;
    ParameterManager manager;
};

} // namespace

TEST(SampleParamSet, NewSetPlaysTheWholeSampleUnchanged)
{
    // Key 13 also shows that a two-digit key is carried whole into identifiers and names.
    RegisteredSampleSet sample(13);
    auto& manager = sample.manager;

    EXPECT_EQ(sample.processor.getParameters().size(), SampleParamSet::NUM_PARAMETERS);
    EXPECT_EQ(manager.getParam("sampleStart_13")->getName(100), "Sample Start 13");
    EXPECT_EQ(manager.getParam("formant_13")->getName(100), "Formant 13");

    struct Case
    {
        const char* id;
        float value;
        const char* text;
    };
    // Choices hold list indices, so grid_13 at 3 reads "1/4". Fade is shown without decimals,
    // unlike attack and release, which keep one.
    const Case cases[] = {
        { "sampleStart_13", 0.0f, "0.0" },     { "sampleEnd_13", 1.0f, "1.0" },
        { "playback_13", 0.0f, "Hold" },       { "speed_13", 0.0f, "Normal" },
        { "choke_13", 0.0f, "-" },             { "directionSample_13", 0.0f, "Forwards" },
        { "pendulum_13", 0.0f, nullptr },      { "directionLoopSample_13", 0.0f, nullptr },
        { "snap_13", 0.0f, "Grid" },           { "grid_13", 3.0f, "1/4" },
        { "fade_13", 2.0f, "2ms" },            { "attack_13", 100.0f, "100.0ms" },
        { "release_13", 500.0f, "500.0ms" },   { "pan_13", 0.0f, "0.0%" },
        { "volume_13", 0.0f, "0.0dB" },        { "warpSample_13", 1.0f, nullptr },
        { "pitchSample_13", 0.0f, "0.0st" },   { "fine_13", 0.0f, "0.0ct" },
        { "formant_13", 0.0f, "0.0" },
    };
    for (const auto& c : cases)
    {
        EXPECT_FLOAT_EQ(manager.getValue(c.id), c.value) << c.id;
        if (c.text != nullptr)
        {
            EXPECT_EQ(manager.getParam(c.id)->getCurrentValueAsText(), c.text) << c.id;
        }
    }
}

TEST(SampleParamSet, VolumeTravelCentresOnZeroDecibels)
{
    RegisteredSampleSet sample(0);
    auto* volume = sample.manager.getParam("volume_0");

    // The travel is not linear in decibels: on a straight line from -120 to 12, zero would sit at
    // 120 / 132, about 0.91, instead of halfway.
    EXPECT_NEAR(sample.manager.getNormalizedValue("volume_0"), 0.5f, 1e-6f);
    EXPECT_NEAR(volume->convertTo0to1(-120.0f), 0.0f, 1e-6f);
    EXPECT_NEAR(volume->convertTo0to1(12.0f), 1.0f, 1e-6f);
}

TEST(SampleParamSet, RangesAdmitOnlyTheirSteps)
{
    RegisteredSampleSet sample(0);
    auto& manager = sample.manager;

    struct Case
    {
        const char* id;
        float set, expected;
    };
    // Values go to the nearest step, not towards zero: with whole steps 3.4 falls to 3 while -10.6
    // becomes -11, and formant's steps of a tenth turn 1.26 into 1.3.
    const Case cases[] = {
        { "pitchSample_0", 3.4f, 3.0f },
        { "fine_0", -10.6f, -11.0f },
        { "sampleStart_0", 0.1234567f, 0.123457f },
        { "formant_0", 1.26f, 1.3f },
    };
    for (const auto& c : cases)
    {
        manager.setValue(c.id, c.set, true);
        EXPECT_NEAR(manager.getValue(c.id), c.expected, 1e-5f) << c.id;
    }
}

TEST(SampleParamSet, TextsRoundTheFadeAndEndTheGridList)
{
    const SampleParamSet set(0);

    struct Case
    {
        SampleParamSet::Parameter parameter;
        float value;
        const char* text;
    };
    const Case floatCases[] = {
        { SampleParamSet::Fade, 2.5f, "3ms" },
        { SampleParamSet::Fade, 499.4f, "499ms" },
        { SampleParamSet::Attack, 1.0f, "1.0ms" },
        { SampleParamSet::Volume, -6.0f, "-6.0dB" },
        { SampleParamSet::Pitch, 12.0f, "12.0st" },
        { SampleParamSet::Formant, 3.0f, "3.0" },
    };
    for (const auto& c : floatCases)
        EXPECT_EQ(set.getParam(c.parameter).floatToText(c.value, 0), c.text) << c.text;

    // Index 5 is the last grid entry; the one after it gives an empty text.
    EXPECT_EQ(set.getParam(SampleParamSet::Grid).intToText(5, 0), "1");
    EXPECT_EQ(set.getParam(SampleParamSet::Grid).intToText(6, 0), "");
    // Fixes the record's place in the array as well as its identifier, so reordering the records
    // fails here.
    EXPECT_EQ(set.getParams()[15].id, "warpSample_0");
}
