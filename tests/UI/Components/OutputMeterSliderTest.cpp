/*
 * Checks the output meter, which shows two channels' levels and also sets the output gain by
 * dragging. Tests feed peaks through a fake source and call frame(), which runs the meter's timer
 * callback by hand, so no real time has to pass. Gain goes in and out through the processor's
 * parameter manager. Further tests compare the drawn text with a reference and count the repaints
 * that the meter asks for.
 */
#include "UI/Components/OutputMeterSlider.h"

#include "UI/Components/ComponentsFixture.h"
#include "UI/Style/Stylesheet.h"
#include "UI/Style/VerodLookAndFeel.h"

#include <gtest/gtest.h>

using Verod::Tests::ComponentsFixture;
using Verod::UI::Components::OutputMeterSlider;

namespace
{
// The using declaration makes setPeaks public here, so a test can supply the levels in place of
// the audio code.
struct FakeSource : Verod::Plugin::Meter::MeterSource
{
    using MeterSource::setPeaks;
};

class OutputMeterSliderTest : public ::testing::Test
{
protected:
    OutputMeterSliderTest()
        : processor(ComponentsFixture::processor()),
          meter(source, processor.getOutputParam(), processor.getParameterManager())
    {
        meter.setSize(106, 53);
    }

    // Reads the normalised parameter from 0 to 1, the same range setGain() takes, not decibels.
    float gain() const { return processor.getParameterManager().getNormalizedValue("output_vol"); }
    // One tick of the meter's 60 Hz timer: the levels are sampled there, not when painting.
    void frame() { meter.timerCallback(0); }
    void setGain(float normalised) { processor.getParameterManager().setNormValue("output_vol", normalised, true); }

    Verod::Plugin::PluginAudioProcessor& processor;
    FakeSource source;
    // Declared after the source it is given, so it is built later and destroyed earlier.
    OutputMeterSlider meter;
};
} // namespace

TEST_F(OutputMeterSliderTest, LevelsMapOntoTheMeterScaleByMagnitude)
{
    struct Case
    {
        float value;
        float proportion;
    };
    const auto db = [](float decibels) { return juce::Decibels::decibelsToGain(decibels); };
    // The scale is not even in decibels: -18 dB already sits at half. A sample of 0.5 is about
    // -6.02 dB and so lands just below -6 dB, at 0.814. Negative samples count by magnitude, and
    // 3.0 is held at the full bar.
    for (const auto& c : { Case { 0.0f, 0.0f }, Case { db(-48.0f), 0.044f }, Case { db(-18.0f), 0.5f },
                           Case { db(-6.0f), 0.815f }, Case { 1.0f, 1.0f }, Case { 0.5f, 0.814f },
                           Case { -0.5f, 0.814f }, Case { -1.0f, 1.0f }, Case { 3.0f, 1.0f } })
        EXPECT_NEAR(meter.levelToProportion(c.value), c.proportion, 0.001f) << c.value;
}

TEST_F(OutputMeterSliderTest, BarsAndClipLightsSitInTheStrip)
{
    // The 78-pixel bar width is also the distance over which a plain drag covers the whole gain
    // range.
    EXPECT_EQ(meter.getLevelBar(0), juce::Rectangle<float>(5, 8, 78, 3));
    EXPECT_EQ(meter.getLevelBar(1), juce::Rectangle<float>(5, 13, 78, 3));
    EXPECT_EQ(meter.getClipLight(0), juce::Rectangle<float>(85, 8, 16, 3));
    EXPECT_EQ(meter.getClipLight(1), juce::Rectangle<float>(85, 13, 16, 3));
}

