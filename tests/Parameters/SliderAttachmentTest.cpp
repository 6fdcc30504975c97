/*
 * Drives a real slider with hand-made mouse events and checks what its attachment writes to the
 * parameter and what comes back. The fixture counts value and gesture notifications at the
 * parameter itself, next to the registry's own listener log, so a write that is echoed, lost or
 * doubled shows up as a wrong count. Attachments are locals of the tests, so they are gone before
 * the fixture's slider and manager. No message loop is run, so the effects checked must have
 * happened by the time the calls return.
 */
#include "Parameters/SliderAttachment.h"

#include "Parameters/ParameterTestFixture.h"

#include <gtest/gtest.h>

#include <functional>

using namespace ParameterTest;

namespace
{

struct ParameterActivity : juce::AudioProcessorParameter::Listener
{
    int values = 0, gestureBegins = 0, gestureEnds = 0;
    void parameterValueChanged(int, float) override { ++values; }
    void parameterGestureChanged(int, bool starting) override { ++(starting ? gestureBegins : gestureEnds); }
};

class SliderAttachmentTest : public ::testing::Test
{
protected:
    SliderAttachmentTest()
    {
        slider.setSliderStyle(juce::Slider::LinearHorizontal);
        slider.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
        slider.setBounds(0, 0, 200, 20);

        // Set before the listener is added, so the starting value is not counted as activity.
        manager.setValue("cutoff", 1000.0f, true);
        manager.getParam("cutoff")->addListener(&activity);
    }

    // The activity member is destroyed before the registry, so the parameter must let go of it
    // first.
    ~SliderAttachmentTest() override { manager.getParam("cutoff")->removeListener(&activity); }

    // The press position is fixed at x = 20 whatever x is passed, and y = 10 is the middle of the
    // 20 pixel high slider. The casts are needed because this method is const while the event
    // takes mutable components.
    juce::MouseEvent mouseAt(float x, int clicks, bool dragged) const
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        const juce::Point<float> position { x, 10.0f };
        const auto now = juce::Time::getCurrentTime();
        return { source, position, juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier), 1.0f,
                 0.0f, 0.0f, 0.0f, 0.0f, const_cast<juce::Slider*>(&slider), const_cast<juce::Slider*>(&slider),
                 now, { 20.0f, 10.0f }, now, clicks, dragged };
    }

    static ParameterManager::ParamData cutoff()
    {
        auto param = floatParam("cutoff", 20.0f, 20000.0f, 20.0f, "Hz");
        param.range = ParameterManager::ParamData::generateFrequencyRange(20.0f, 20000.0f, 0.0f, 1.0f);
        return param;
    }

    Registry registry { { cutoff(), floatParam("gain", -24.0f, 24.0f, 0.0f, "dB") } };
    ParameterManager& manager = registry.manager;
    juce::Slider slider;
    ParameterActivity activity;
};

} // namespace

TEST_F(SliderAttachmentTest, TakesTheParametersValueRangeAndTextsWithoutWritingBack)
{
    SliderAttachment attachment(manager, "cutoff", slider);

    EXPECT_NEAR(slider.getValue(), 1000.0, 0.01);
    EXPECT_EQ(activity.values, 0);

    // The frequency range is logarithmic: halfway lies at sqrt(20 * 20000) = 632.456, and 1000 Hz
    // at log(50) / log(1000) = 0.56632.
    EXPECT_NEAR(slider.proportionOfLengthToValue(0.5), 632.456, 0.01);
    EXPECT_NEAR(slider.valueToProportionOfLength(1000.0), 0.56632, 1e-5);
    EXPECT_EQ(slider.getTextFromValue(632.456), "632.5Hz");
    EXPECT_NEAR(slider.getValueFromText("440 Hz"), 440.0, 0.01);
    EXPECT_NEAR(slider.getDoubleClickReturnValue(), 20.0, 1e-3);

    // Synchronous notification runs the slider's listeners inside this call, so the parameter can
    // be checked on the next line.
    slider.setValue(slider.proportionOfLengthToValue(0.5), juce::sendNotificationSync);
    EXPECT_NEAR(manager.getValue("cutoff"), 632.456f, 0.01f);
    EXPECT_EQ(activity.values, 1) << "the registry's echo is not written again";
}

