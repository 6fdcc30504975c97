/*
 * Builds and lays out the controls that edit one phrase, and swaps them all when another phrase is
 * chosen. The choice travels in one direction: the selector writes the index to the state tree,
 * the tree listener compares it with m_editedPhrase, and a difference rebuilds the controls on the
 * new phrase's parameters. A preset or host change enters at the same listener. The selected mode
 * decides which editor is visible and where the shadow is drawn, while the Sync and Beat
 * parameters decide which rate knob shows and whether the retrigger control is enabled.
 */
#include "UI/Layout/EditPhraseSection.h"

#include "Plugin/Constants.h"
#include "Plugin/PluginProcessor.h"
#include "UI/Style/Stylesheet.h"
#include "UI/Style/VerodLookAndFeel.h"
#include "VerodImageData.h"

namespace Verod::UI::Layout
{
using namespace Verod::UI::Components;

// Changing this property only makes the listener re-read the phrase index; the controls are
// rebuilt only if that index differs from the edited one.
const juce::Identifier EditPhraseSection::k_updateAllId { "update_all_phrase_panel" };

namespace
{
const juce::Identifier k_phraseSelectionId { "phrase_ui_note_selected_val" };
constexpr int k_refreshesPerSecond = 30;

// One mode button: its caption, the phrase parameter it is bound to, its tooltip and its place in
// the section's own coordinates.
struct ModeSpec
{
    const char* text;
    PhraseParamSet::Parameter parameter;
    const char* tooltip;
    juce::Rectangle<int> bounds;
};

// The position in this table is the mode number, so the order must match the identifiers in
// lfoForMode. Row 5, for instance, is the Mod button, bound to Parameter::Filter, and entry 5
// there is MOD_LFO_ID. Reordering one table alone would show one curve under another mode's
// button.
const ModeSpec k_modes[EditPhraseSection::NUM_MODES] {
    { "Sample", PhraseParamSet::Parameter::Sample,
      "Sample Mode : Set a different sample to play on each step of the phrase.", { 24, 76, 104, 28 } },
    { "Pitch", PhraseParamSet::Parameter::Pitch, "Pitch Mode : Set the pitch for each step of the phrase.",
      { 24, 112, 104, 28 } },
    { "Volume", PhraseParamSet::Parameter::Volume, "Velocity Mode : Set the velocity for each step of the phrase.",
      { 24, 148, 104, 28 } },
    { "Lo-Cut", PhraseParamSet::Parameter::LowCut,
      "Lo-Cut : Set the lo-cut cutoff frequency for each step of the phrase.", { 24, 184, 104, 28 } },
    { "Delay", PhraseParamSet::Parameter::Delay,
      "Delay Mode : Set the amount of delay effect for each step of the phrase.", { 136, 76, 104, 28 } },
    { "Mod", PhraseParamSet::Parameter::Filter,
      "Mod Mode : Set the amount of modulation for each step of the phrase.", { 136, 112, 104, 28 } },
    { "Reverb", PhraseParamSet::Parameter::Reverb,
      "Reverb Mode : Set the amount of reverb for each step of the phrase.", { 136, 148, 104, 28 } },
    { "Hi-Cut", PhraseParamSet::Parameter::HighCut,
      "Hi-Cut : Set the hi-cut cutoff frequency for each step of the phrase.", { 136, 184, 104, 28 } },
};

// The curve each LFO mode shows; mode 0 shows the step editor.
const juce::Identifier* lfoForMode(int mode)
{
    using namespace Verod::Plugin::Constants;
    // Pointers let null stand for "no curve": mode 0 has none, and a mode outside 0 to 7 gets the
    // same answer from the range check below.
    static const juce::Identifier* const ids[EditPhraseSection::NUM_MODES] {
        nullptr, &PITCH_LFO_ID, &VOL_LFO_ID, &LOCUT_LFO_ID, &DELAY_LFO_ID, &MOD_LFO_ID, &REVERB_LFO_ID, &HICUT_LFO_ID
    };
    return mode >= 0 && mode < EditPhraseSection::NUM_MODES ? ids[mode] : nullptr;
}

// Shared because the synced and the millisecond knob take turns in the same place and should read
// as one control.
const char* const k_rateTooltip = "Rate : Set the rate of the phrase player.";
} // namespace

void releaseControl(std::unique_ptr<juce::Component> control)
{
    // The slots are empty the first time the controls are built, so replaceControl passes null
    // here then.
    if (control == nullptr)
        return;
    // A slider dragged when it goes would leave its parameter's change gesture open for good.
    if (auto* slider = dynamic_cast<juce::Slider*>(control.get()); slider != nullptr && slider->isMouseButtonDown())
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        const auto position = slider->getLocalBounds().getCentre().toFloat();
        const auto now = juce::Time::getCurrentTime();
        // The release is made up: no buttons held, at the slider's centre, with the slider as both
        // the event's and the original component. The slider has to be alive to handle it, so this
        // comes before the reset below.
        slider->mouseUp(juce::MouseEvent(source, position, juce::ModifierKeys(), juce::MouseInputSource::defaultPressure,
                                         juce::MouseInputSource::defaultOrientation,
                                         juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                         juce::MouseInputSource::defaultTiltY, slider, slider, now, position, now, 1,
                                         false));
    }
    control.reset();
}