TEST_F(OutputMeterSliderTest, NegativeFullScaleLightsTheClipUntilTwoSecondsAfterTheLastSuchBlock)
{
    source.setPeaks(-1.0f, -0.5f);
    frame();
    EXPECT_TRUE(meter.isClipping(0));
    EXPECT_FALSE(meter.isClipping(1));
    // The peak hold keeps the bar position of the level, not the level itself: -0.5 reads as
    // 0.814.
    EXPECT_NEAR(meter.getPeakHold(1), 0.814f, 0.001f);

    // The light's one-shot timer, two seconds long, starts again with every full-scale frame;
    // the test plays its run-out rather than waiting through it.
    constexpr int k_leftClipTimer = 3;
    // With the timer stopped by hand, only the next frame can have set it running again.
    meter.stopTimer(k_leftClipTimer);
    frame(); // another full-scale frame restarts the hold
    EXPECT_TRUE(meter.isTimerRunning(k_leftClipTimer));
    EXPECT_EQ(meter.getTimerInterval(k_leftClipTimer), 2000);
    source.setPeaks(0.0f, 0.0f);
    frame();
    // The level has dropped to silence, but the light stays on until its own timer runs out.
    EXPECT_TRUE(meter.isClipping(0));
    meter.timerCallback(k_leftClipTimer);
    EXPECT_FALSE(meter.isClipping(0));
    EXPECT_FALSE(meter.isTimerRunning(k_leftClipTimer));
}

TEST_F(OutputMeterSliderTest, DragSpansTheGainOverTheBarWidthAndFiveTimesThatWithShift)
{
    Verod::Tests::MouseHarness harness(meter);
    struct Case
    {
        bool shift;
        float pixels;
        float change;
    };
    // A plain drag of 39 pixels is half of the 78-pixel bar, so the gain rises by 0.5. With shift
    // the range stretches to 5 * 78 = 390 pixels: 39 then give 0.1 and 195 give 0.5.
    for (const auto& c : { Case { false, 39.0f, 0.5f }, Case { true, 39.0f, 0.1f }, Case { true, 390.0f * 0.5f, 0.5f } })
    {
        setGain(0.2f);
        // Mouse events take their keyboard modifiers from the framework's current state.
        juce::ModifierKeys::currentModifiers = c.shift ? juce::ModifierKeys::shiftModifier : 0;
        harness.press({ 10.0f, 20.0f });
        // The pointer also moves down during the drag; the expected change counts the horizontal
        // distance alone.
        harness.drag({ 10.0f + c.pixels / 2, 30.0f });
        harness.drag({ 10.0f + c.pixels, 40.0f });
        harness.release({ 10.0f + c.pixels, 40.0f });
        // The modifiers are global to the framework, so a shift left set here would leak into
        // later cases and tests.
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
        EXPECT_NEAR(gain(), 0.2f + c.change, 0.002f) << c.pixels;
    }

    setGain(0.9f);
    harness.press({ 90.0f, 20.0f });
    // From 90 to -60 is 150 pixels, almost twice the full range, so the gain must stop at 0.
    harness.drag({ 0.0f, 20.0f });
    harness.drag({ -60.0f, 20.0f });
    harness.release({ -60.0f, 20.0f });
    EXPECT_FLOAT_EQ(gain(), 0.0f);

    // Two clicks at one spot make a double-click, which puts the gain back to its default.
    harness.click({ 50.0f, 20.0f });
    harness.click({ 50.0f, 20.0f });
    EXPECT_NEAR(gain(), processor.getParameterManager().getParam("output_vol")->getDefaultValue(), 1e-4f);
}

TEST_F(OutputMeterSliderTest, ValueTextStandsAsTallAsTheFaceAtFourteenPoints)
{
    // Shown while the pointer is over the meter, below the 24-point strip of bars, in (5, 24, 96, 29).
    Verod::Tests::MouseHarness harness(meter);
    harness.move({ 50.0f, 20.0f });
    constexpr float scale = 4.0f;
    // Drawn at four times the size, so the tolerance of one pixel below is a quarter of a point.
    // The picture has to be taken before the pointer leaves, since the text shows only while it
    // hovers.
    const auto image = Verod::Tests::render(meter, scale);
    harness.leave();
    const auto isInk = [](juce::Colour pixel) { return pixel.getAlpha() > 96; };
    const juce::Rectangle<int> valueArea(5, 24, 96, 29);
    const int drawn = Verod::Tests::inkHeight(image, valueArea * static_cast<int>(scale), isInk);
    const auto& output = processor.getOutputParam();
    const auto text = output.floatToText(processor.getParameterManager().getValue(output.id), 100);
    const auto font = Verod::UI::Stylesheet::getNexaRegular().withPointHeight(14.0f).withExtraKerningFactor(0.02f);
    const auto reference = Verod::Tests::referenceText(text, font, valueArea, scale);
    const int expected = Verod::Tests::inkHeight(reference, reference.getBounds(), isInk);
    // Guards the comparison that follows: if neither picture had any ink, both heights would be
    // zero and would agree.
    EXPECT_GT(expected, 20) << text;
    EXPECT_NEAR(drawn, expected, 1) << text;
}

