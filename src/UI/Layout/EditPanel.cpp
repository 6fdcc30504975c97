/*
 * Builds the effect panels and keeps their controls placed, shown and draggable. BaseEditPanel
 * handles the title, dragging and expanding, LevelSliderPanel adds the input and output sliders,
 * and the three derived panels create the controls bound to their effect's parameters. Layout runs
 * from resized, which ends in layoutAdvancedControls, while each derived paint sets which controls
 * are visible. The derived constructors must create their controls before the first resize,
 * because layoutAdvancedControls uses them without null checks. An expand click goes out through
 * onAdvancedModeChanged, and the owner answers by resizing the panel.
 */
#include "UI/Layout/EditPanel.h"

#include "Parameters/DelayParamSet.h"
#include "Parameters/ModulationParamSet.h"
#include "Parameters/ReverbParamSet.h"
#include "Plugin/PluginProcessor.h"
#include "UI/Style/Stylesheet.h"
#include "UI/Style/VerodLookAndFeel.h"

namespace Verod::UI::Components
{
namespace
{
// About 30 drag events a second while the button is held, even with the mouse at rest, so the row
// keeps testing the dragged panel against its slots.
constexpr int k_dragRepeatMs = 33;

// Three places of 70 pixels at a pitch of 76: 24 to 94, 100 to 170 and 176 to 246, all inside the
// row's 264-pixel closed panel.
const juce::Rectangle<int> k_knobSlotBounds[] { { 24, 89, 70, 76 }, { 100, 89, 70, 76 }, { 176, 89, 70, 76 } };
// The input slider spans x 495 to 545 and the output slider 523 to 573, so they share 22 pixels;
// LevelSliderPanel::mouseMove keeps their texts apart.
const juce::Rectangle<int> k_inputBounds { 495, 50, 50, 121 };
const juce::Rectangle<int> k_outputBounds { 523, 50, 50, 121 };

const char* const k_bypassTooltip = "Bypass Toggle : Turn the effect on or off.";
const char* const k_mixTooltip = "Mix : Adjust the mix between the dry and wet signal.";

// Lets the base constructor's initialiser list reach the power and mode parameters before any
// derived constructor has run. The type must be one the processor knows, as the result is a
// reference and cannot say "none".
DspParamSet& parameterSetFor(Verod::Plugin::PluginAudioProcessor& processor, const juce::Identifier& type)
{
    auto* set = processor.getDspParameterSet(type);
    jassert(set != nullptr); // the row builds panels only for the three effects the processor has
    return *set;
}

// A template because the tooltip setter belongs to the widget's own type, not to juce::Component.
// The parent does not take ownership: the caller's member keeps the widget alive.
template <typename Widget>
Widget& addWithTooltip(juce::Component& parent, Widget& widget, const juce::String& tooltip)
{
    widget.setTooltip(tooltip);
    parent.addAndMakeVisible(widget);
    return widget;
}

// The large type serves the knobs of the closed panel, the small one those that show only when the
// panel is expanded.
std::unique_ptr<VerodRotarySlider2> makeKnob(const juce::String& name, const ParameterManager::ParamData& param,
                                             ParameterManager& manager,
                                             VerodRotarySlider2::Type type = VerodRotarySlider2::Type::Large)
{
    auto knob = std::make_unique<VerodRotarySlider2>(name, param, manager, true);
    knob->setType(type);
    return knob;
}
} // namespace

//==============================================================================
BaseEditPanel::BaseEditPanel(Verod::Plugin::PluginAudioProcessor& processor, juce::String title,
                             juce::Identifier effectType)
    : juce::Component(title),
      m_processor(processor),
      m_manager(processor.getParameterManager()),
      m_effectType(effectType),
      m_powerId(parameterSetFor(processor, effectType).m_power.id),
      m_modeSelector({}, parameterSetFor(processor, effectType).m_mode, processor.getParameterManager()),
      m_lock(processor)
{
    m_dragHandle = std::make_unique<VerodIconButton>(VerodIconButton::Icon::Drag);
    // The handle is a child and takes its own mouse events; listening to it brings them to this
    // panel's mouseDown, mouseDrag and mouseUp with the handle as event component, which is how a
    // reorder is told from other drags.
    m_dragHandle->addMouseListener(this, false);
    m_dragHandle->setTooltip("Draggable Handle : Click and drag this to reorder the effects in the signal chain.");
    addAndMakeVisible(*m_dragHandle);

    m_title.setText(title, juce::dontSendNotification);
    m_title.setColour(juce::Label::textColourId, Verod::UI::Stylesheet::FX_EDIT_LABEL_COLOUR);
    m_title.setFont(Verod::UI::Stylesheet::getNexaHeavy().withHeight(16.0f));
    m_title.setJustificationType(juce::Justification::left);
    m_title.setTooltip(k_bypassTooltip);
    addAndMakeVisible(m_title);
    addAndMakeVisible(m_modeSelector);

    m_expandButton = std::make_unique<VerodIconButton>(VerodIconButton::Icon::FxAdvanced);
    m_expandButton->setTooltip("Expand/Collapse Effect Window : Click this to expand and collapse each effect panel "
                               "to display or hide additional controls.");
    addAndMakeVisible(*m_expandButton);
    m_expandButton->onClick = [this] { toggleAdvancedMode(); };
}

BaseEditPanel::~BaseEditPanel()
{
    m_dragHandle->removeMouseListener(this);
    // With false the panel stays where it is. Jumping to the end of the slide could resize it and
    // run a layout after the derived panel's controls have gone.
    m_animator.cancelAnimation(this, false);
}

bool BaseEditPanel::isAnimating() const
{
    // The animator only looks the component up; it never changes it through this pointer.
    return m_animator.isAnimating(const_cast<BaseEditPanel*>(this));
}

// Only records the place; the row calls it right after setBounds, so a later slide ends at the
// current slot.
void BaseEditPanel::setOriginalBounds(juce::Rectangle<int> bounds)
{
    m_restingBounds = bounds;
}

void BaseEditPanel::setBoundsAnimated(juce::Rectangle<int> bounds)
{
    // Stored even when no slide starts: a panel held by the mouse must stay under it, and mouseUp
    // then slides it to the latest slot recorded here.
    m_restingBounds = bounds;
    if (! isMouseButtonDown(true))
        slideToRestingBounds();
}

// Changes the flag and the button without a click or onAdvancedModeChanged, so the row can close
// panels from inside its own handler. Nothing is laid out here; the row calls its resized
// afterwards.
void BaseEditPanel::resetAdvancedModeToggle()
{
    m_advanced = false;
    m_expandButton->setToggleState(false, juce::dontSendNotification);
}

void BaseEditPanel::registerModulatedControl(juce::Component* control, PhraseParamSet::Parameter parameter)
{
    m_lock.registerModulatedControl(control, parameter);
}

void BaseEditPanel::slideToRestingBounds()
{
    // Animates the panel itself, not a proxy image (the false argument), from wherever it is now
    // to full opacity at its resting place. isAnimating is true meanwhile, and the row draws no
    // divider for it.
    m_animator.animateComponent(this, m_restingBounds, 1.0f, static_cast<int>(m_slideMilliseconds), false,
                                m_slideStartSpeed, m_slideEndSpeed);
}

void BaseEditPanel::toggleAdvancedMode()
{
    // The flag flips before the callback because the row's new layout reaches resized and paint of
    // this panel, and those must see the new state. From a narrow panel, for example, the row
    // widens it to 584, resized puts the button at x 216, and the last line moves it to 532.
    m_advanced = ! m_advanced;
    if (onAdvancedModeChanged)
        onAdvancedModeChanged(this, m_advanced);
    // After the row's new layout, which has put the button back at its wide place.
    m_expandButton->setBounds(m_advanced ? juce::Rectangle<int>(532, 12, 32, 32) : juce::Rectangle<int>(216, 12, 32, 32));
}

void BaseEditPanel::mouseDown(const juce::MouseEvent& event)
{
    // Only the handle starts a drag. The dragger remembers where in the panel the mouse went down,
    // so the position has to be given relative to the panel and not to the handle.
    if (event.eventComponent == m_dragHandle.get())
        m_dragger.startDraggingComponent(this, event.getEventRelativeTo(this));
}

// The first drag event from the handle only enters the dragging state; the panel starts to move
// with the second. Drags from anywhere else are passed to the parent without that state, and the
// row ignores them.
void BaseEditPanel::mouseDrag(const juce::MouseEvent& event)
{
    auto* parent = getParentComponent();
    if (! m_dragging)
    {
        if (event.eventComponent == m_dragHandle.get())
        {
            beginDragAutoRepeat(k_dragRepeatMs);
            m_dragging = true;
            // In front of its siblings, so that the panel is drawn over those it passes; false
            // leaves the keyboard focus alone.
            toFront(false);
        }
        else if (parent != nullptr)
        {
            beginDragAutoRepeat(k_dragRepeatMs);
            parent->mouseDrag(event.getEventRelativeTo(this));
        }
        return;
    }

    if (parent == nullptr)
        return;
    // The panel moves before the parent is told, because the row reads its new bounds to find the
    // slot under its centre. Without a constrainer (nullptr) it can move freely in both
    // directions.
    m_dragger.dragComponent(this, event.getEventRelativeTo(this), nullptr);
    beginDragAutoRepeat(k_dragRepeatMs);
    parent->mouseDrag(event.getEventRelativeTo(this));
}

// A release snaps the panel to its resting place, which setBoundsAnimated has kept up to date
// while the row reordered. After a plain click the slide ends where it began.
void BaseEditPanel::mouseUp(const juce::MouseEvent&)
{
    if (! isMouseButtonDown(true))
        slideToRestingBounds();
    m_dragging = false;
}

void BaseEditPanel::resized()
{
    // Set before the layout, since the derived layoutAdvancedControls and paint ask isNarrow() as
    // well.
    m_narrow = getWidth() < NORMAL_WIDTH;
    if (m_narrow)
    {
        m_dragHandle->setBounds(15, 18, 20, 20);
        m_expandButton->setBounds(57, 12, 32, 32);
        // Turned a quarter anticlockwise about its top-left corner, so it reads upwards.
        m_title.setBounds(41, 140, 120, 24);
        // The offset (120, 0) of the title's far end turns into (0, -120), so the 120 by 24 label
        // covers x 41 to 65 and y 20 to 140, right above the power button that starts at y 140.
        m_title.setTransform(juce::AffineTransform::rotation(-juce::MathConstants<float>::halfPi, 41.0f, 140.0f));
        if (m_powerSlot != nullptr)
            m_powerSlot->setBounds(41, 140, 24, 24);
    }
    else
    {
        m_dragHandle->setBounds(10, 18, 20, 20);
        m_expandButton->setBounds(216, 12, 32, 32);
        // Cleared first, or the upright bounds would still be turned about the narrow layout's
        // corner.
        m_title.setTransform({});
        m_title.setBounds(50, 16, 120, 24);
        if (m_powerSlot != nullptr)
            m_powerSlot->setBounds(28, 16, 24, 24);
        m_modeSelector.setBounds(73, 47, 121, 34);
        juce::Component* knobs[] { m_knobSlot1.get(), m_knobSlot2.get(), m_knobSlot3.get() };
        // The base class creates no knobs; a derived panel fills the slots in its constructor, and
        // an empty slot is skipped. In the narrow layout they keep their old bounds, as paint
        // hides them there.
        for (size_t slot = 0; slot < 3; ++slot)
            if (knobs[slot] != nullptr)
                knobs[slot]->setBounds(k_knobSlotBounds[slot]);
    }
    layoutAdvancedControls();
}

// Called from each derived paint, so the title follows the power parameter at the next repaint:
// full opacity above 0.5, half at or below it. Setting an unchanged colour triggers no repaint, so
// painting does not feed itself.
void BaseEditPanel::paintTitleForPower()
{
    const bool powered = m_manager.getValue(m_powerId) > 0.5f;
    m_title.setColour(juce::Label::textColourId,
                      Verod::UI::Stylesheet::FX_EDIT_LABEL_COLOUR.withAlpha(powered ? 1.0f : 0.5f));
}

// Accepts null for a control that was not created. It runs in every paint, which is harmless
// because setVisible does nothing when the state is already right.
void BaseEditPanel::showWhen(juce::Component* control, bool visible)
{
    if (control != nullptr)
        control->setVisible(visible);
}

//==============================================================================
LevelSliderPanel::LevelSliderPanel(Verod::Plugin::PluginAudioProcessor& processor, juce::String title,
                                   juce::Identifier effectType)
    : BaseEditPanel(processor, title, effectType)
{
}

LevelSliderPanel::~LevelSliderPanel()
{
    // The sliders come from addLevelSliders and not from the constructor, so either may be missing
    // here.
    if (m_output != nullptr)
        m_output->removeMouseListener(this);
    if (m_input != nullptr)
        m_input->removeMouseListener(this);
}

// A derived constructor must call this, because placeLevelSliders and mouseMove use both sliders
// unchecked. The output slider is added last and so lies in front where the two overlap.
void LevelSliderPanel::addLevelSliders(const ParameterManager::ParamData& input,
                                       const ParameterManager::ParamData& output)
{
    m_input = std::make_unique<VerodLinearSlider>("In", input, m_manager);
    addWithTooltip(*this, *m_input, "In : Adjust the input level in dB.");
    // Gives mouseMove the slider as event component. The slider's drags reach
    // BaseEditPanel::mouseDrag too, which only forwards them to the row, where they are dropped
    // because the panel is not being dragged.
    m_input->addMouseListener(this, false);
    m_output = std::make_unique<VerodLinearSlider>("Out", output, m_manager);
    addWithTooltip(*this, *m_output, "Out : Adjust the output level in dB.");
    m_output->addMouseListener(this, false);
}

void LevelSliderPanel::placeLevelSliders()
{
    // No paint hides these two: both start beyond x 264, so a closed or narrow panel simply clips
    // them away.
    m_input->setBounds(k_inputBounds);
    m_output->setBounds(k_outputBounds);
}

void LevelSliderPanel::mouseMove(const juce::MouseEvent& event)
{
    // Over one slider only its own text shows: the two rectangles overlap.
    const auto* source = event.eventComponent;
    // Over the input slider the output text is hidden, and the other way round; over the panel
    // itself neither comparison matches and both texts show.
    m_output->setTextVisibility(source != m_input.get());
    m_input->setTextVisibility(source != m_output.get());
    m_output->repaint();
    m_input->repaint();
}

//==============================================================================
DelayEditPanel::DelayEditPanel(Verod::Plugin::PluginAudioProcessor& processor, juce::String title,
                               juce::Identifier effectType)
    : LevelSliderPanel(processor, title, effectType)
{
    // The cast is unchecked: effectType must name the effect whose set is a DelayParamSet.
    auto& set = static_cast<DelayParamSet&>(*processor.getDspParameterSet(effectType));
    m_syncId = set.m_sync.id;
    const juce::String leftTip = "Left Time : Set the rate of delay for the left audio channel.";
    const juce::String rightTip = "Right Time : Set the rate of delay for the right audio channel.";

    m_powerSlot = std::make_unique<VerodIconButton2>(VerodIconButton2::Icon::Power, set.m_power, m_manager);
    addWithTooltip(*this, static_cast<VerodIconButton2&>(*m_powerSlot), k_bypassTooltip);
    m_knobSlot1 = makeKnob("L Time", set.m_lTime, m_manager);
    addWithTooltip(*this, static_cast<VerodRotarySlider2&>(*m_knobSlot1), leftTip);
    // Each time has two knobs in one place, one for the free time and one for the synced value.
    // They share caption and tooltip, and paint shows the one that the sync parameter selects.
    m_leftSync = makeKnob("L Time", set.m_syncL, m_manager);
    addWithTooltip(*this, *m_leftSync, leftTip);
    m_link = std::make_unique<VerodIconButton2>(VerodIconButton2::Icon::DelayLink, set.m_lrLock, m_manager);
    addWithTooltip(*this, *m_link, "Link\t: Link the left and right delay channels.");
    m_knobSlot2 = makeKnob("R Time", set.m_rTime, m_manager);
    addWithTooltip(*this, static_cast<VerodRotarySlider2&>(*m_knobSlot2), rightTip);
    m_rightSync = makeKnob("R Time", set.m_syncR, m_manager);
    addWithTooltip(*this, *m_rightSync, rightTip);
    m_knobSlot3 = makeKnob("Mix", set.m_mix, m_manager);
    addWithTooltip(*this, static_cast<VerodRotarySlider2&>(*m_knobSlot3), k_mixTooltip);
    m_filter = std::make_unique<VerodTwoValueSlider2>("LO HI", set.m_loCut, set.m_hiCut, m_manager);
    addWithTooltip(*this, *m_filter,
                   "Lo-Cut/Hi-Cut : Cut out frequencies of the delay signal outside the set frequency range.");
    m_feedback = makeKnob("Feedb.", set.m_feedback, m_manager, VerodRotarySlider2::Type::Small);
    addWithTooltip(*this, *m_feedback, "Feedback : Adjust the feedback amount.");
    m_syncSwitch = std::make_unique<VerodTwoStateSwitch>("Sync Time", set.m_sync, m_manager, true);
    addWithTooltip(*this, *m_syncSwitch, "Sync Time : Sync the delay time interval to the host.");
    m_duck = makeKnob("Duck", set.m_duck, m_manager, VerodRotarySlider2::Type::Small);
    addWithTooltip(*this, *m_duck, "Duck : Duck the wet signal volume level down when the dry signal plays.");
    m_syncCaption.setText("Sync Time", juce::dontSendNotification);
    addAndMakeVisible(m_syncCaption);
    addLevelSliders(set.m_inputGain, set.m_outputGain);

    getModeSelector().setTooltip("Mode Select : Select the mode for the delay to operate in.\n\n"
                                 "Stereo - Delay the left and right channels simultaneously.\n"
                                 "Ping-Pong - Alternate between hearing the left and right channel.");
    // Mix is the control tied to the phrase's Delay parameter, so it must exist before this call.
    registerModulatedControl(m_knobSlot3.get(), PhraseParamSet::Parameter::Delay);
}

DelayEditPanel::~DelayEditPanel() = default;

void DelayEditPanel::paint(juce::Graphics&)
{
    // Draws nothing itself: it brings title and controls in line with the current state. The
    // children are painted after their parent, so what is hidden here is left out of the same
    // pass.
    paintTitleForPower();
    const bool wide = ! isNarrow();
    const bool expanded = wide && isAdvanced();
    // A switch read as a number: above 0.5 the synced knobs take the place of the free ones,
    // otherwise the free ones show. A narrow panel shows neither.
    const bool synced = m_manager.getValue(m_syncId) > 0.5f;
    showWhen(m_knobSlot1.get(), wide && ! synced);
    showWhen(m_knobSlot2.get(), wide && ! synced);
    showWhen(m_knobSlot3.get(), wide);
    showWhen(m_leftSync.get(), wide && synced);
    showWhen(m_rightSync.get(), wide && synced);
    showWhen(m_link.get(), wide);
    showWhen(m_filter.get(), expanded);
    showWhen(m_feedback.get(), expanded);
    showWhen(m_syncSwitch.get(), expanded);
    showWhen(m_duck.get(), expanded);
    showWhen(&m_syncCaption, expanded);
    showWhen(&getModeSelector(), wide);
}

void DelayEditPanel::layoutAdvancedControls()
{
    // A narrow panel is not the expanded one, so its button must not look pressed. Only the button
    // changes here; the flag is cleared by resetAdvancedModeToggle.
    if (isNarrow())
        getExpandButton().setToggleState(false, juce::dontSendNotification);
    // The synced knobs get the same rectangles as the first two entries of k_knobSlotBounds, so
    // switching sync does not move anything; a change there has to be repeated here.
    m_leftSync->setBounds(24, 89, 70, 76);
    m_rightSync->setBounds(100, 89, 70, 76);
    // Spans x 84 to 109, across the gap between the left knob's end at 94 and the right knob's
    // start at 100.
    m_link->setBounds(84, 98, 25, 25);
    // Starts 4 pixels inside a 264-pixel closed panel, so clipping alone would not hide it; paint
    // does.
    m_filter->setBounds(260, 40, 256, 41);
    m_feedback->setBounds(288, 89, 64, 76);
    m_syncSwitch->setBounds(376, 89, 32, 50);
    m_duck->setBounds(442, 89, 44, 76);
    m_syncCaption.setBounds(354, 142, 91, 21);
    placeLevelSliders();
}

//==============================================================================
ReverbEditPanel::ReverbEditPanel(Verod::Plugin::PluginAudioProcessor& processor, juce::String title,
                                 juce::Identifier effectType)
    : LevelSliderPanel(processor, title, effectType)
{
    // As unchecked as in the delay panel: effectType must name the effect whose set is a
    // ReverbParamSet.
    auto& set = static_cast<ReverbParamSet&>(*processor.getDspParameterSet(effectType));

    m_powerSlot = std::make_unique<VerodIconButton2>(VerodIconButton2::Icon::Power, set.m_power, m_manager);
    addWithTooltip(*this, static_cast<VerodIconButton2&>(*m_powerSlot), k_bypassTooltip);
    m_knobSlot1 = makeKnob("Length", set.m_length, m_manager);
    addWithTooltip(*this, static_cast<VerodRotarySlider2&>(*m_knobSlot1),
                   "Length : Adjust the length of the reverb tail in seconds.");
    m_knobSlot2 = makeKnob("Size", set.m_size, m_manager);
    addWithTooltip(*this, static_cast<VerodRotarySlider2&>(*m_knobSlot2), "Size : Adjust the size of the reverb.");
    m_knobSlot3 = makeKnob("Mix", set.m_mix, m_manager);
    addWithTooltip(*this, static_cast<VerodRotarySlider2&>(*m_knobSlot3), k_mixTooltip);
    m_filter = std::make_unique<VerodTwoValueSlider2>("LO HI", set.m_loFreq, set.m_hiFreq, m_manager);
    addWithTooltip(*this, *m_filter,
                   "Lo-Cut/Hi-Cut : Cut out frequencies of the reverb signal outside the set frequency range.");
    m_preDelay = makeKnob("Pre-Delay", set.m_preDelay, m_manager, VerodRotarySlider2::Type::Small);
    addWithTooltip(*this, *m_preDelay,
                   "Pre-Delay : Adjust the time interval between the dry signal and the reverb.");
    m_duck = makeKnob("Duck", set.m_duck, m_manager, VerodRotarySlider2::Type::Small);
    addWithTooltip(*this, *m_duck, "Duck : Duck the wet signal volume level down when the dry signal plays.");
    addLevelSliders(set.m_inputGain, set.m_outputGain);

    getModeSelector().setTooltip(
        "Mode Select : Select the mode for the reverb to operate in.\n\n"
        "Plate - Plate reverb emulates the sound of audio reflecting off a large metal plate.\n"
        "Hall - Hall reverb simulates the acoustics of a concert hall.\n"
        "Spring - Spring reverb recreates the effect produced by sound vibrating through coiled springs.");
    registerModulatedControl(m_knobSlot3.get(), PhraseParamSet::Parameter::Reverb);
}

ReverbEditPanel::~ReverbEditPanel() = default;

void ReverbEditPanel::paint(juce::Graphics&)
{
    paintTitleForPower();
    const bool wide = ! isNarrow();
    const bool expanded = wide && isAdvanced();
    // The reverb has no sync parameter, so each slot holds a single knob and the width alone
    // decides whether it shows.
    showWhen(m_knobSlot1.get(), wide);
    showWhen(m_knobSlot2.get(), wide);
    showWhen(m_knobSlot3.get(), wide);
    showWhen(m_filter.get(), expanded);
    showWhen(m_preDelay.get(), expanded);
    showWhen(m_duck.get(), expanded);
    showWhen(&getModeSelector(), wide);
}

void ReverbEditPanel::layoutAdvancedControls()
{
    if (isNarrow())
        getExpandButton().setToggleState(false, juce::dontSendNotification);
    m_filter->setBounds(260, 40, 256, 41);
    // These two lie wholly beyond x 264, at 318 to 390 and 422 to 466, between the knob slots and
    // the level sliders.
    m_preDelay->setBounds(318, 89, 72, 76);
    m_duck->setBounds(422, 89, 44, 76);
    placeLevelSliders();
}

//==============================================================================
ModulationEditPanel::ModulationEditPanel(Verod::Plugin::PluginAudioProcessor& processor, juce::String title,
                                         juce::Identifier effectType)
    : LevelSliderPanel(processor, title, effectType)
{
    // Also unchecked: effectType must name the effect whose set is a ModulationParamSet.
    auto& set = static_cast<ModulationParamSet&>(*processor.getDspParameterSet(effectType));
    m_syncId = set.m_sync.id;
    const juce::String rateTip = "Rate : Adjust the rate of the modulation.";

    m_powerSlot = std::make_unique<VerodIconButton2>(VerodIconButton2::Icon::Power, set.m_power, m_manager);
    addWithTooltip(*this, static_cast<VerodIconButton2&>(*m_powerSlot), k_bypassTooltip);
    m_knobSlot1 = makeKnob("Depth", set.m_depth, m_manager);
    addWithTooltip(*this, static_cast<VerodRotarySlider2&>(*m_knobSlot1), "Depth : Adjust the depth of the modulation.");
    m_knobSlot2 = makeKnob("Rate", set.m_rate, m_manager);
    addWithTooltip(*this, static_cast<VerodRotarySlider2&>(*m_knobSlot2), rateTip);
    // Only the rate has a synced twin; depth and mix keep their single knobs.
    m_syncRate = makeKnob("Rate", set.m_syncValue, m_manager);
    addWithTooltip(*this, *m_syncRate, rateTip);
    m_knobSlot3 = makeKnob("Mix", set.m_mix, m_manager);
    addWithTooltip(*this, static_cast<VerodRotarySlider2&>(*m_knobSlot3), k_mixTooltip);
    m_shape = std::make_unique<VerodHorizontalComboIcons>("Shape", set.m_shape, m_manager);
    addWithTooltip(*this, *m_shape,
                   "Shape : Sine - Modulate the signal up and down smoothly.\n"
                   "Triangle - Modulate the signal up then down.\n"
                   "Inverted Triangle - Modulate the signal down then up.\n"
                   "Random - Modulate the signal randomly.");
    m_feedback = makeKnob("Feedb.", set.m_feedback, m_manager, VerodRotarySlider2::Type::Small);
    addWithTooltip(*this, *m_feedback, "Feedback : Adjust the feedback amount.");
    m_syncSwitch = std::make_unique<VerodTwoStateSwitch>("Rate", set.m_sync, m_manager, true);
    addWithTooltip(*this, *m_syncSwitch, "Sync Rate : Sync the modulation rate to the host.");
    m_shapeCaption.setText("Shape", juce::dontSendNotification);
    m_shapeCaption.setFont(Verod::UI::Stylesheet::getNexaRegular().withHeight(14.0f));
    addAndMakeVisible(m_shapeCaption);
    m_syncCaption.setText("Sync Rate", juce::dontSendNotification);
    addAndMakeVisible(m_syncCaption);
    addLevelSliders(set.m_inputGain, set.m_outputGain);

    getModeSelector().setTooltip("Mode Select : Select the mode for the modulation to operate in.\n\n"
                                 "Chorus - Create a rich, wide chorusing sound.\n"
                                 "Vibrato - Modulate the pitch up and down.\n"
                                 "Flanger - Create a sweeping modulated effect.");
    registerModulatedControl(m_knobSlot3.get(), PhraseParamSet::Parameter::Filter);
}

ModulationEditPanel::~ModulationEditPanel() = default;

void ModulationEditPanel::paint(juce::Graphics&)
{
    paintTitleForPower();
    const bool wide = ! isNarrow();
    const bool expanded = wide && isAdvanced();
    const bool synced = m_manager.getValue(m_syncId) > 0.5f;
    showWhen(m_knobSlot1.get(), wide);
    // Slot 2 and m_syncRate are never visible together: with sync above 0.5 the synced rate shows,
    // otherwise the free one, and in a narrow panel neither.
    showWhen(m_knobSlot2.get(), wide && ! synced);
    showWhen(m_knobSlot3.get(), wide);
    showWhen(m_syncRate.get(), wide && synced);
    showWhen(m_shape.get(), expanded);
    showWhen(m_feedback.get(), expanded);
    showWhen(m_syncSwitch.get(), expanded);
    showWhen(&m_shapeCaption, expanded);
    showWhen(&m_syncCaption, expanded);
    showWhen(&getModeSelector(), wide);
}

void ModulationEditPanel::layoutAdvancedControls()
{
    if (isNarrow())
        getExpandButton().setToggleState(false, juce::dontSendNotification);
    // The same rectangle as the second entry of k_knobSlotBounds, where the base class puts the
    // free rate knob; the two must stay equal for the swap to look still.
    m_syncRate->setBounds(100, 89, 70, 76);
    m_shape->setBounds(362, 54, 116, 13);
    m_feedback->setBounds(308, 89, 64, 76);
    m_syncSwitch->setBounds(428, 89, 32, 50);
    m_shapeCaption.setBounds(292, 50, 65, 21);
    m_syncCaption.setBounds(406, 142, 91, 21);
    placeLevelSliders();
}
} // namespace Verod::UI::Components