// Reads the edited phrase from a tree and forces it into range: a missing property gives 0, -1
// gives 0 and 9 gives 4.
int EditPhraseSection::readPhraseIndex(const juce::ValueTree& tree)
{
    // A state or preset file may hold anything here; only phrases 0 to 4 exist.
    return juce::jlimit(0, NUM_PHRASES - 1, static_cast<int>(tree.getProperty(k_phraseSelectionId, 0)));
}

// The order matters here: the edited phrase is read before the controls are built on it, the
// controls exist before a mode is selected, and the ticker starts last, when all that its callback
// touches is in place.
EditPhraseSection::EditPhraseSection(Verod::Plugin::PluginAudioProcessor& processor)
    : m_processor(processor),
      m_stepEditor(processor, processor.getPhraseStateHandler()),
      m_lfoEditor(processor.getPhraseStateHandler()),
      m_ticker(k_refreshesPerSecond, [this] { timerCallback(); })
{
    auto& apvts = m_processor.getParameterManager().getAPVTS();
    apvts.state.addListener(this);
    m_arrow = juce::ImageCache::getFromMemory(Assets::Images::arrow_down_png, Assets::Images::arrow_down_pngSize);

    m_title.setText("PHRASE PLAYER", juce::dontSendNotification);
    m_title.setFont(Verod::UI::Stylesheet::getNexaHeavy().withHeight(16.0f));
    m_title.setJustificationType(juce::Justification::left);
    m_title.setColour(juce::Label::textColourId, Verod::UI::Stylesheet::FX_EDIT_LABEL_COLOUR);
    addAndMakeVisible(m_title);
    for (auto* caption : { &m_syncCaption, &m_stepsCaption, &m_retriggerCaption })
    {
        caption->setFont(Verod::UI::Stylesheet::getNexaRegular().withHeight(14.0f));
        addAndMakeVisible(caption);
    }
    m_syncCaption.setText("Sync", juce::dontSendNotification);
    m_stepsCaption.setText("Steps", juce::dontSendNotification);
    m_retriggerCaption.setText("Retrigger", juce::dontSendNotification);

    // Item ids start at 1 because a ComboBox uses id 0 for "nothing selected"; the rest of the
    // class works with the item index. Phrase 2 becomes "Modifier C" with id 3 and index 2.
    for (int phrase = 0; phrase < NUM_PHRASES; ++phrase)
        m_selector.addItem("Modifier " + juce::String::charToString(static_cast<juce::juce_wchar>('A' + phrase)), phrase + 1);
    // Set before selectorChanged writes the index to the tree. The listener is already attached,
    // and finding the same phrase it returns at once instead of building controls in the middle of
    // construction. An out-of-range stored index is also replaced by the clamped one through that
    // write.
    m_editedPhrase = readPhraseIndex(apvts.state);
    // The notification is asynchronous, so it arrives after onChange has been assigned below and
    // runs selectorChanged once more.
    m_selector.setSelectedItemIndex(m_editedPhrase, juce::sendNotificationAsync);
    m_selector.onChange = [this] { selectorChanged(); };
    selectorChanged();

    m_selector.setTooltip("Phrase Select : Select which key to trigger the phrase player.");
    addAndMakeVisible(m_selector);
    addChildComponent(m_stepEditor);
    addChildComponent(m_lfoEditor);

    initParamAttachedControls();

    m_randomise.setTooltip("Randomise : Randomise the settings within the phrase.");
    addAndMakeVisible(m_randomise);
    m_randomise.onClick = [this] { randomise(); };
    m_randomise.setClickingTogglesState(false);

    // Listens to Sync and Beat of all five phrases, so the registrations need not move when the
    // edited phrase changes. A change in a phrase that is not being edited just causes a refresh
    // that reads the edited one.
    for (int phrase = 0; phrase < NUM_PHRASES; ++phrase)
    {
        const auto& set = m_processor.getPhraseParameterSet(phrase);
        apvts.addParameterListener(set.getParam(PhraseParamSet::Parameter::Sync).id, this);
        apvts.addParameterListener(set.getParam(PhraseParamSet::Parameter::Beat).id, this);
    }
    // The call made through selectorChanged above returned early because there were no mode
    // buttons yet; this one really selects the step editor.
    setSelectedButton(0);
    m_modeShadow = juce::ImageCache::getFromMemory(Assets::Images::phrase_mode_shadow_png,
                                                   Assets::Images::phrase_mode_shadow_pngSize);
    // Both arguments are ignored. Reading the values again here picks up a Sync or Beat change
    // that came after the controls were built but before the listeners were registered.
    parameterChanged({}, 0.0f);
    m_ticker.start();
}

