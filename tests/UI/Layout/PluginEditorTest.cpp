/*
 * Tests the editor window: how a width becomes a scale, which sizes its constrainer grants, how it
 * answers key presses and which default typeface applies. The main component keeps its design
 * bounds of 1224 x 800 and a transform fits it to the window, so untransformed and transformed
 * bounds are checked separately. The font test closes the editor midway to compare before and
 * after.
 */
#include "UI/Layout/EditorFixture.h"

namespace Verod::Tests
{
namespace
{
using EditorWindowTest = EditorFixture;

TEST_F(EditorWindowTest, WidthScalesTheDesignAndTheGripStaysInTheCorner)
{
    struct Case
    {
        int width;
        float scale;
    };
    // The scale follows width / 1224, as in 1836 / 1224 = 1.5. The first case departs from it: 600
    // / 1224 is about 0.49, yet 0.5 is expected, the scale that belongs to 612.
    for (const auto& c : { Case { 600, 0.5f }, Case { 1224, 1.0f }, Case { 1836, 1.5f }, Case { 2448, 2.0f } })
    {
        SCOPED_TRACE(c.width);
        // The host may set any size; the constrainer only binds the user's drags.
        m_editor->setBounds(0, 0, c.width, juce::roundToInt(c.width / 1.53));
        EXPECT_FLOAT_EQ(main().getScale(), c.scale);
        EXPECT_EQ(main().getBounds(), juce::Rectangle<int>(0, 0, 1224, 800));
        EXPECT_EQ(main().getTransform(), juce::AffineTransform::scale(c.scale));
        const auto w = m_editor->getWidth();
        const auto h = m_editor->getHeight();
        EXPECT_EQ(m_editor->getCornerResizer().getBounds(), juce::Rectangle<int>(w - 12, h - 12, 12, 12));
        // The grip lies above the main component.
        EXPECT_GT(m_editor->getIndexOfChildComponent(&m_editor->getCornerResizer()),
                  m_editor->getIndexOfChildComponent(&main()));
    }
}

TEST_F(EditorWindowTest, EverySizeTheWindowAllowsShowsTheWholeDesign)
{
    // Sizes as a drag of the grip or of the stand-alone window's frame asks for them; the
    // constrainer turns each into the size the window really gets.
    auto* constrainer = m_editor->getConstrainer();
    for (const int asked : { 300, 600, 608, 612, 640, 700, 757, 913, 1000, 1224, 1451, 1606, 1800, 2500 })
    {
        SCOPED_TRACE(asked);
        juce::Rectangle<int> bounds(0, 0, asked, juce::roundToInt(asked / 1.53));
        // The flags mark the bottom and right edges as dragged. The editor's present bounds go in
        // as the old size, so each pass starts from what the one before left.
        constrainer->checkBounds(bounds, m_editor->getBounds(), { 0, 0, 4000, 4000 }, false, false, true, true);
        m_editor->setBounds(bounds);
        const auto shown = main().getBoundsInParent();
        EXPECT_TRUE(m_editor->getLocalBounds().contains(shown)) << shown.toString() << " in " << bounds.toString();
        // And it fills the window but for a rounding pixel.
        EXPECT_GE(shown.getRight(), bounds.getWidth() - 2);
        EXPECT_GE(shown.getBottom(), bounds.getHeight() - 2);
    }
}

TEST_F(EditorWindowTest, ConstrainerLimitsAndAspect)
{
    auto* constrainer = m_editor->getConstrainer();
    EXPECT_EQ(constrainer->getMinimumWidth(), 612);
    EXPECT_EQ(constrainer->getMinimumHeight(), 400);
    EXPECT_EQ(constrainer->getMaximumWidth(), 1800);
    // With the ratio kept, this limit binds before the width's: 1050 * 1.53 is about 1606, short
    // of 1800.
    EXPECT_EQ(constrainer->getMaximumHeight(), 1050);
    // This is 1.53 as a float, widened to double; comparing with the double 1.53 would fail.
    EXPECT_EQ(constrainer->getFixedAspectRatio(), 1.5299999713897705);
    EXPECT_EQ(main().getComponentID(), "EditorComponent");
}

TEST_F(EditorWindowTest, KeyPressesAreNotConsumed)
{
    for (const auto& key : { juce::KeyPress('a'), juce::KeyPress(juce::KeyPress::spaceKey),
                             juce::KeyPress(juce::KeyPress::escapeKey), juce::KeyPress('q', juce::ModifierKeys::commandModifier, 0) })
    {
        // Both the KeyListener overload and the Component one must return false, so that JUCE
        // passes the key on.
        EXPECT_FALSE(m_editor->keyPressed(key, m_editor.get()));
        EXPECT_FALSE(m_editor->keyPressed(key));
    }
}

TEST_F(EditorWindowTest, DefaultFontUsesTheEditorsFaceWhileTheEditorLives)
{
    const auto face = Verod::UI::Stylesheet::getNexaRegular().getTypefaceName();
    EXPECT_EQ(juce::LookAndFeel::getDefaultLookAndFeel().getTypefaceForFont(juce::Font(14.0f))->getName(), face);
    closeEditor();
    EXPECT_NE(juce::LookAndFeel::getDefaultLookAndFeel().getTypefaceForFont(juce::Font(14.0f))->getName(), face);
}
} // namespace
} // namespace Verod::Tests