TEST_F(OutputMeterSliderTest, Snapshots)
{
    const auto folder = Verod::Tests::snapshotFolder("components");
    const auto shoot = [&](const juce::String& name) {
        for (const float scale : { 1.0f, 2.0f })
        {
            juce::Image image(juce::Image::ARGB, static_cast<int>(106 * scale), static_cast<int>(53 * scale), true);
            juce::Graphics g(image);
            // The scale is set before the meter paints, so it draws its shapes at the larger size
            // rather than having a finished picture enlarged.
            g.addTransform(juce::AffineTransform::scale(scale));
            g.fillAll(juce::Colours::white); // the meter leaves most pixels to what lies behind
            meter.paintEntireComponent(g, true);
            Verod::Tests::writeSnapshot(image, folder.getChildFile("meter_" + name + "@" + juce::String(static_cast<int>(scale)) + "x.png"));
        }
    };
    source.setPeaks(juce::Decibels::decibelsToGain(-12.0f), juce::Decibels::decibelsToGain(-20.0f));
    frame();
    shoot("idle");

    Verod::Tests::MouseHarness harness(meter);
    harness.move({ 50.0f, 20.0f });
    shoot("hovered");
    harness.leave();

    // Full scale in the negative direction and a level beyond full scale both count as clipping.
    source.setPeaks(-1.0f, 1.2f);
    frame();
    shoot("clipping");
    EXPECT_TRUE(meter.isClipping(0) && meter.isClipping(1));
}

namespace
{
// Counts the repaints a component asks for, in place of the image a window would keep.
struct RepaintCounter : juce::CachedComponentImage
{
    int* count;
    explicit RepaintCounter(int& c) : count(&c) {}
    void paint(juce::Graphics&) override {}
    // In JUCE, returning false says this object deals with the repaint itself, so the request ends
    // at the count and no window is asked to redraw.
    bool invalidateAll() override { ++*count; return false; }
    bool invalidate(const juce::Rectangle<int>&) override { ++*count; return false; }
    void releaseResources() override {}
};
} // namespace

TEST_F(OutputMeterSliderTest, RepaintsOnlyWhenWhatItShowsChanges)
{
    int repaints = 0;
    // JUCE ignores repaint requests from an invisible component, so without this the count would
    // stay at zero.
    meter.setVisible(true);
    // The meter takes ownership of the counter, which writes to the local variable through its
    // pointer.
    meter.setCachedComponentImage(new RepaintCounter(repaints));
    // Runs n frames and returns the repaints asked for during them alone, as the count restarts
    // with each call.
    const auto ticks = [&](int n)
    {
        repaints = 0;
        for (int i = 0; i < n; ++i)
        {
            frame();
            if (repaints > 0)
                Verod::Tests::render(meter); // the window paints what was asked
        }
        return repaints;
    };
    // A fall from full scale takes its 200 ms release to settle; silence then stays still.
    source.setPeaks(1.0f, 1.0f);
    EXPECT_GT(ticks(1), 0) << "a new level";
    source.setPeaks(0.0f, 0.0f);
    EXPECT_GT(ticks(5), 0) << "the bars falling";
    // Sixty frames stand for a second at 60 Hz, five times the release. Their count is ignored;
    // only the next sixty must be still.
    ticks(60);
    EXPECT_EQ(ticks(60), 0) << "silence, settled";

    setGain(0.3f);
    EXPECT_GT(ticks(1), 0) << "a gain set elsewhere";
    EXPECT_EQ(ticks(10), 0) << "the same gain";
    source.setPeaks(0.25f, 0.0f);
    EXPECT_GT(ticks(1), 0) << "a steady level's first frame";
    EXPECT_EQ(ticks(10), 0) << "a steady level";
    // Deletes the counter while the variable it points to still exists, because the meter outlives
    // this function.
    meter.setCachedComponentImage(nullptr);
}