EditPhraseSection::~EditPhraseSection()
{
    // Stopped before anything else is taken down, so that no tick refreshes the controls while the
    // section is being destroyed.
    m_ticker.stop();
    auto& apvts = m_processor.getParameterManager().getAPVTS();
    apvts.state.removeListener(this);
    for (int phrase = 0; phrase < NUM_PHRASES; ++phrase)
    {
        const auto& set = m_processor.getPhraseParameterSet(phrase);
        apvts.removeParameterListener(set.getParam(PhraseParamSet::Parameter::Sync).id, this);
        apvts.removeParameterListener(set.getParam(PhraseParamSet::Parameter::Beat).id, this);
    }
}

// Replaces every phrase-bound control with a new one for m_editedPhrase, which the caller must
// have set already. New mode buttons have not been given a selection; selectorChanged does that
// afterwards through setSelectedButton.
void EditPhraseSection::initParamAttachedControls()
{
    auto& manager = m_processor.getParameterManager();
    const auto& set = m_processor.getPhraseParameterSet(m_editedPhrase);
    const auto param = [&set](PhraseParamSet::Parameter p) -> const ParameterManager::ParamData& { return set.getParam(p); };

    for (int mode = 0; mode < NUM_MODES; ++mode)
        replaceControl(m_modeButtons[(size_t) mode],
                       std::make_unique<VerodThreeStateButton>(k_modes[mode].text, mode, param(k_modes[mode].parameter), manager));
    // Follows the player's phrase object rather than a parameter, which is why getBoundControls
    // leaves it out.
    auto stepIndicator = std::make_unique<VerodStepCombo>("Steps", m_processor.getPhrasePlayer().getPhrase(m_editedPhrase));
    for (int step = 1; step <= 16; ++step)
        stepIndicator->addItem(juce::String(step), step);
    stepIndicator->setSelectedItemIndex(0, juce::sendNotificationAsync);
    replaceControl(m_stepIndicator, std::move(stepIndicator));
    replaceControl(m_direction, std::make_unique<VerodVerticalCombo>("Direction", param(PhraseParamSet::Parameter::Direction), manager));
    replaceControl(m_pendulum, std::make_unique<VerodIconButton2>(VerodIconButton2::Icon::Pendulum,
                                                                  param(PhraseParamSet::Parameter::Pendulum), manager));
    replaceControl(m_loop, std::make_unique<VerodIconButton2>(VerodIconButton2::Icon::Loop, param(PhraseParamSet::Parameter::Loop), manager));
    // Both rate knobs always exist, one per rate parameter; refreshRateAndRetrigger shows one and
    // hides the other.
    replaceControl(m_syncedRate, std::make_unique<VerodRotarySlider2>("Rate", param(PhraseParamSet::Parameter::RateQuantized), manager, false));
    replaceControl(m_msRate, std::make_unique<VerodRotarySlider2>("Rate", param(PhraseParamSet::Parameter::RateMs), manager, false));
    replaceControl(m_swing, std::make_unique<VerodRotarySlider2>("Swing", param(PhraseParamSet::Parameter::Swing), manager, false));
    replaceControl(m_sync, std::make_unique<VerodTwoStateSwitch>("Sync", param(PhraseParamSet::Parameter::Sync), manager, false));
    replaceControl(m_steps, std::make_unique<VerodTextSlider2>("Steps", param(PhraseParamSet::Parameter::Steps), manager));
    replaceControl(m_latch, std::make_unique<VerodTwoStateButton>("Latch", param(PhraseParamSet::Parameter::Latch), manager));
    replaceControl(m_beat, std::make_unique<VerodTwoStateButton>("Beat", param(PhraseParamSet::Parameter::Beat), manager));
    replaceControl(m_retrigger, std::make_unique<VerodTextSlider2>("Retrigger", param(PhraseParamSet::Parameter::Retrig), manager));

    for (int mode = 0; mode < NUM_MODES; ++mode)
    {
        m_modeButtons[(size_t) mode]->setTooltip(k_modes[mode].tooltip);
        addAndMakeVisible(*m_modeButtons[(size_t) mode]);
    }
    const std::pair<juce::Component*, const char*> controls[] {
        { m_stepIndicator.get(), "Step Numbers : This displays which step the phrase is currently at." },
        { m_direction.get(), "Playback Direction : Start playing the phrase either forwards or backwards." },
        { m_pendulum.get(), "Pendulum : Play the phrase forwards then backwards." },
        { m_loop.get(), "Loop : Loop the phrase continously." },
        { m_syncedRate.get(), k_rateTooltip },
        { m_msRate.get(), k_rateTooltip },
        { m_swing.get(), "Swing : Add swing to each step of the phrase player." },
        { m_sync.get(), "Sync : Sync the rate of the phrase player to the host." },
        { m_steps.get(), "Steps : Set the number of steps in the phrase." },
        { m_latch.get(), "Latch : Keep the phrase playing until the modifier key is pressed again." },
        { m_beat.get(), "Beat : Set the phrase to retrigger every set number of beats/bars." },
        { m_retrigger.get(), "Beat Number Selector : Set the retrigger interval in beats/bars." },
    };
    // This makes both rate knobs visible, so refreshRateAndRetrigger has to run after the loop to
    // hide one again.
    for (const auto& [control, tooltip] : controls)
    {
        if (auto* client = dynamic_cast<juce::SettableTooltipClient*>(control))
            client->setTooltip(tooltip);
        addAndMakeVisible(control);
    }
    m_lfoEditor.setPhraseIndex(m_editedPhrase);
    refreshRateAndRetrigger();
    // On a rebuild the section keeps its size, so JUCE would not call resized by itself and the
    // new controls would stay without bounds. During construction the size is still zero and the
    // layout waits for the first real resize.
    if (getWidth() > 0 && getHeight() > 0)
        resized();
}

