#include "UI/Widgets/TooltipComponent.h"

#include "UI/WidgetHarness.h"

#include <gtest/gtest.h>

namespace
{
using Verod::UI::Components::TooltipComponent;
using Lnf = TooltipComponent::TooltipLnf;

TEST (Tooltip, SplitsTitleAndBodyAtTheFirstColon)
{
    EXPECT_EQ (Lnf::titleOf ("Bypass Toggle : Turn the effect on or off."), "Bypass Toggle ");
    EXPECT_EQ (Lnf::bodyOf ("Bypass Toggle : Turn the effect on or off."), "Turn the effect on or off.");
    EXPECT_EQ (Lnf::titleOf ("Mix : Dry : wet"), "Mix ");
    EXPECT_EQ (Lnf::bodyOf ("Mix : Dry : wet"), "Dry : wet");
    EXPECT_EQ (Lnf::titleOf ("No colon here"), "No colon here");
    EXPECT_EQ (Lnf::bodyOf ("No colon here"), "");
}

TEST (Tooltip, PlacesTheCardAroundThePointer)
{
    Lnf lookAndFeel;
    const juce::Rectangle<int> editor (0, 0, 1224, 800);
    const juce::String titleOnly = "Title only";
    struct Case
    {
        const char* label;
        juce::Point<int> pointer;
        juce::Rectangle<int> card;
    };
    // A 390 x 138 card (no body): right of the pointer, else left, else above-right, else below-left.
    const Case cases[] = {
        { "middle", { 600, 400 }, { 625, 331, 390, 138 } },
        { "near the right edge", { 1200, 400 }, { 785, 331, 390, 138 } },
        { "near the bottom edge", { 300, 790 }, { 325, 627, 390, 138 } },
        { "near the top edge", { 600, 10 }, { 185, 35, 390, 138 } },
        { "top left corner", { 5, 5 }, { 0, 30, 390, 138 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (lookAndFeel.getTooltipBounds (titleOnly, c.pointer, editor), c.card) << c.label;

    // Too small an area: clamped into it and shrunk to its size.
    EXPECT_EQ (lookAndFeel.getTooltipBounds (titleOnly, { 100, 50 }, { 0, 0, 300, 100 }), juce::Rectangle<int> (0, 0, 300, 100));

    // A body adds 18 pixels per measured line.
    const auto withBody = lookAndFeel.getTooltipBounds ("Bypass Toggle : Turn the effect on or off.", { 600, 400 }, editor);
    EXPECT_EQ (withBody.getWidth(), 390);
    EXPECT_EQ ((withBody.getHeight() - 138) % 18, 0);
    EXPECT_GE (withBody.getHeight(), 138 + 18);
}

TEST (Tooltip, ShowsTipsOnlyWhenSwitchedOnForEnabledUnpressedClients)
{
    TooltipComponent tooltips;
    struct Client : juce::Component, juce::SettableTooltipClient
    {
    } client;
    client.setBounds (0, 0, 50, 50);
    client.setTooltip ("Mix : Adjust the mix between the dry and wet signal.");

    EXPECT_EQ (tooltips.getTipFor (client), "") << "tips start switched off";
    tooltips.setShowTooltips (true);
    EXPECT_EQ (tooltips.getTipFor (client), client.getTooltip());

    juce::Component plain;
    EXPECT_EQ (tooltips.getTipFor (plain), "");

    client.setEnabled (false);
    EXPECT_EQ (tooltips.getTipFor (client), "");
    client.setEnabled (true);

    Verod::Tests::MouseHarness harness (client);
    harness.press ({ 25, 25 });
    EXPECT_EQ (tooltips.getTipFor (client), "") << "no tip while pressed";
    harness.release ({ 25, 25 });
    EXPECT_EQ (tooltips.getTipFor (client), client.getTooltip());
}

TEST (Tooltip, HearsTheDesktopsMouseAndPollsItOnlyWhileTipsAreOn)
{
    // Off, the window must not listen to every mouse event (the framework then polls the mouse
    // ten times a second) nor look for a tip eight times a second; on, it must again, or a click
    // could not hide a tip that shows and no tip would ever show.
    struct CountingTips : TooltipComponent
    {
        void mouseDown (const juce::MouseEvent&) override { ++presses; }
        int presses = 0;
    } tooltips;
    juce::Component elsewhere;
    elsewhere.setBounds (0, 0, 50, 50);
    Verod::Tests::MouseHarness harness (elsewhere);
    const struct
    {
        bool tipsOn;
        int pressesHeard;
    } cases[] { { false, 0 }, { true, 1 }, { false, 0 }, { true, 1 } };
    for (const auto& c : cases)
    {
        tooltips.setShowTooltips (c.tipsOn);
        tooltips.presses = 0;
        harness.click ({ 25, 25 });
        EXPECT_EQ (tooltips.presses, c.pressesHeard) << "tips on: " << c.tipsOn;
        EXPECT_EQ (tooltips.isPollingMouse(), c.tipsOn);
    }
}
} // namespace

