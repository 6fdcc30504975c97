/*
 * Exercises the LFO curve editor by dragging and double-clicking its nodes and curve handles, then
 * reading the nodes back. The fixture's handler holds the modulation data; tests change it
 * directly or through the editor, and the editor's node list is expected to follow. Positions are
 * given in curve units from 0 to 1 and turned into pixels by at(). Each test starts from phrase 2
 * of the volume LFO, reset to its two end nodes.
 */
#include "UI/Components/LfoDisplayComponent.h"

#include "UI/Components/PhraseHandlerFixture.h"
#include "UI/Style/Stylesheet.h"
#include "UI/WidgetHarness.h"

#include <gtest/gtest.h>

#include <set>

using Verod::UI::Components::LfoDisplayComponent;
namespace Constants = Verod::Plugin::Constants;

namespace
{
// 231 x 121 leaves a 217 x 107 curve area at (7, 7).
class LfoDisplayComponentTest : public ::testing::Test
{
protected:
    LfoDisplayComponentTest()
    {
        editor.setSize(231, 121);
        harnessHolder = std::make_unique<Verod::Tests::MouseHarness>(editor);
        editor.setPhraseIndex(2);
        // After the reset only the end nodes remain: ID 0 at x 0 and ID 1 at x 1. Tests rely on
        // those IDs and on inner nodes having higher ones.
        fixture.handler.resetModulation(2, Constants::VOL_LFO_ID);
    }

    // Turns curve units into editor pixels, with y flipped because values grow upward. at(0.5,
    // 0.2) gives x = 7 + 108.5 = 115.5 and y = 114 - 21.4 = 92.6.
    juce::Point<float> at(float x, float y) const
    {
        const auto area = editor.getCurveArea();
        return { area.getX() + area.getWidth() * x, area.getBottom() - area.getHeight() * y };
    }
    int add(float x, float y) { return fixture.handler.addLfoNode(Constants::VOL_LFO_ID, 2, x, y); }
    // Looks a node up by ID, since its place in the list shifts as nodes are added: the right end
    // node, ID 1, comes last. An unknown ID throws, which fails the test with a message.
    const LfoDisplayComponent::NodePositionInfo& node(int id) const
    {
        for (const auto& n : editor.getNodes())
            if (n.id == id)
                return n;
        throw std::out_of_range("no node " + std::to_string(id));
    }
    // Stops halfway so that the editor sees a drag of more than one move, as with a real pointer.
    void drag(juce::Point<float> from, juce::Point<float> to)
    {
        harnessHolder->press(from);
        harnessHolder->drag((from + to) / 2.0f);
        harnessHolder->drag(to);
        harnessHolder->release(to);
    }
    void doubleClick(juce::Point<float> where)
    {
        harnessHolder->click(where);
        harnessHolder->click(where);
    }

    Verod::Tests::PhraseHandlerFixture fixture;
    LfoDisplayComponent editor { fixture.handler };
    std::unique_ptr<Verod::Tests::MouseHarness> harnessHolder;
};
} // namespace

TEST_F(LfoDisplayComponentTest, DraggingOntoAnotherNodesPositionLeavesItANudgeTowardTheMiddle)
{
    const int left = add(0.25f, 0.5f);
    const int right = add(0.75f, 0.5f);
    struct Case
    {
        float targetX;
        float expected;
    };
    // A taken position moves the node by 0.0001 toward the middle: 0.25 gives 0.2501, the right
    // end 0.9999 and the left end 0.0001. No two nodes then share an x.
    for (const auto& c : { Case { 0.25f, 0.2501f }, Case { 1.0f, 0.9999f }, Case { 0.0f, 0.0001f } })
    {
        drag(node(right).nodeBounds.getCentre(), { at(c.targetX, 0.0f).x, at(0.0f, 0.3f).y });
        EXPECT_NEAR(node(right).x, c.expected, 1e-6f) << c.targetX;
        EXPECT_NEAR(node(right).y, 0.3f, 0.01f);
    }
    EXPECT_FLOAT_EQ(node(left).x, 0.25f);

    // End nodes keep their positions and only take values.
    drag(node(1).nodeBounds.getCentre(), at(0.5f, 0.2f));
    EXPECT_FLOAT_EQ(node(1).x, 1.0f);
    EXPECT_NEAR(node(1).y, 0.2f, 0.01f);
}

TEST_F(LfoDisplayComponentTest, CurveHandleBendsTowardTheUpperValueAndFlatSegmentsStayStraight)
{
    auto& handler = fixture.handler;
    struct Case
    {
        float y0;
        float y1;
        float pointerY;
        float curve;
    };
    // On a rising segment the curve is one minus the pointer's value, so 0.25 gives 0.75; on the
    // falling one, a pointer at 1 gives 1. Between equal values there is nothing to bend, and the
    // drag leaves 0.5.
    for (const auto& c : { Case { 1.0f, 1.0f, 0.1f, 0.5f }, Case { 0.0f, 1.0f, 1.0f, 0.0f }, Case { 0.0f, 1.0f, 0.25f, 0.75f },
                           Case { 1.0f, 0.0f, 1.0f, 1.0f } })
    {
        // The starting curve of 0.8 matches none of the expected results, so a drag that did
        // nothing would fail in each case.
        handler.setLfoNodeValues(Constants::VOL_LFO_ID, 2, 0, 0.0f, c.y0, 0.8f);
        handler.setLfoNodeValues(Constants::VOL_LFO_ID, 2, 1, 1.0f, c.y1, 0.5f);
        const auto grip = node(0).curveHandleBounds.getCentre();
        drag(grip, { grip.x, at(0.0f, c.pointerY).y });
        EXPECT_NEAR(node(0).curve, c.curve, 0.01f) << c.y0 << " to " << c.y1 << " at " << c.pointerY;
    }
}