juce::Array<juce::Component*> EditPhraseSection::getBoundControls()
{
    juce::Array<juce::Component*> controls;
    for (auto& button : m_modeButtons)
        controls.add(button.get());
    controls.addArray(juce::Array<juce::Component*> { m_direction.get(), m_pendulum.get(), m_loop.get(), m_syncedRate.get(),
                                                      m_msRate.get(), m_swing.get(), m_sync.get(), m_steps.get(),
                                                      m_latch.get(), m_beat.get(), m_retrigger.get() });
    return controls;
}

// Selects a mode: marks its button, shows the step editor for mode 0 or the LFO editor for the
// others, and points the latter at the mode's curve. Without mode buttons it does nothing, not
// even record the mode.
void EditPhraseSection::setSelectedButton(int modeIndex)
{
    if (m_modeButtons[0] == nullptr)
        return;
    m_selectedMode = modeIndex;
    for (int mode = 0; mode < NUM_MODES; ++mode)
        m_modeButtons[(size_t) mode]->setSelected(mode == modeIndex);
    m_stepEditor.setVisible(modeIndex == 0);
    m_lfoEditor.setVisible(modeIndex != 0);
    if (const auto* lfo = lfoForMode(modeIndex))
        m_lfoEditor.setLfoIdentifier(*lfo);
    // The shadow's rectangle is computed in resized, so the layout must run before the repaint for
    // the shadow to move to the new button.
    resized();
    repaint();
}

