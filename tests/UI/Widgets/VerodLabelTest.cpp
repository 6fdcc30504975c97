/*
 * Checks a label that shows a name at rest and its parameter's value as text while the pointer is
 * over it, and that writes typed text back to the parameter. The fixture binds one label to
 * output_vol on the processor that the whole test process shares; making WidgetParameters puts the
 * defaults back first, so values don't carry over between tests. Parameter changes reach the
 * label's text through the message queue, so a test pumps messages between a change and its look
 * at the text.
 */
#include "UI/Widgets/VerodLabel.h"

#include "UI/WidgetHarness.h"
#include "UI/Widgets/WidgetFixture.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using Verod::Tests::pumpMessages;
using Verod::UI::Components::ParamAttachedLabel;

struct LabelFixture : testing::Test
{
    LabelFixture() : label (processor.manager(), "output_vol", juce::Justification::centredLeft, "Out")
    {
        label.setBounds (0, 0, 80, 20);
    }

    // Types text into the label's editor and closes it as a return key would.
    void type (const juce::String& text)
    {
        label.showEditor();
        // Keeps a null editor from being used below, but a failure returns only from type(), not
        // from the test that called it.
        ASSERT_NE (label.getCurrentTextEditor(), nullptr);
        label.getCurrentTextEditor()->setText (text, false);
        label.hideEditor (false);
    }

    // Declared before the label, which takes the manager in its constructor and must be destroyed
    // first.
    Verod::Tests::WidgetParameters processor;
    ParamAttachedLabel label;
};

TEST_F (LabelFixture, HoverShowsTheValueAndFollowsChangesFromAnyThread)
{
    EXPECT_EQ (label.getText(), "Out");
    Verod::Tests::MouseHarness harness (label);
    harness.move ({ 10, 10 });
    EXPECT_EQ (label.getText(), processor.parameter ("output_vol").getCurrentValueAsText());

    std::thread other ([&] { processor.parameter ("output_vol").setValueNotifyingHost (processor.parameter ("output_vol").convertTo0to1 (-6.0f)); });
    other.join();
    pumpMessages();
    EXPECT_EQ (label.getText(), processor.parameter ("output_vol").getCurrentValueAsText());
    EXPECT_TRUE (label.getText().startsWith ("-6.0")) << label.getText();

    harness.leave();
    EXPECT_EQ (label.getText(), "Out");
    // A change while the name shows leaves the name.
    processor.manager().setValue ("output_vol", -12.0f, true);
    pumpMessages();
    EXPECT_EQ (label.getText(), "Out");
}

TEST_F (LabelFixture, EmptyNameShowsTheParametersOwnName)
{
    ParamAttachedLabel unnamed (processor.manager(), "output_vol", juce::Justification::centred, {});
    EXPECT_EQ (unnamed.getText(), "Output");
}

TEST_F (LabelFixture, TypedValueIsAppliedWithHostNotification)
{
    Verod::Tests::GestureCounter notified (processor.parameter ("output_vol"));
    label.triggerShowValue();
    type ("-24");
    EXPECT_FLOAT_EQ (processor.manager().getValue ("output_vol"), -24.0f);
    EXPECT_EQ (notified.changes, 1);
    pumpMessages();
    EXPECT_EQ (label.getText(), processor.parameter ("output_vol").getCurrentValueAsText());
}

TEST_F (LabelFixture, TextThatIsNoFiniteValueIsRefused)
{
    processor.manager().setValue ("output_vol", -3.0f, true);
    for (const char* text : { "nan", "inf", "-inf" })
    {
        SCOPED_TRACE (text);
        type (text);
        EXPECT_FLOAT_EQ (processor.manager().getValue ("output_vol"), -3.0f);
    }
}

TEST_F (LabelFixture, PendingRefreshOutlivingTheLabelDoesNothing)
{
    auto doomed = std::make_unique<ParamAttachedLabel> (processor.manager(), "output_vol", juce::Justification::centred, "Doomed");
    doomed->triggerShowValue();
    processor.manager().setValue ("output_vol", -1.0f, true);
    // The label goes while a refresh from the change above may still be queued; getting through
    // the pump without a crash is the whole result.
    doomed.reset();
    pumpMessages();
    SUCCEED();
}
} // namespace