TEST_F(LfoDisplayComponentTest, DoubleClicksAddRemoveAndResetWithoutZeroWidthSegments)
{
    const int inner = add(0.5f, 0.9f);
    // On empty space straight below existing nodes, and at the clamped edges.
    doubleClick(at(0.5f, 0.1f));
    // The curve area runs from x 7 to 224, so pixels 1 and 229 lie outside it. They clamp to 0 and
    // 1, which the end nodes occupy, and are nudged to 0.0001 and 0.9999.
    doubleClick({ 1.0f, at(0.0f, 0.5f).y });
    doubleClick({ 229.0f, at(0.0f, 0.5f).y });
    const auto& nodes = editor.getNodes();
    // Two end nodes, the inner one and three added by double-clicks. The size must hold before the
    // fixed indices below are read, hence the assertion.
    ASSERT_EQ(nodes.size(), 6u);
    for (size_t i = 1; i < nodes.size(); ++i)
        EXPECT_GT(nodes[i].x, nodes[i - 1].x) << "segment " << i;
    EXPECT_NEAR(nodes[1].x, 0.0001f, 1e-6f);
    EXPECT_NEAR(nodes[4].x, 0.9999f, 1e-6f);

    doubleClick(node(inner).nodeBounds.getCentre());
    EXPECT_EQ(editor.getNodes().size(), 5u);

    fixture.handler.setLfoNodeValues(Constants::VOL_LFO_ID, 2, 0, 0.0f, 0.2f, 0.9f);
    // The end node's dot is the first whose zone holds the point.
    doubleClick(node(0).nodeBounds.getCentre());
    // An end node is not removed by a double-click; its value goes to 1 and its curve to the
    // straight 0.5.
    EXPECT_FLOAT_EQ(node(0).y, 1.0f);
    EXPECT_FLOAT_EQ(node(0).curve, 0.5f);
}

TEST_F(LfoDisplayComponentTest, RandomiseReplacesInnerNodesWithFourToTenOnDistinctSixteenths)
{
    // None of these lies on a sixteenth (0.1 * 16 is 1.6), so a node left over from before would
    // fail the check below.
    for (const float x : { 0.1f, 0.3f, 0.6f, 0.95f })
        add(x, 0.4f);
    fixture.handler.setLfoNodeValues(Constants::VOL_LFO_ID, 2, 1, 1.0f, 0.3f, 0.7f);

    for (int round = 0; round < 3; ++round)
    {
        editor.randomizeLfoSettings();
        const auto ids = fixture.handler.getActiveNodeIds(Constants::VOL_LFO_ID, 2);
        ASSERT_EQ(static_cast<size_t>(ids.size()), editor.getNodes().size());
        std::set<float> positions;
        for (const auto& n : editor.getNodes())
        {
            if (n.id < 2)
                continue;
            const float sixteenths = n.x * 16.0f;
            // Multiples of 1/16 are exact in binary floating point, so multiplying by 16 gives a
            // whole number without rounding error.
            EXPECT_FLOAT_EQ(sixteenths, std::round(sixteenths));
            EXPECT_GT(n.x, 0.0f);
            EXPECT_LT(n.x, 1.0f);
            positions.insert(n.x);
        }
        EXPECT_GE(positions.size(), 4u);
        EXPECT_LE(positions.size(), 10u);
        // The set drops repeated positions, so its size plus the two end nodes equals the node
        // count only if each inner x is distinct.
        EXPECT_EQ(positions.size() + 2, editor.getNodes().size()) << "inner positions repeat";
    }
    EXPECT_FLOAT_EQ(node(1).y, 0.3f);
    EXPECT_FLOAT_EQ(node(1).curve, 0.7f);
}

TEST_F(LfoDisplayComponentTest, FollowsOnlyItsOwnPhraseAndLfo)
{
    fixture.handler.addLfoNode(Constants::VOL_LFO_ID, 3, 0.5f, 0.5f);
    fixture.handler.addLfoNode(Constants::PITCH_LFO_ID, 2, 0.5f, 0.5f);
    // One node went to another phrase and one to another LFO, so the editor still shows just its
    // end nodes. Switching to the pitch LFO brings the third into view.
    EXPECT_EQ(editor.getNodes().size(), 2u);
    editor.setLfoIdentifier(Constants::PITCH_LFO_ID);
    EXPECT_EQ(editor.getNodes().size(), 3u);
}

TEST_F(LfoDisplayComponentTest, Snapshot)
{
    add(0.25f, 0.2f);
    const int bent = add(0.5f, 0.9f);
    add(0.8f, 0.4f);
    fixture.handler.setLfoNodeValues(Constants::VOL_LFO_ID, 2, bent, 0.5f, 0.9f, 0.85f);
    harnessHolder->leave();
    // Under the peak at x 0.5 (column 118) the area below the curve is tinted, above it is not.
    const auto image = Verod::Tests::render(editor);
    // The peak of 0.9 lies at y = 114 - 96.3 = 17.7, so row 10 is above the curve and row 40 below
    // it.
    EXPECT_EQ(image.getPixelAt(118, 10), Verod::UI::Stylesheet::LIGHT_GREY);
    EXPECT_NE(image.getPixelAt(118, 40), Verod::UI::Stylesheet::LIGHT_GREY);

    const auto folder = Verod::Tests::snapshotFolder("components");
    for (const float scale : { 1.0f, 2.0f })
        Verod::Tests::writeSnapshot(Verod::Tests::render(editor, scale),
                                    folder.getChildFile("lfo_editor@" + juce::String(static_cast<int>(scale)) + "x.png"));
}
