/*
 * Checks the rotary knob, the icon knob's refusal of an unknown icon, and the two-handled range
 * slider, all bound to the shared processor's real parameters. Painting is checked in two ways:
 * ImageRecorder notes the size and transform of each picture a knob draws, and rendered images are
 * searched for text pixels. Input goes through MouseHarness, while GestureCounter listens to the
 * parameter to see that a drag opens and closes one gesture. The processor outlives each test, so
 * a test starts by making WidgetParameters, which restores the defaults and then applies its own
 * values.
 */
#include "UI/Widgets/VerodSlider.h"

#include "UI/WidgetHarness.h"
#include "UI/Widgets/WidgetFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

namespace
{
using namespace Verod::UI::Components;
using Verod::Tests::GestureCounter;
using Verod::Tests::MouseHarness;
using Verod::Tests::pumpMessages;
using Verod::Tests::pumpMessagesUntil;
using Verod::Tests::WidgetParameters;

// A software renderer that remembers where each picture went.
class ImageRecorder : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    explicit ImageRecorder (const juce::Image& target) : juce::LowLevelGraphicsSoftwareRenderer (target) {}

    // Notes the picture, then draws it as usual. The transform is the one passed in with the call,
    // so positions are in the painted component's coordinates only when it is painted without a
    // further offset, as picturesDrawnBy() does.
    void drawImage (const juce::Image& image, const juce::AffineTransform& transform) override
    {
        drawn.push_back ({ image.getWidth(), image.getHeight(), transform });
        juce::LowLevelGraphicsSoftwareRenderer::drawImage (image, transform);
    }

    struct Drawn
    {
        int width, height;
        juce::AffineTransform transform;

        // The upright box around the transformed picture. For a rotated picture it is larger than
        // the picture itself, so it suits the knob's body and not its indicator.
        juce::Rectangle<float> area() const
        {
            return juce::Rectangle<float> (0.0f, 0.0f, static_cast<float> (width), static_cast<float> (height)).transformedBy (transform);
        }
        // Distance between the transformed top left and bottom left corners, which is the drawn
        // height. Rotating or moving the picture doesn't change it, so an indicator can be
        // measured at whatever angle the value gives.
        float length() const
        {
            float x0 = 0, y0 = 0, x1 = 0, y1 = static_cast<float> (height);
            transform.transformPoints (x0, y0, x1, y1);
            return juce::Point<float> (x0, y0).getDistanceFrom ({ x1, y1 });
        }
    };
    std::vector<Drawn> drawn;
};

