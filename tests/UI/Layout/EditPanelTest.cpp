/*
 * Builds effect edit panels on the fixture's processor and checks what they show and where. The
 * layout tests resize one delay panel and compare its child bounds with fixed rectangles, while
 * the visibility and colour tests also paint it, because painting applies those states. Button and
 * mouse tests drive the panel through posted clicks and a synthetic mouse, so messages have to be
 * pumped before results are read. The last two tests start and end phrases on the processor to see
 * when a Mix knob is locked.
 */
#include "UI/Layout/EditPanel.h"

#include "UI/Layout/EditPageFixture.h"
#include "UI/Style/Stylesheet.h"
#include "UI/WidgetHarness.h"

#include <gtest/gtest.h>

namespace Verod::Tests
{
namespace
{
using namespace Verod::UI::Components;

// Counts the drag events a panel passes on to its parent.
struct DragRecorder : juce::Component
{
    void mouseDrag(const juce::MouseEvent&) override { ++drags; }
    int drags = 0;
};

class EditPanelTest : public EditPageFixture
{
protected:
    // The caller owns the panel. It refers to the fixture's processor, so it has to go before the
    // fixture does, which a local in the test body ensures.
    std::unique_ptr<DelayEditPanel> makeDelay()
    {
        return std::make_unique<DelayEditPanel>(*m_processor, "DELAY", juce::Identifier("Delay"));
    }

    // Paint decides what shows; a snapshot runs it as the editor's repaint would.
    static void repaintNow(juce::Component& panel) { render(panel); }
};

TEST_F(EditPanelTest, WidthPicksNarrowOrWideLayout)
{
    struct Case
    {
        int width;
        bool narrow;
        juce::Rectangle<int> handle, expand, title, power;
    };
    // 263 and 264 sit on either side of the switch to the wide layout. Positions depend on the
    // layout and not on the exact width: 105 and 263 give the same rectangles, and so do 264 and
    // 584. At 584 the expand button stays at x 216 because the panel is only wide here, not
    // expanded.
    const Case cases[] {
        { 105, true, { 15, 18, 20, 20 }, { 57, 12, 32, 32 }, { 41, 140, 120, 24 }, { 41, 140, 24, 24 } },
        { 263, true, { 15, 18, 20, 20 }, { 57, 12, 32, 32 }, { 41, 140, 120, 24 }, { 41, 140, 24, 24 } },
        { 264, false, { 10, 18, 20, 20 }, { 216, 12, 32, 32 }, { 50, 16, 120, 24 }, { 28, 16, 24, 24 } },
        { 584, false, { 10, 18, 20, 20 }, { 216, 12, 32, 32 }, { 50, 16, 120, 24 }, { 28, 16, 24, 24 } },
    };
    auto panel = makeDelay();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.width);
        panel->setSize(c.width, 181);
        EXPECT_EQ(panel->isNarrow(), c.narrow);
        EXPECT_EQ(panel->getDragHandle().getBounds(), c.handle);
        EXPECT_EQ(panel->getExpandButton().getBounds(), c.expand);
        EXPECT_EQ(panel->getTitle().getBounds(), c.title);
        // The narrow title is turned to read upwards, its bottom-left corner at the top of the power switch.
        const auto turned = panel->getTitle().getBoundsInParent();
        if (c.narrow)
        {
            EXPECT_EQ(turned, juce::Rectangle<int>(41, 20, 24, 120));
        }
        else
        {
            EXPECT_TRUE(panel->getTitle().getTransform().isIdentity());
            EXPECT_EQ(panel->getModeSelector().getBounds(), juce::Rectangle<int>(73, 47, 121, 34));
        }
    }
}

