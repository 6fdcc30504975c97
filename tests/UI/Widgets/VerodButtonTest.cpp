#include "UI/Widgets/VerodButton.h"
#include "UI/Widgets/CaretButton.h"

#include "UI/WidgetHarness.h"
#include "UI/Widgets/WidgetFixture.h"

#include <gtest/gtest.h>

namespace
{
using namespace Verod::UI::Components;
using Verod::Tests::MouseHarness;
using Verod::Tests::paintedArea;
using Verod::Tests::render;

TEST (PlainButtons, DrawIntoTheirFixedAreas)
{
    // An octave button fills the square as wide as itself, centred, one pixel in.
    OctaveButton octave ("+");
    octave.setBounds (0, 0, 29, 40);
    EXPECT_EQ (paintedArea (render (octave)), juce::Rectangle<int> (1, 6, 27, 27));

    // The close cross fills the largest centred square (20 x 20 at x 5), widened by its stroke.
    VerodCloseButton close;
    close.setBounds (0, 0, 30, 20);
    const auto cross = paintedArea (render (close));
    EXPECT_EQ (cross.getX(), 4);
    EXPECT_EQ (cross.getRight(), 26);
    EXPECT_EQ (cross.getY(), 0);
    EXPECT_EQ (cross.getBottom(), 20);
}

TEST (PlainButtons, CloseAndCaretRunTheirFunctions)
{
    VerodCloseButton close;
    close.setBounds (0, 0, 24, 24);
    CaretButton caret (true);
    caret.setBounds (0, 0, 40, 40);
    int closed = 0, stepped = 0;
    close.onMouseUp = [&] { ++closed; };
    caret.onMouseDown = [&] { ++stepped; };

    {
        // Pressed, dragged off and released elsewhere still counts as a release of the cross.
        MouseHarness harness (close);
        harness.press ({ 12, 12 });
        harness.drag ({ 200, 200 });
        harness.release ({ 200, 200 });
    }
    {
        // The caret acts on the press, for the right button too.
        MouseHarness harness (caret);
        harness.press ({ 20, 20 }, juce::ModifierKeys::rightButtonModifier);
        EXPECT_EQ (stepped, 1);
        harness.release ({ 20, 20 });
    }
    EXPECT_EQ (closed, 1);
    EXPECT_EQ (stepped, 1);
}

TEST (IconButtons, PhraseRandomDrawsIntoQuarterWidthInsets)
{
    VerodIconButton button (VerodIconButton::Icon::PhraseRandom);
    button.setBounds (0, 0, 40, 30);
    const auto area = paintedArea (render (button));
    EXPECT_FALSE (area.isEmpty());
    EXPECT_TRUE (juce::Rectangle<int> (10, 10, 20, 10).contains (area)) << area.toString();
}

TEST (IconButtons, BoundPowerFollowsAHostChange)
{
    Verod::Tests::WidgetParameters processor;
    VerodIconButton2 power (VerodIconButton2::Icon::Power, processor.record ("Delay_power"), processor.manager());
    power.setBounds (0, 0, 48, 48);
    const auto offPicture = render (power);
    EXPECT_FALSE (power.getToggleState());

    processor.parameter ("Delay_power").setValueNotifyingHost (1.0f);
    Verod::Tests::pumpMessages();
    EXPECT_TRUE (power.getToggleState());
    const auto onPicture = render (power);
    EXPECT_NE (onPicture.getPixelAt (24, 24), offPicture.getPixelAt (24, 24)) << "on and off show different pictures";

    // A click flips the parameter back.
    MouseHarness harness (power);
    harness.click ({ 24, 24 });
    EXPECT_LT (processor.parameter ("Delay_power").getValue(), 0.5f);
}

TEST (ToggleButtons, TwoStateFaceWhenOn)
{
    Verod::Tests::WidgetParameters processor;
    processor.parameter ("Delay_power").setValueNotifyingHost (1.0f);
    VerodTwoStateButton button ("Latch", processor.record ("Delay_power"), processor.manager());
    button.setBounds (0, 0, 110, 40);
    ASSERT_TRUE (button.getToggleState());

    const auto image = render (button);
    auto isFace = [&] (int x, int y) { return image.getPixelAt (x, y) == juce::Colours::white; };
    // The white face spans (4, 3, 102, 30); the shadow picture around it is not opaque white.
    EXPECT_TRUE (isFace (6, 6));
    EXPECT_TRUE (isFace (103, 30));
    EXPECT_FALSE (isFace (2, 20));
    EXPECT_FALSE (isFace (107, 20));
    EXPECT_FALSE (isFace (55, 1));
    EXPECT_FALSE (isFace (55, 34));
}

struct ModeOwner : juce::Component, VerodThreeStateButton::SelectionOwner
{
    void setSelectedButton (int index) override { selected = index; }
    int selected = -1;
};

TEST (ToggleButtons, ThreeStateHitAreasUnderThePointer)
{
    Verod::Tests::WidgetParameters processor;
    ModeOwner owner;
    owner.setBounds (0, 0, 140, 50);
    VerodThreeStateButton button ("Pitch", 3, processor.record ("Delay_power"), processor.manager());
    button.setBounds (0, 0, 120, 30);
    owner.addAndMakeVisible (button);
    MouseHarness harness (owner, 0);

    // Before any paint both areas are empty: a click does nothing.
    harness.click ({ 60, 15 });
    EXPECT_EQ (owner.selected, -1);
    EXPECT_FALSE (button.getToggleState());

    // Hovered: power area (0, 0, 30, 30), label area (30, 0, 90, 30), icon in (5, 4, 22, 22).
    harness.move ({ 60, 15 });
    const auto image = render (button);
    const auto icon = paintedArea (image.getClippedImage ({ 2, 2, 26, 26 }));
    EXPECT_TRUE (juce::Rectangle<int> (3, 2, 22, 22).contains (icon)) << icon.toString();

    harness.click ({ 30, 15 });
    EXPECT_EQ (owner.selected, 3);
    EXPECT_FALSE (button.getToggleState()) << "the label selects, it does not switch";

    render (button);
    harness.click ({ 29, 15 });
    EXPECT_TRUE (button.getToggleState());
    EXPECT_GT (processor.parameter ("Delay_power").getValue(), 0.5f);
}

TEST (IconButtonsDeathTest, UnknownIconsEndTheProcess)
{
    // The processor runs threads of its own: the dying child starts afresh.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    Verod::Tests::WidgetParameters processor;
    EXPECT_DEATH (VerodIconButton (static_cast<VerodIconButton::Icon> (16)), "Invalid icon type in VerodIconButton constructor");
    EXPECT_DEATH (VerodIconButton2 (static_cast<VerodIconButton2::Icon> (15), processor.record ("Delay_power"), processor.manager()),
                  "Invalid icon type in VerodIconButton constructor");
    EXPECT_DEATH (VerodIconButton (static_cast<VerodIconButton::Icon> (-1)), "Invalid icon type in VerodIconButton constructor");
}
} // namespace