TEST_F(SliderAttachmentTest, FollowsChangesMadeElsewhere)
{
    SliderAttachment attachment(manager, "cutoff", slider);

    manager.setValue("cutoff", 5000.0f, true);
    EXPECT_NEAR(slider.getValue(), 5000.0, 0.1);
}

TEST_F(SliderAttachmentTest, OneDragIsOneGesture)
{
    SliderAttachment attachment(manager, "cutoff", slider);

    slider.mouseDown(mouseAt(20.0f, 1, false));
    for (float x : { 40.0f, 80.0f, 120.0f, 160.0f })
        slider.mouseDrag(mouseAt(x, 1, true));
    slider.mouseUp(mouseAt(160.0f, 1, true));

    EXPECT_EQ(activity.gestureBegins, 1);
    EXPECT_EQ(activity.gestureEnds, 1);
    // More than one value inside the single gesture shows that the drag writes as it moves, not
    // just on release.
    EXPECT_GT(activity.values, 1);
    EXPECT_NEAR(manager.getValue("cutoff"), static_cast<float>(slider.getValue()), 0.01f);
}

// The slider drops a value equal to the one it shows, yet the user set it: a knob pushed against
// the end it shows (where a phrase's LFO holds it, say), a double click on the default it shows.
TEST_F(SliderAttachmentTest, AGestureThatLeavesTheShownValueSetsItAllTheSame)
{
    struct Case
    {
        const char* name;
        float shown;
        std::function<void()> gesture;
        // How many times the gesture must set the parameter; cases that leave it out expect one.
        int sets = 1;
    };
    const Case cases[] = {
        { "a drag past the end it shows", 20000.0f, [this] {
             // The slider is 200 pixels wide, so the press is at its right edge and the drag to
             // 260 goes beyond it; the shown value stays at 20000 throughout.
             slider.mouseDown(mouseAt(200.0f, 1, false));
             slider.mouseDrag(mouseAt(260.0f, 1, true));
             slider.mouseUp(mouseAt(260.0f, 1, true));
         } },
        { "a double click on the default it shows", 20.0f, [this] { slider.mouseDoubleClick(mouseAt(0.0f, 2, false)); } },
        // Between its ends a click that leaves the knob where it was is no set: it would take an
        // LFO's passing value for the user's.
        { "a click that leaves the knob where it was", 1000.0f, [this] {
             // Pressing exactly where the knob stands keeps the press itself from moving it.
             const auto at = static_cast<float>(slider.getPositionOfValue(slider.getValue()));
             slider.mouseDown(mouseAt(at, 1, false));
             slider.mouseUp(mouseAt(at, 1, false));
         }, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        manager.setValue("cutoff", c.shown, true);
        SliderAttachment attachment(manager, "cutoff", slider);
        // Comes before the listener is added, so leaving the test here leaves no dangling listener
        // in the registry.
        ASSERT_NEAR(slider.getValue(), static_cast<double>(c.shown), 0.01);
        LoggingListener listener(registry.log);
        manager.addParameterListener("cutoff", &listener);
        // Both resets assign into the existing objects, so the references and pointers the
        // listeners hold stay valid, and the counts below cover the gesture alone.
        registry.log = {};
        activity = {};

        c.gesture();

        EXPECT_EQ(registry.log.listenerCount("cutoff"), c.sets);
        EXPECT_EQ(activity.values, c.sets);
        // The gesture opens and closes even for the click that sets nothing.
        EXPECT_EQ(activity.gestureBegins, 1);
        EXPECT_EQ(activity.gestureEnds, 1);
        EXPECT_NEAR(manager.getValue("cutoff"), c.shown, 0.01f);
        // The listener ends with this pass of the loop, so it must be unregistered first.
        manager.removeParameterListener("cutoff", &listener);
    }
}

TEST_F(SliderAttachmentTest, TypedUnitIsIgnoredByTheDefaultParse)
{
    SliderAttachment attachment(manager, "gain", slider);

    EXPECT_NEAR(slider.getValueFromText("12.5 dB"), 12.5, 1e-6);
    EXPECT_EQ(slider.getTextFromValue(3.0), "3.0dB");
}