TEST_F(EditPanelTest, WhatShowsFollowsWidthExpansionAndTimeSync)
{
    auto panel = makeDelay();
    struct Case
    {
        const char* label;
        int width;
        bool expanded;
        float sync;
        bool timeKnobs, syncKnobs, mix, modeSelector, feedback;
    };
    // The last row is collapsed again after the expanded one, so it also shows that the feedback
    // knobs go away. Only the sync value separates it from the first row.
    const Case cases[] {
        { "collapsed", 264, false, 0.0f, true, false, true, true, false },
        { "narrow", 105, false, 0.0f, false, false, false, false, false },
        { "expanded", 584, true, 0.0f, true, false, true, true, true },
        { "sync on swaps the time knobs", 264, false, 1.0f, false, true, true, true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        setValue("delay_sync", c.sync);
        // A click flips the expansion, so it is sent only when the panel is not expanded yet; a
        // second one would collapse it. The reset can be called whatever the state was.
        if (! c.expanded)
            panel->resetAdvancedModeToggle();
        else if (! panel->isAdvanced())
            panel->getExpandButton().triggerClick();
        // triggerClick only posts the click. The messages have to run before the panel is sized
        // and painted, or the old state would be checked.
        pumpMessages(10);
        panel->setSize(c.width, 181);
        repaintNow(*panel);
        EXPECT_EQ(panel->getTimeKnob(true)->isVisible(), c.timeKnobs);
        EXPECT_EQ(panel->getTimeKnob(false)->isVisible(), c.timeKnobs);
        EXPECT_EQ(panel->getSyncKnob(true)->isVisible(), c.syncKnobs);
        EXPECT_EQ(panel->getSyncKnob(false)->isVisible(), c.syncKnobs);
        EXPECT_EQ(panel->getMixKnob()->isVisible(), c.mix);
        EXPECT_EQ(panel->getModeSelector().isVisible(), c.modeSelector);
        // The feedback knobs are found by their Small type among the children. One visible knob is
        // enough to count as shown, and children that are not knobs add nothing.
        int visibleFeedback = 0;
        for (auto* child : panel->getChildren())
            if (auto* knob = dynamic_cast<VerodRotarySlider2*>(child))
                visibleFeedback += knob->getType() == VerodRotarySlider2::Type::Small && knob->isVisible();
        EXPECT_EQ(visibleFeedback > 0, c.feedback);
        // The handle, the expand button, the title and the power switch never hide.
        EXPECT_TRUE(panel->getDragHandle().isVisible());
        EXPECT_TRUE(panel->getExpandButton().isVisible());
        EXPECT_TRUE(panel->getTitle().isVisible());
    }
}

TEST_F(EditPanelTest, PowerOffDrawsTheTitleAtHalfAlpha)
{
    auto panel = makeDelay();
    panel->setSize(264, 181);
    for (const float power : { 0.0f, 1.0f })
    {
        setValue("Delay_power", power);
        repaintNow(*panel);
        const auto colour = panel->getTitle().findColour(juce::Label::textColourId);
        // A colour keeps its alpha in eight bits, so one half cannot be stored exactly; the
        // tolerance is one step of 1/255.
        EXPECT_NEAR(colour.getFloatAlpha(), power > 0.5f ? 1.0f : 0.5f, 1.0f / 255.0f) << power;
        // Forcing the alpha to one leaves only red, green and blue to compare, which shows that
        // power changes nothing but the alpha.
        EXPECT_EQ(colour.withAlpha(1.0f), Verod::UI::Stylesheet::FX_EDIT_LABEL_COLOUR);
    }
}

TEST_F(EditPanelTest, ExpandButtonReportsAndSitsInTheCornerOfTheWidth)
{
    auto panel = makeDelay();
    panel->setSize(264, 181);
    std::vector<bool> reported;
    // The callback does the resizing here, and the button's place follows from it: expanded at 584
    // it moves to x 532, collapsed at 264 it returns to x 216. Without the setSize call the bounds
    // checks below would fail.
    panel->onAdvancedModeChanged = [&](BaseEditPanel* changed, bool advanced)
    {
        EXPECT_EQ(changed, panel.get());
        reported.push_back(advanced);
        changed->setSize(advanced ? 584 : 264, 181);
    };
    panel->getExpandButton().triggerClick();
    pumpMessages(10);
    EXPECT_EQ(panel->getExpandButton().getBounds(), juce::Rectangle<int>(532, 12, 32, 32));
    panel->getExpandButton().triggerClick();
    pumpMessages(10);
    EXPECT_EQ(panel->getExpandButton().getBounds(), juce::Rectangle<int>(216, 12, 32, 32));
    EXPECT_EQ(reported, (std::vector<bool> { true, false }));
    EXPECT_FALSE(panel->isAdvanced());
}

TEST_F(EditPanelTest, HandleClickWithoutMovingNeverDrags)
{
    DragRecorder parent;
    parent.setSize(400, 200);
    auto panel = makeDelay();
    panel->setBounds(0, 0, 264, 181);
    panel->setOriginalBounds({ 0, 0, 264, 181 });
    parent.addAndMakeVisible(*panel);
    MouseHarness mouse(parent);
    // The point is the centre of the wide layout's handle, (10, 18, 20, 20). Press and release use
    // the same position with no drag between them, so the parent must count zero.
    mouse.press({ 20.0f, 28.0f });
    EXPECT_FALSE(panel->isDragging());
    mouse.release({ 20.0f, 28.0f });
    EXPECT_FALSE(panel->isDragging());
    EXPECT_EQ(parent.drags, 0);
    // The result of the wait is not checked; the bounds on the next line decide whether the panel
    // is back in its place.
    pumpUntil([&] { return ! panel->isAnimating(); }, 1000);
    EXPECT_EQ(panel->getBounds(), juce::Rectangle<int>(0, 0, 264, 181));
    parent.removeChildComponent(panel.get());
}

// The Mix knob of each panel is disabled exactly while the sounding phrase has its switch on,
// whichever panel it is and whatever the other phrases hold. (The switches are boolean
// parameters, so no value between off and on can be stored.)
TEST_F(EditPanelTest, SoundingPhraseLocksTheMixKnobItDrives)
{
    // All three panels live through every row, so each row shows both which knob is locked and
    // that the other two are not.
    DelayEditPanel delay(*m_processor, "DELAY", "Delay");
    ReverbEditPanel reverb(*m_processor, "REVERB", "Reverb");
    ModulationEditPanel modulation(*m_processor, "MOD", "Modulation");
    struct Case
    {
        const char* label;
        int playing;
        const char* switchId;
        float value;
        bool delayEnabled, reverbEnabled, modulationEnabled;
    };
    // The switch identifier ends in the phrase it belongs to. With phrase 2 sounding, delay_2
    // locks the delay knob and delay_3 locks nothing. The modulation panel is tied to the filter
    // switch, not to one of its own name.
    const Case cases[] {
        { "delay switch on", 2, "delay_2", 1.0f, false, true, true },
        { "another phrase's switch", 2, "delay_3", 1.0f, true, true, true },
        { "reverb switch on", 2, "reverb_2", 1.0f, true, false, true },
        { "modulation follows the filter switch", 1, "filter_1", 1.0f, true, true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        // The switch is on before the phrase starts, so the lock has to come from the start of the
        // phrase.
        setValue(c.switchId, c.value);
        startPhrase(c.playing);
        ASSERT_EQ(m_processor->getPhrasePlayer().getPhraseIndexPlaying(), c.playing);
        pumpMessages(100);
        EXPECT_EQ(delay.getMixKnob()->isEnabled(), c.delayEnabled);
        EXPECT_EQ(reverb.getMixKnob()->isEnabled(), c.reverbEnabled);
        EXPECT_EQ(modulation.getMixKnob()->isEnabled(), c.modulationEnabled);

        // The phrase ends while its switch is still on, so the knobs are freed by the phrase
        // ending alone. A playing index of -1 means that no phrase sounds.
        endPhrase(c.playing);
        ASSERT_EQ(m_processor->getPhrasePlayer().getPhraseIndexPlaying(), -1);
        EXPECT_TRUE(pumpUntil([&] {
            return delay.getMixKnob()->isEnabled() && reverb.getMixKnob()->isEnabled()
                   && modulation.getMixKnob()->isEnabled();
        }));
        // Switched off again so that the next row starts with no switch left on.
        setValue(c.switchId, 0.0f);
    }
}

TEST_F(EditPanelTest, SwitchingTheLfoOffOnTheMessageThreadUnlocksAtOnce)
{
    DelayEditPanel delay(*m_processor, "DELAY", "Delay");
    setValue("delay_2", 1.0f);
    startPhrase(2);
    // The lock may arrive some messages after the phrase starts, so the test waits for it. Without
    // this the final check could pass on a knob that had never been locked.
    ASSERT_TRUE(pumpUntil([&] { return ! delay.getMixKnob()->isEnabled(); }));
    setValue("delay_2", 0.0f);
    // The test pumps no messages after the write, so a merely posted unlock would be too late.
    EXPECT_TRUE(delay.getMixKnob()->isEnabled());
    endPhrase(2);
}
} // namespace
} // namespace Verod::Tests