// Paints the component and its children into a scratch image and returns the pictures in drawing
// order. The image takes the component's size, so bounds must be set first; the true passed to
// paintEntireComponent leaves the component's own alpha out.
std::vector<ImageRecorder::Drawn> picturesDrawnBy (juce::Component& component)
{
    juce::Image target (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
    ImageRecorder recorder (target);
    juce::Graphics g (recorder);
    component.paintEntireComponent (g, true);
    return recorder.drawn;
}

TEST (RotaryKnob, LayoutFollowsTheKnobType)
{
    WidgetParameters processor;
    VerodRotarySlider2 knob ("Gain", processor.record ("output_vol"), processor.manager(), false);
    knob.setBounds (0, 0, 100, 80);

    struct Case
    {
        VerodRotarySlider2::Type type;
        juce::Rectangle<int> slider;
    };
    // Large and Small share one slider area, 41 high. Plain gets 54, from y 2 to 56, which ends 2
    // above the text box at 58. The text box is the same for the three types.
    for (const auto& c : { Case { VerodRotarySlider2::Type::Large, { 5, 2, 90, 41 } },
                           Case { VerodRotarySlider2::Type::Small, { 5, 2, 90, 41 } },
                           Case { VerodRotarySlider2::Type::Plain, { 5, 2, 90, 54 } } })
    {
        // The bounds are set once, before the loop, so the layout has to follow the type alone.
        knob.setType (c.type);
        const auto layout = knob.getLookAndFeel().getSliderLayout (knob);
        EXPECT_EQ (layout.sliderBounds, c.slider) << static_cast<int> (c.type);
        EXPECT_EQ (layout.textBoxBounds, juce::Rectangle<int> (0, 58, 100, 18));
    }
}

TEST (RotaryKnob, SmallKnobBodyAndIndicator)
{
    WidgetParameters processor;
    VerodRotarySlider2 knob ("Gain", processor.record ("output_vol"), processor.manager(), true);
    knob.setBounds (0, 0, 100, 80);
    knob.setType (VerodRotarySlider2::Type::Small);

    // Shadow, body and indicator, in that order.
    const auto drawn = picturesDrawnBy (knob);
    // An assertion rather than an expectation, because drawn[1] and drawn[2] are read below.
    ASSERT_EQ (drawn.size(), 3u);
    const auto body = drawn[1].area();
    EXPECT_NEAR (body.getWidth(), 24.0f, 1e-3f);
    EXPECT_NEAR (body.getHeight(), 24.0f, 1e-3f);
    // Centred in the slider area (5, 2, 90, 41).
    EXPECT_NEAR (body.getCentreX(), 50.0f, 1e-3f);
    EXPECT_NEAR (body.getCentreY(), 22.5f, 1e-3f);
    // The indicator turns with the value, so its length is measured along the picture and not from
    // its box.
    EXPECT_NEAR (drawn[2].length(), 12.15f, 1e-3f);

    knob.setType (VerodRotarySlider2::Type::Plain);
    const auto plain = picturesDrawnBy (knob);
    ASSERT_EQ (plain.size(), 1u) << "a plain knob draws only its indicator";
    EXPECT_NEAR (plain[0].length(), 15.0f, 1e-3f);
}

TEST (RotaryKnob, ChoiceValuesAreTruncatedBeforeTheirText)
{
    WidgetParameters processor;
    const auto& shape = processor.record ("mod_shape");
    // 2.9 becomes index 2; rounding would give 3 and another choice's text.
    EXPECT_EQ (VerodRotarySlider2::valueText (shape, 2.9), "Tri Down");
    EXPECT_EQ (VerodRotarySlider2::valueText (shape, 0.0), "Sine");
    EXPECT_EQ (VerodRotarySlider2::valueText (processor.record ("output_vol"), -6.0), "-6.0dB");
}

TEST (RotaryKnob, DisabledPaintsAtHalfOpacityAndADragIsOneGesture)
{
    WidgetParameters processor;
    VerodRotarySlider2 knob ("Gain", processor.record ("output_vol"), processor.manager(), false);
    knob.setBounds (0, 0, 100, 80);

    knob.setEnabled (false);
    Verod::Tests::render (knob);
    // A component keeps its alpha in one byte, so 0.5 can't be held exactly; one step of 1/255 is
    // allowed.
    EXPECT_NEAR (knob.getAlpha(), 0.5f, 1.0f / 255.0f);
    knob.setEnabled (true);
    Verod::Tests::render (knob);
    EXPECT_FLOAT_EQ (knob.getAlpha(), 1.0f);

    GestureCounter gestures (processor.parameter ("output_vol"));
    const float before = processor.manager().getValue ("output_vol");
    {
        MouseHarness harness (knob);
        harness.press ({ 50, 20 });
        // Five drags upwards, at y 18, 14, 10, 6 and 2, which together must still count as one
        // gesture.
        for (float y = 18; y > 0; y -= 4)
            harness.drag ({ 50, y });
        harness.release ({ 50, 2 });
    }
    EXPECT_EQ (gestures.begins, 1);
    EXPECT_EQ (gestures.ends, 1);
    EXPECT_GT (processor.manager().getValue ("output_vol"), before);
}

TEST (RotaryKnob, TextKeepsToItsOwnColumnAtEveryScale)
{
    // The edit page's knobs: 70 points wide and 68 apart, each centring its name, so a
    // neighbour's text may begin 5 points inside a knob's box.
    constexpr int k_width = 70, k_height = 76, k_sharedEdge = 5;
    WidgetParameters processor;
    struct Case
    {
        const char* id;
        const char* name;
        double value;
    };
    for (const auto& c : { Case { "attack_0", "Attack", 235.9 }, Case { "release_0", "Release", 6000.0 },
                           Case { "pan_0", "Pan", -100.0 }, Case { "volume_0", "Volume", -60.0 },
                           Case { "formant_0", "Formant", -24.0 } })
    {
        VerodRotarySlider2 knob (c.name, processor.record (c.id), processor.manager(), false);
        knob.setBounds (0, 0, k_width, k_height);
        knob.setValue (c.value);
        const auto textBox = knob.getLookAndFeel().getSliderLayout (knob).textBoxBounds;
        MouseHarness harness (knob);
        // The display's pointer and the harness are put on the same point of the knob, and the
        // assertion below ends the test if the knob doesn't count as hovered.
        Verod::Tests::ScopedDisplayPointer pointer;
        pointer.moveTo (knob.localPointToGlobal (juce::Point<int> (35, 20)));
        harness.move ({ 35, 20 });
        ASSERT_TRUE (knob.isMouseOver()) << c.name;

        for (const float scale : { 0.5f, 1.0f, 1.3125f })
        {
            SCOPED_TRACE (juce::String (c.name) + " at " + juce::String (scale));
            const auto image = Verod::Tests::render (knob, scale);
            // Rounded outwards, so that a pixel row only partly covered by the text box at a
            // fractional scale is searched too.
            const auto strip = (textBox.toFloat() * scale).getSmallestIntegerContainer();
            // Grows to the box around each pixel that is both fairly opaque and dark; faint edges
            // and light pixels don't count. The search runs over the image's full width, not just
            // the text box's, so text that spills sideways is found.
            juce::Rectangle<int> ink;
            for (int y = strip.getY(); y < juce::jmin (strip.getBottom(), image.getHeight()); ++y)
                for (int x = 0; x < image.getWidth(); ++x)
                    if (const auto pixel = image.getPixelAt (x, y); pixel.getAlpha() > 96 && pixel.getPerceivedBrightness() < 0.7f)
                        ink = ink.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : ink.getUnion ({ x, y, 1, 1 });
            ASSERT_FALSE (ink.isEmpty());
            // At scale 1.3125 the limits are 5 * 1.3125 = 6.56, rounded to 7, and 65 * 1.3125 =
            // 85.3, rounded to 85. getRight() is one past the last ink pixel, so it may equal the
            // limit.
            EXPECT_GE (ink.getX(), juce::roundToInt (k_sharedEdge * scale)) << "the text reaches the left neighbour's column";
            EXPECT_LE (ink.getRight(), juce::roundToInt ((k_width - k_sharedEdge) * scale)) << "the text reaches the right neighbour's column";
        }
        Verod::Tests::writeSnapshot (Verod::Tests::render (knob, 2.0f),
                                     Verod::Tests::snapshotFolder ("widgets").getChildFile (juce::String ("knob-value-") + c.name + ".png"));
    }
}

TEST (IconKnobDeathTest, UnknownIconEndsTheProcess)
{
    // The statement runs in a child process, so its end doesn't stop the test run; the text is
    // matched against what the child writes to stderr.
    EXPECT_DEATH (VerodIconSlider (static_cast<VerodIconSlider::Icon> (8), "Macro"), "Invalid icon type in VerodSlider");
}

// --- range slider ----------------------------------------------------------------------------

// The delay's cut pair, as the delay panel binds it; the high cut keeps a normalised gap of 0.1
// above the low cut.
struct RangeSliderFixture : testing::Test
{
    RangeSliderFixture() : slider ("LO HI", processor.record ("delay_lo_cut"), processor.record ("delay_hi_cut"), processor.manager())
    {
        slider.setBounds (0, 0, 340, 34);
    }

    // Handle centre in the slider from the handle component's bounds.
    static float centreX (juce::Component& node) { return static_cast<float> (node.getX() + node.getWidth() / 2); }
    // Relies on the order of the slider's children: 0 is the low handle and 1 the high one.
    juce::Component& node (int index) { return *slider.getChildComponent (index); }

    // Declared before the slider, which is built from its records and manager.
    WidgetParameters processor { { "delay_lo_cut", 0.2f }, { "delay_hi_cut", 0.8f } };
    VerodTwoValueSlider2 slider;
};

TEST_F (RangeSliderFixture, HandlesSitOnTheTrackAtTheirValues)
{
    // Track from x 70 to 270: low at 0.2 -> 110, high at 0.8 -> 230.
    EXPECT_NEAR (centreX (node (0)), 110.0f, 1.0f);
    // Bounds are whole pixels and centreX() halves the width as an integer, hence the tolerance of
    // one pixel.
    EXPECT_NEAR (centreX (node (1)), 230.0f, 1.0f);
}

TEST_F (RangeSliderFixture, OnlyPressesNearTheTrackCount)
{
    // At x 150 the reach below the track is 30 pixels: y 47 hits and 48 doesn't. The last two
    // points lie over the labels and hit as well.
    struct Case
    {
        int x, y;
        bool hits;
    };
    // The track runs along y = 17; labels cover x below 66 and from 274.
    for (const auto& c : { Case { 150, 17, true }, Case { 150, 0, true }, Case { 150, 47, true }, Case { 150, 48, false },
                           Case { 20, 30, true }, Case { 300, 5, true } })
        EXPECT_EQ (slider.hitTest (c.x, c.y), c.hits) << c.x << ", " << c.y;
}

TEST_F (RangeSliderFixture, DraggingPastTheEndsPinsTheValues)
{
    MouseHarness harness (slider);
    GestureCounter gestures (processor.parameter ("delay_hi_cut"));

    // Grab the high handle 3 pixels right of its centre: it keeps that offset.
    harness.press ({ 233, 17 });
    harness.drag ({ 203, 17 });
    // The grab offset of 3 puts the handle at 200, and (200 - 70) / 200 = 0.65.
    EXPECT_NEAR (processor.manager().getNormalizedValue ("delay_hi_cut"), 0.65f, 0.01f);
    harness.drag ({ 400, 60 });
    // x 400 is past the track's end at 270, so the value stops at 1. The drag also leaves the
    // slider's 34 pixels of height, which must not end it.
    EXPECT_FLOAT_EQ (processor.manager().getNormalizedValue ("delay_hi_cut"), 1.0f);
    harness.release ({ 400, 60 });
    EXPECT_EQ (gestures.begins, 1);
    EXPECT_EQ (gestures.ends, 1);

    harness.press ({ 110, 17 });
    harness.drag ({ -200, 17 });
    harness.release ({ -200, 17 });
    EXPECT_FLOAT_EQ (processor.manager().getNormalizedValue ("delay_lo_cut"), 0.0f);

    // A press on the track away from the handles moves nothing.
    harness.press ({ 150, 17 });
    // The handles now stand at the two ends, 70 and 270, so the press at 150 is 80 pixels from the
    // nearer one.
    harness.drag ({ 250, 17 });
    harness.release ({ 250, 17 });
    EXPECT_FLOAT_EQ (processor.manager().getNormalizedValue ("delay_lo_cut"), 0.0f);
    EXPECT_FLOAT_EQ (processor.manager().getNormalizedValue ("delay_hi_cut"), 1.0f);
}

TEST_F (RangeSliderFixture, DoubleClickResetsOnlyItsHandle)
{
    processor.manager().setNormValue ("delay_lo_cut", 0.5f, true);
    processor.manager().setNormValue ("delay_hi_cut", 0.9f, true);
    // Lets the handles move to the new values before their centres are read for the clicks.
    pumpMessages();

    MouseHarness harness (slider);
    harness.click ({ centreX (node (1)), 17 });
    harness.click ({ centreX (node (1)), 17 });
    // Back to its default, 20 kHz, the top of the range.
    EXPECT_FLOAT_EQ (processor.manager().getNormalizedValue ("delay_hi_cut"), 1.0f);
    EXPECT_FLOAT_EQ (processor.manager().getNormalizedValue ("delay_lo_cut"), 0.5f);
}

TEST_F (RangeSliderFixture, ALinkedChangeMovesTheOtherHandle)
{
    // The registry applies links on the audio thread; the slider hands the change back here.
    processor.manager().setNormValue ("delay_lo_cut", 0.9f, true);
    // Joined at once, so the link has been applied by the time messages are pumped; what may still
    // be waiting is the handle's move on this thread.
    std::thread audio ([&] { processor.manager().update(); });
    audio.join();
    const auto highCut = [&] { return processor.manager().getNormalizedValue ("delay_hi_cut"); };
    // Both conditions are needed. The high cut starts at 0.8 with its handle at 230, so the
    // position check alone would already hold before anything had moved.
    const auto handleFollowed = [&] { return highCut() >= 0.9f && std::abs (centreX (node (1)) - (70.0f + 200.0f * highCut())) <= 1.0f; };
    EXPECT_TRUE (pumpMessagesUntil (handleFollowed)) << "high cut " << highCut() << ", its handle at " << centreX (node (1));
    // 0.9 plus the gap is past the top: the high cut stops at 1.
    EXPECT_FLOAT_EQ (highCut(), 1.0f);
}

TEST_F (RangeSliderFixture, NoGestureStaysOpenWhenDisabledWhileHeld)
{
    GestureCounter gestures (processor.parameter ("delay_lo_cut"));
    MouseHarness harness (slider);
    harness.press ({ 110, 17 });
    // A phrase starts and disables the low side while the button is held.
    slider.setLoEnabled (false);
    harness.drag ({ 150, 17 });
    harness.release ({ 150, 17 });
    // The press opened the gesture before the low side was disabled, so it still has to be closed,
    // and only once.
    EXPECT_EQ (gestures.begins, 1);
    EXPECT_EQ (gestures.ends, 1);
    // Had the drag to 150 counted, the value would be (150 - 70) / 200 = 0.4.
    EXPECT_FLOAT_EQ (processor.manager().getNormalizedValue ("delay_lo_cut"), 0.2f);
}

TEST (RangeSlider, ATrackOfNoWidthWritesNothing)
{
    WidgetParameters processor { { "delay_lo_cut", 0.2f }, { "delay_hi_cut", 0.8f } };
    VerodTwoValueSlider2 slider ("LO HI", processor.record ("delay_lo_cut"), processor.record ("delay_hi_cut"), processor.manager());
    // The 70 pixels on each side use up the whole width, so turning a mouse position into a value
    // would divide by zero.
    slider.setBounds (0, 0, 140, 34);
    GestureCounter gestures (processor.parameter ("delay_hi_cut"));

    // Both handles stand at x = 2 * 70 - 70 = 70; the high one lies on top.
    MouseHarness harness (slider);
    harness.press ({ 70, 17 });
    harness.drag ({ 90, 17 });
    harness.release ({ 90, 17 });
    const float hi = processor.manager().getNormalizedValue ("delay_hi_cut");
    EXPECT_TRUE (std::isfinite (hi));
    EXPECT_FLOAT_EQ (hi, 0.8f);
    // Grabbing the handle still opens a gesture, but the drag must send no change to the host.
    EXPECT_EQ (gestures.begins, 1);
    EXPECT_EQ (gestures.changes, 0);
}
} // namespace