// Children are painted over their parent, so the shadow appears behind the selected button. The
// other coordinates are tied to the layout in resized: the arrow covers y 128 to 139, inside the
// gap between the Beat button, ending at 126, and the retrigger control, starting at 146.
void EditPhraseSection::paint(juce::Graphics& g)
{
    g.drawImage(m_modeShadow, m_shadowBounds.toFloat());
    g.setColour(juce::Colour(0xFFC0C0C0));
    g.fillRoundedRectangle(987.0f, 63.0f, 10.0f, 1.0f, 0.5f);
    g.drawImage(m_arrow, juce::Rectangle<float>(1121.0f, 128.0f, 10.0f, 11.0f));
}

// Places everything at fixed coordinates, whatever the section's size.
void EditPhraseSection::resized()
{
    m_selector.setBounds(183, 23, 57, 27);
    m_stepEditor.setBounds(309, 23, 591, 142);
    m_lfoEditor.setBounds(302, 16, 605, 156);
    m_randomise.setBounds(258, 180, 32, 32);
    m_title.setBounds(18, 18, 155, 36);
    m_syncCaption.setBounds(1003, 88, 46, 33);
    m_stepsCaption.setBounds(1000, 181, 48, 34);
    m_retriggerCaption.setBounds(1090, 181, 72, 34);
    // The first button stands for all phrase-bound controls, since they are built together; a
    // layout before that places only the permanent children.
    if (m_modeButtons[0] == nullptr)
        return;
    for (int mode = 0; mode < NUM_MODES; ++mode)
        m_modeButtons[(size_t) mode]->setBounds(k_modes[mode].bounds);
    m_stepIndicator->setBounds(309, 184, 591, 28);
    m_direction->setBounds(264, 23, 20, 71);
    m_pendulum->setBounds(260, 95, 28, 28);
    m_loop->setBounds(260, 137, 28, 28);
    m_syncedRate->setBounds(921, 41, 70, 76);
    m_msRate->setBounds(921, 41, 70, 76);
    m_swing->setBounds(921, 135, 70, 76);
    m_sync->setBounds(1008, 48, 32, 50);
    m_steps->setBounds(995, 146, 58, 28);
    m_latch->setBounds(1071, 48, 110, 38);
    m_beat->setBounds(1071, 88, 110, 38);
    m_retrigger->setBounds(1076, 146, 100, 28);
    if (m_selectedMode >= 0 && m_selectedMode < NUM_MODES)
    {
        // The shadow reaches 4 points past the button on the left and right, 3 above and 7 below.
        // For Sample at (24, 76) sized 104 by 28 it is (20, 73) sized 112 by 38.
        const auto b = m_modeButtons[(size_t) m_selectedMode]->getBounds();
        m_shadowBounds = { b.getX() - 4, b.getY() - 3, std::max(0, b.getWidth() + 8), std::max(0, b.getHeight() + 10) };
    }
}

