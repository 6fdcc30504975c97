// Draws every widget in its states at 1x and 2x into snapshots/widgets under the build
// directory, one picture per widget and scale, for people to look at.
#include "UI/Style/VerodLookAndFeel.h"
#include "UI/Widgets/CaretButton.h"
#include "UI/Widgets/EditButton.h"
#include "UI/Widgets/TooltipComponent.h"
#include "UI/Widgets/VerodButton.h"
#include "UI/Widgets/VerodCombo.h"
#include "UI/Widgets/VerodLabel.h"
#include "UI/Widgets/VerodSlider.h"
#include "UI/Widgets/VerodStepCombo.h"

#include "UI/WidgetHarness.h"
#include "UI/Widgets/WidgetFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace
{
using namespace Verod::UI::Components;
namespace Palette = Verod::UI::Stylesheet;

// Idle and Hovered change nothing on the widget itself: applyState() returns early for both, and
// the hover comes from the mouse harness in drawStates().
enum class State
{
    Idle,
    Hovered,
    On,
    Selected,
    Disabled
};

// The order here is the order of the cells from left to right, and the number of entries sets the
// width of the strip. A value added to State is drawn only once it has an entry here.
const std::pair<State, const char*> kStates[] = {
    { State::Idle, "idle" }, { State::Hovered, "hovered" }, { State::On, "on" }, { State::Selected, "selected" }, { State::Disabled, "disabled" },
};

// One row of the table in widgets(). The name becomes part of the picture's file name, and the
// size is in unscaled units. `make` runs once for each state at each scale, so ten times per
// widget with five states and two scales.
struct Widget
{
    const char* name;
    int width, height;
    // A widget may go on using the parameters it was made from, so the caller must keep them alive
    // until the component is gone.
    std::function<std::unique_ptr<juce::Component> (Verod::Tests::WidgetParameters&)> make;
};

// "On" and "selected" mean what they can for each kind: a toggled button, a later item, a higher value.
void applyState (juce::Component& widget, State state)
{
    // Only the enabled flag changes, as the next check returns for Disabled too: the cell shows
    // the widget's initial value.
    if (state == State::Disabled)
        widget.setEnabled (false);
    if (state != State::On && state != State::Selected)
        return;

    // The state is part of the first condition, so a three-state button in On falls through to the
    // casts below. A button caught by the second branch is toggled the same way for On and
    // Selected. Combo indices count from zero, so On picks the second item and Selected the third.
    // Sliders go through the position along their length: on an unskewed range of 0 to 10, 0.75
    // gives 7.5 and 1.0 gives 10. A widget that matches no cast stays as it was made.
    if (auto* threeState = dynamic_cast<VerodThreeStateButton*> (&widget); threeState != nullptr && state == State::Selected)
        threeState->setSelected (true);
    else if (auto* button = dynamic_cast<juce::Button*> (&widget))
        button->setToggleState (true, juce::sendNotificationSync);
    else if (auto* combo = dynamic_cast<juce::ComboBox*> (&widget))
        combo->setSelectedItemIndex (state == State::On ? 1 : 2, juce::sendNotificationSync);
    else if (auto* slider = dynamic_cast<juce::Slider*> (&widget))
        slider->setValue (slider->proportionOfLengthToValue (state == State::On ? 0.75 : 1.0), juce::sendNotificationSync);
    else if (auto* label = dynamic_cast<ParamAttachedLabel*> (&widget))
        label->triggerShowValue();
}

// Names must be unique, or two widgets would share one picture path. Rows can borrow the same
// parameter, as several do with "Delay_power", because drawStates() makes new parameters for each
// cell.
std::vector<Widget> widgets()
{
    using P = Verod::Tests::WidgetParameters;
    // The written return type keeps this a reference; a deduced one would copy the record. The
    // rows capture this helper by value because they are called after widgets() has returned.
    auto record = [] (P& p, const char* id) -> const ParameterManager::ParamData& { return p.record (id); };
    return {
        { "tab_button", 80, 30, [] (P&) { return std::make_unique<TabButton> ("Major"); } },
        { "octave_button", 29, 40, [] (P&) { return std::make_unique<OctaveButton> ("+"); } },
        { "close_button", 24, 24, [] (P&) { return std::make_unique<VerodCloseButton>(); } },
        { "caret_button", 30, 30, [] (P&) { return std::make_unique<CaretButton> (true); } },
        { "edit_button", 82, 32, [] (P&) { return std::make_unique<EditButton>(); } },
        { "icon_randomize", 40, 40, [] (P&) { return std::make_unique<VerodIconButton> (VerodIconButton::Icon::Randomize); } },
        { "icon_keyboard", 28, 28, [] (P&) { return std::make_unique<VerodIconButton> (VerodIconButton::Icon::Keyboard); } },
        { "icon_phrase_random", 40, 30, [] (P&) { return std::make_unique<VerodIconButton> (VerodIconButton::Icon::PhraseRandom); } },
        { "icon2_power", 24, 24, [=] (P& p) { return std::make_unique<VerodIconButton2> (VerodIconButton2::Icon::Power, record (p, "Delay_power"), p.manager()); } },
        { "icon2_loop", 30, 30, [=] (P& p) { return std::make_unique<VerodIconButton2> (VerodIconButton2::Icon::Loop, record (p, "Delay_power"), p.manager()); } },
        { "two_state_button", 110, 40, [=] (P& p) { return std::make_unique<VerodTwoStateButton> ("Latch", record (p, "Delay_power"), p.manager()); } },
        { "two_state_switch", 32, 50, [=] (P& p) { return std::make_unique<VerodTwoStateSwitch> ("Sync", record (p, "Delay_power"), p.manager(), false); } },
        { "three_state_button", 120, 30, [=] (P& p) { return std::make_unique<VerodThreeStateButton> ("Pitch", 1, record (p, "Delay_power"), p.manager()); } },
        { "combo", 160, 30, [=] (P& p) { return std::make_unique<VerodCombo> ("Shape", record (p, "mod_shape"), p.manager()); } },
        { "vertical_combo", 20, 62, [=] (P& p) { return std::make_unique<VerodVerticalCombo> ("Direction", record (p, "directionPhrase_0"), p.manager()); } },
        { "horizontal_combo_small", 220, 44, [=] (P& p) { return std::make_unique<VerodHorizontalCombo> ("Choke", record (p, "choke_0"), p.manager(), VerodHorizontalCombo::Small); } },
        { "horizontal_combo_large", 220, 44, [=] (P& p) { return std::make_unique<VerodHorizontalCombo> ("Snap", record (p, "snap_0"), p.manager(), VerodHorizontalCombo::Large); } },
        { "horizontal_combo_icons", 120, 14, [=] (P& p) { return std::make_unique<VerodHorizontalComboIcons> ("Shape", record (p, "mod_shape"), p.manager()); } },
        { "playback_combo", 150, 30, [=] (P& p) { return std::make_unique<VerodPlaybackCombo> ("Playback", record (p, "playback_0"), p.manager()); } },
        { "selector_combo", 90, 30, [] (P&) {
              auto combo = std::make_unique<VerodSelectorCombo> (VerodSelectorCombo::Sample);
              // Ids start at 1 because JUCE keeps 0 for "nothing selected".
              for (int i = 1; i <= 14; ++i)
                  combo->addItem ("Sample " + juce::String (i), i);
              // Index 9 is "Sample 10" if the list was empty before the loop. applyState()
              // replaces this selection for On and Selected.
              combo->setSelectedItemIndex (9, juce::dontSendNotification);
              return combo;
          } },
        { "step_combo", 336, 24, [] (P& p) {
              // On a stopped phrase: what shows is the caller's selection, until the first tick.
              auto combo = std::make_unique<VerodStepCombo> ("Steps", p.processor().getPhrasePlayer().getPhrase (0));
              for (int id = 1; id <= 16; ++id)
                  combo->addItem (juce::String (id), id);
              combo->setSelectedItemIndex (0, juce::dontSendNotification);
              return combo;
          } },
        { "linear_slider", 50, 121, [=] (P& p) { return std::make_unique<VerodLinearSlider> ("In", record (p, "Delay_inGain"), p.manager()); } },
        { "icon_slider_edit", 100, 90, [] (P&) { return std::make_unique<VerodIconSlider> (VerodIconSlider::EditMacro1, "Macro 1"); } },
        { "icon_slider_play", 90, 110, [] (P&) { return std::make_unique<VerodIconSlider> (VerodIconSlider::PlayMacro2, "Macro 2"); } },
        { "rotary_large", 100, 80, [=] (P& p) { return std::make_unique<VerodRotarySlider2> ("Gain", record (p, "output_vol"), p.manager(), false); } },
        { "rotary_small_fx", 100, 80, [=] (P& p) {
              auto knob = std::make_unique<VerodRotarySlider2> ("Feedback", record (p, "delay_feedback"), p.manager(), true);
              knob->setType (VerodRotarySlider2::Type::Small);
              return knob;
          } },
        { "rotary_plain", 80, 80, [=] (P& p) {
              auto knob = std::make_unique<VerodRotarySlider2> ("Mix", record (p, "Delay_mix"), p.manager(), false);
              knob->setType (VerodRotarySlider2::Type::Plain);
              return knob;
          } },
        { "text_slider", 60, 24, [=] (P& p) { return std::make_unique<VerodTextSlider2> ("Swing", record (p, "swing_0"), p.manager()); } },
        { "range_slider", 255, 34, [=] (P& p) { return std::make_unique<VerodTwoValueSlider2> ("LO HI", record (p, "delay_lo_cut"), record (p, "delay_hi_cut"), p.manager()); } },
        { "param_label", 80, 20, [] (P& p) { return std::make_unique<ParamAttachedLabel> (p.manager(), "output_vol", juce::Justification::centred, "Out"); } },
    };
}

// Draws one strip with a captioned cell for each state. Everything a widget depends on is built
// anew for each cell, so a toggle or parameter change in one state can't show in the next.
juce::Image drawStates (const Widget& widget, float scale)
{
    constexpr int gap = 12, captionHeight = 14;
    const int cellWidth = juce::roundToInt (static_cast<float> (widget.width) * scale);
    const int cellHeight = juce::roundToInt (static_cast<float> (widget.height) * scale);
    const int count = static_cast<int> (std::size (kStates));
    // Narrow widgets get cells 60 pixels wide so that the caption fits, and the same maximum has
    // to be used for the caption and the step of x below. For "tab_button" (80 by 30) at 1x the
    // strip is 5 * (80 + 12) + 12 = 472 wide and 30 + 14 + 24 = 68 high; at 2x it is 872 by 98, as
    // gaps and captions don't scale.
    juce::Image strip (juce::Image::RGB, count * (juce::jmax (cellWidth, 60) + gap) + gap, cellHeight + captionHeight + 2 * gap, true);
    juce::Graphics g (strip);
    g.fillAll (Palette::LIGHT_GREY);

    int x = gap;
    for (const auto& [state, caption] : kStates)
    {
        // As in the editor, the application look reaches every widget without a look of its own.
        Verod::UI::Style::VerodLnF applicationLook;
        // Locals are destroyed in reverse order, so the widget goes before the parameters it was
        // made from, and the parent before the look it was given.
        Verod::Tests::WidgetParameters processor;
        juce::Component parent;
        parent.setLookAndFeel (&applicationLook);
        parent.setBounds (0, 0, widget.width, widget.height);
        auto component = widget.make (processor);
        component->setBounds (0, 0, widget.width, widget.height);
        // The parent doesn't take ownership. The widget joins it before the state is applied, so
        // that it already finds the look through its parent.
        parent.addAndMakeVisible (*component);
        applyState (*component, state);
        // Updates that JUCE posts asynchronously need the message loop to run before the picture
        // is taken.
        Verod::Tests::pumpMessages (10);

        // Declared outside the branch so that the pointer is still over the widget while it is
        // rendered below.
        std::unique_ptr<Verod::Tests::MouseHarness> harness;
        if (state == State::Hovered)
        {
            harness = std::make_unique<Verod::Tests::MouseHarness> (parent, 0);
            // The widget fills the parent from its origin, so the centre is the same point in
            // both, in unscaled units: (40, 15) for an 80 by 30 widget.
            harness->move ({ static_cast<float> (widget.width) * 0.5f, static_cast<float> (widget.height) * 0.5f });
        }
        // The rendered image already has the scaled size, so it is placed without a transform.
        g.drawImageAt (Verod::Tests::render (*component, scale), x, gap);
        g.setColour (juce::Colours::black);
        g.setFont (11.0f);
        g.drawText (caption, x, gap + cellHeight + 2, juce::jmax (cellWidth, 60), captionHeight, juce::Justification::centredLeft);
        x += juce::jmax (cellWidth, 60) + gap;
        // The harness was built on the parent, so it goes first. The look is detached before it is
        // destroyed, since JUCE expects no component to be using a look that is being deleted.
        harness.reset();
        parent.removeChildComponent (component.get());
        parent.setLookAndFeel (nullptr);
    }
    return strip;
}

TEST (WidgetSnapshots, DrawsEveryWidgetInEveryStateAtOneAndTwoTimesScale)
{
    const auto folder = Verod::Tests::snapshotFolder ("widgets");
    for (const auto& widget : widgets())
        for (const float scale : { 1.0f, 2.0f })
        {
            // A failure inside a helper would otherwise not say which widget was being drawn.
            SCOPED_TRACE (widget.name);
            const auto image = drawStates (widget, scale);
            Verod::Tests::writeSnapshot (image, folder.getChildFile (juce::String (widget.name) + "@" + juce::String (static_cast<int> (scale)) + "x.png"));
        }
}

// Calls the look's own measuring and drawing directly, so no tooltip window has to be shown.
TEST (WidgetSnapshots, DrawsATooltipCard)
{
    TooltipComponent::TooltipLnf lookAndFeel;
    const juce::String tip = "Mix : Adjust the mix between the dry and wet signal.";
    // The position and the area only matter for where the card would be placed; just the width and
    // height of the result are used below.
    const auto bounds = lookAndFeel.getTooltipBounds (tip, { 100, 300 }, { 0, 0, 1224, 800 });
    for (const float scale : { 1.0f, 2.0f })
    {
        juce::Image image (juce::Image::RGB, juce::roundToInt (static_cast<float> (bounds.getWidth()) * scale),
                           juce::roundToInt (static_cast<float> (bounds.getHeight()) * scale), true);
        juce::Graphics g (image);
        g.fillAll (Palette::LIGHT_GREY);
        // Set after the background has been filled in pixels. From here on drawTooltip() works in
        // unscaled units, and its text and lines are drawn at full resolution instead of being
        // enlarged afterwards.
        g.addTransform (juce::AffineTransform::scale (scale));
        lookAndFeel.drawTooltip (g, tip, bounds.getWidth(), bounds.getHeight());
        Verod::Tests::writeSnapshot (image, Verod::Tests::snapshotFolder ("widgets").getChildFile ("tooltip@" + juce::String (static_cast<int> (scale)) + "x.png"));
    }
}
} // namespace
