/*
 * Checks the global edit panel against a live processor: a playing phrase locks the filter handles
 * whose cut it switches on, and the macro knobs and their parameters follow each other. Locks and
 * parameter changes reach the panel through the message loop, so the tests pump it before looking.
 */
#include "UI/Layout/GlobalEditPanel.h"

#include "UI/Layout/EditPageFixture.h"
#include "UI/WidgetHarness.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace Verod::Tests
{
namespace
{
using namespace Verod::UI::Components;

class GlobalEditPanelTest : public EditPageFixture
{
protected:
    // The filter's handles, left (low) first.
    static std::vector<juce::Component*> handles(VerodTwoValueSlider2& filter)
    {
        std::vector<juce::Component*> nodes;
        for (auto* child : filter.getChildren())
            if (dynamic_cast<VerodNode*>(child) != nullptr)
                nodes.push_back(child);
        std::sort(nodes.begin(), nodes.end(), [](auto* a, auto* b) { return a->getX() < b->getX(); });
        return nodes;
    }
};

TEST_F(GlobalEditPanelTest, SoundingPhraseLocksOnlyTheHandleItDrives)
{
    GlobalEditPanel panel(*m_processor, "GLOBAL");
    // Sized before the handles are collected, as their order is read from their x positions.
    panel.setSize(416, 181);
    const auto nodes = handles(panel.getFilter());
    ASSERT_EQ(nodes.size(), 2u);
    ASSERT_TRUE(nodes[0]->isEnabled() && nodes[1]->isEnabled()) << "no phrase sounds at start";

    struct Case
    {
        float lowCut, highCut;
        bool lowEnabled, highEnabled;
    };
    const Case cases[] {
        { 1.0f, 0.0f, false, true },
        { 0.0f, 1.0f, true, false },
        { 1.0f, 1.0f, false, false },
        { 0.0f, 0.0f, true, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.lowCut) + " / " + juce::String(c.highCut));
        setValue("loCut_4", c.lowCut);
        setValue("hiCut_4", c.highCut);
        startPhrase(4);
        ASSERT_EQ(m_processor->getPhrasePlayer().getPhraseIndexPlaying(), 4);
        // The wait is fixed because the row with both switches off has no change to wait for: a
        // condition already true would pass before a wrong lock could show.
        pumpMessages(100);
        EXPECT_EQ(nodes[0]->isEnabled(), c.lowEnabled);
        EXPECT_EQ(nodes[1]->isEnabled(), c.highEnabled);
        endPhrase(4);
        // Both handles must be free again before the next row, or a leftover lock could pass for
        // that row's result.
        EXPECT_TRUE(pumpUntil([&] { return nodes[0]->isEnabled() && nodes[1]->isEnabled(); }));
    }
}

TEST_F(GlobalEditPanelTest, MacroKnobsFollowTheirParametersBothWays)
{
    GlobalEditPanel panel(*m_processor, "GLOBAL");
    auto& manager = m_processor->getParameterManager();
    setValue("macro_2", 75.0f);
    pumpMessages(20);
    EXPECT_NEAR(panel.getMacro(2).getValue(), 75.0, 0.1);

    // This direction needs no pumping: the synchronous notification writes the parameter before
    // the next line reads it.
    panel.getMacro(1).setValue(30.0, juce::sendNotificationSync);
    EXPECT_NEAR(manager.getValue("macro_1"), 30.0f, 0.1f);
}
} // namespace
} // namespace Verod::Tests