void EditPhraseSection::selectorChanged()
{
    // The index is -1 when no item is selected; nothing is written then.
    const int index = m_selector.getSelectedItemIndex();
    if (index < 0)
        return;
    // Tree listeners are called synchronously, so a new index has already rebuilt the controls
    // when this returns. Selecting mode 0 must therefore come after it, to act on the new buttons.
    // Writing an unchanged index notifies nobody. The null undo manager keeps the choice out of
    // undo.
    m_processor.getParameterManager().getAPVTS().state.setProperty(k_phraseSelectionId, index, nullptr);
    m_stepEditor.setPhraseIndex(index);
    setSelectedButton(0);
}

// Applies the edited phrase's Sync and Beat values: Sync from 0.5 up shows the synced rate, below
// that the millisecond rate, and Beat above 0 enables the retrigger control. It touches
// components, so it belongs on the message thread.
void EditPhraseSection::refreshRateAndRetrigger()
{
    if (m_syncedRate == nullptr)
        return;
    const auto& manager = m_processor.getParameterManager();
    const auto& set = m_processor.getPhraseParameterSet(m_editedPhrase);
    const float sync = manager.getValue(set.getParam(PhraseParamSet::Parameter::Sync).id);
    m_syncedRate->setVisible(sync >= 0.5f);
    m_msRate->setVisible(sync < 0.5f);
    const float beat = manager.getValue(set.getParam(PhraseParamSet::Parameter::Beat).id);
    m_retrigger->setEnabled(beat > 0.0f);
}

// Neither argument is used, since the refresh reads the current values itself. Off the message
// thread a change waits for the next tick, about 33 ms at 30 ticks a second.
void EditPhraseSection::parameterChanged(const juce::String&, float)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
        refreshRateAndRetrigger();
    else
        m_refreshPending = true;
}

void EditPhraseSection::timerCallback()
{
    // Reads and clears the flag in one step, before the refresh, so a change arriving during the
    // refresh raises it again for the next tick. Several changes between two ticks cost one
    // refresh.
    if (m_refreshPending.exchange(false))
        refreshRateAndRetrigger();
}

// Acts on the editor that setSelectedButton left visible: the current curve, or the steps in mode
// 0.
void EditPhraseSection::randomise()
{
    if (m_lfoEditor.isVisible())
        m_lfoEditor.randomizeLfoSettings();
    else if (m_stepEditor.isVisible())
        m_stepEditor.randomizePhraseSteps();
}

void EditPhraseSection::valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property)
{
    // A listener on the state tree also hears property changes in its subtrees, so other names are
    // dropped here.
    if (property != k_phraseSelectionId && property != k_updateAllId)
        return;
    const int phrase = readPhraseIndex(tree);
    // Ends the round trip when the index is already in use, and avoids a needless rebuild.
    if (phrase == m_editedPhrase)
        return;
    // After a change from outside the selector, the later notification runs selectorChanged, which
    // moves the step editor to the new phrase and returns to mode 0. If the selector itself began
    // the change, it already shows this item and sends nothing.
    m_selector.setSelectedItemIndex(phrase, juce::sendNotificationAsync);
    // Must be set before the rebuild, which picks its parameter set by this index.
    m_editedPhrase = phrase;
    initParamAttachedControls();
}

// Replacing the whole state tree gives no property change for the phrase index, so the new tree is
// sent through the same check here. If it names the same phrase, the existing controls stay.
void EditPhraseSection::valueTreeRedirected(juce::ValueTree& tree)
{
    valueTreePropertyChanged(tree, k_updateAllId);
}
} // namespace Verod::UI::Layout
