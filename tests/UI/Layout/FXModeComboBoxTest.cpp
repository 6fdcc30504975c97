/*
 * Drives the effect mode selector with clicks at chosen points and reads back the pixels it
 * paints. Each selector is built on a parameter of a live processor, so a click is followed from
 * the widget's index to the value the parameter manager holds. The index is read straight after
 * the click, the parameter only once messages have been pumped.
 */
#include "UI/Layout/FXModeComboBox.h"

#include "UI/Layout/EditPageFixture.h"
#include "UI/WidgetHarness.h"

#include <gtest/gtest.h>

namespace Verod::Tests
{
namespace
{
using Verod::UI::Components::FXModeComboBox;

// A selector at the panels' size on a real effect mode parameter.
class FXModeComboBoxTest : public EditPageFixture
{
protected:
    std::unique_ptr<FXModeComboBox> make(const juce::String& parameterId)
    {
        // The text before the first underscore names the set: "Reverb_mode" looks up "Reverb". The
        // result is dereferenced, so the id must name a set the processor has.
        auto& set = *m_processor->getDspParameterSet(parameterId.upToFirstOccurrenceOf("_", false, false));
        // An id without the _mode ending gets the mix parameter, which is how the test of an empty
        // selector obtains one without choices.
        const auto& param = parameterId.endsWith("_mode") ? set.m_mode : set.m_mix;
        auto selector = std::make_unique<FXModeComboBox>("", param, m_processor->getParameterManager());
        selector->setSize(121, 34);
        return selector;
    }
};

TEST_F(FXModeComboBoxTest, ArrowClicksStepAndWrapAndReachTheParameter)
{
    struct Case
    {
        const char* label;
        const char* parameterId;
        int startIndex;
        int clickX;
        int expectedIndex;
    };
    // At a width of 121, x 14 is the last column of the left arrow and x 120 the last of the
    // widget. Reverb has three modes, so right from 2 gives 0 and left from 0 gives 2; with
    // Delay's two, both arrows lead from 0 to 1.
    const Case cases[] {
        { "right arrow steps forward", "Reverb_mode", 0, 112, 1 },
        { "right arrow's grown edge", "Reverb_mode", 0, 107, 1 },
        { "right arrow's far edge", "Reverb_mode", 0, 120, 1 },
        { "last wraps to first", "Reverb_mode", 2, 112, 0 },
        { "left arrow steps back", "Reverb_mode", 2, 6, 1 },
        { "first wraps to last", "Reverb_mode", 0, 6, 2 },
        { "left arrow's grown edge", "Reverb_mode", 1, 14, 0 },
        { "just past the left zone", "Reverb_mode", 1, 15, 1 },
        { "text does nothing", "Reverb_mode", 1, 60, 1 },
        { "two modes: right toggles", "Delay_mode", 0, 112, 1 },
        { "two modes: left toggles", "Delay_mode", 0, 6, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        // The parameter is set before the selector is built, so the selector has to take its
        // starting index from it.
        setValue(c.parameterId, static_cast<float>(c.startIndex));
        auto selector = make(c.parameterId);
        ASSERT_EQ(selector->getSelectedItemIndex(), c.startIndex);
        {
            MouseHarness mouse(*selector);
            mouse.click({ static_cast<float>(c.clickX), 17.0f });
        }
        EXPECT_EQ(selector->getSelectedItemIndex(), c.expectedIndex);
        pumpMessages();
        EXPECT_EQ(m_processor->getParameterManager().getValue(c.parameterId), static_cast<float>(c.expectedIndex));
    }
}

TEST_F(FXModeComboBoxTest, DisabledOrEmptySelectorIgnoresClicks)
{
    auto disabled = make("Reverb_mode");
    disabled->setEnabled(false);
    const int before = disabled->getSelectedItemIndex();
    {
        MouseHarness mouse(*disabled);
        mouse.click({ 112.0f, 17.0f });
    }
    EXPECT_EQ(disabled->getSelectedItemIndex(), before);

    // A parameter without choices gives a selector without items: no step, no division by zero.
    auto empty = make("Reverb_mix");
    ASSERT_EQ(empty->getNumItems(), 0);
    MouseHarness mouse(*empty);
    mouse.click({ 112.0f, 17.0f });
    mouse.click({ 6.0f, 17.0f });
    EXPECT_EQ(empty->getSelectedItemIndex(), -1);
    EXPECT_FALSE(empty->isPopupActive());
}

TEST_F(FXModeComboBoxTest, DotsSitCentredWithTheSelectedOneLarger)
{
    setValue("Reverb_mode", 1.0f);
    auto selector = make("Reverb_mode");
    // Three 4-point cells with 4-point gaps make a row of 20, and (121 - 20) / 2 puts its left
    // edge at 50. A small dot then covers x 51 and 52 of the first cell, so (51, 27) has ink and
    // (50, 26) none.
    const auto image = render(*selector);
    const auto alphaAt = [&image](int x, int y) { return image.getPixelAt(x, y).getAlpha(); };

    // Cells at x 50, 58 and 66, 4 points wide, from y 26: the selected one is filled, the others
    // carry a 2-point dot in their middle.
    EXPECT_GT(alphaAt(59, 27), 200) << "selected dot";
    EXPECT_GT(alphaAt(60, 28), 200) << "selected dot";
    EXPECT_GT(alphaAt(51, 27), 0) << "small dot of the first mode";
    EXPECT_EQ(alphaAt(50, 26), 0) << "corner of the first cell stays clear";
    EXPECT_GT(alphaAt(67, 27), 0) << "small dot of the third mode";
    EXPECT_LT(alphaAt(67, 27), 200) << "small dots are half transparent";
    EXPECT_EQ(alphaAt(55, 27), 0) << "gap";
    EXPECT_EQ(alphaAt(64, 27), 0) << "gap";
    EXPECT_EQ(alphaAt(47, 27), 0) << "left of the row";
    EXPECT_EQ(alphaAt(71, 27), 0) << "right of the row";
}
} // namespace
} // namespace Verod::Tests
