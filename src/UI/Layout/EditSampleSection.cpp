/*
 * Binds a band of controls and a waveform display to the parameter set of one key, and follows
 * that key as it changes. A choice in the selector is only written to the state tree; the tree's
 * listener callback then updates m_editedKey and rebuilds, so a choice made here and a newly
 * loaded state take the same path. Bank changes and finished sample bindings go straight to the
 * rebuild. m_editedKey and m_bankId must be set before initParamAttachedControls runs, because it
 * reads both. The right-click menus work on parameter ids through the ParameterManager, not on the
 * controls.
 */
#include "UI/Layout/EditSampleSection.h"

#include "Plugin/Constants.h"
#include "Plugin/PluginProcessor.h"
#include "UI/Layout/EditPhraseSection.h"
#include "UI/Style/Stylesheet.h"
#include "UI/Style/VerodLookAndFeel.h"
#include "UI/Widgets/EditorMenuParent.h"
#include "VerodImageData.h"

namespace Verod::UI::Layout
{
using namespace Verod::UI::Components;

// A change to this property makes valueTreePropertyChanged read the key again, just as a change of
// the key itself does; valueTreeRedirected passes it by hand to get through the same filter.
const juce::Identifier EditSampleSection::k_updateAllId { "update_all_edit_panel" };

namespace
{
const juce::Identifier k_keySelectionId { "edit_ui_note_selected_val" };
// A missing property counts as off. This section only stores the flag and shows it on the keyboard
// button.
const juce::Identifier k_midiSelectId { "selected_notes_from_midi" };

// Grows a combo's bounds by 4 points left and right, 3 above and 7 below, so the shadow hangs
// lower than it rises. The playback combo at (100, 91, 140, 28) gives (96, 88, 148, 38).
juce::Rectangle<int> shadowAround(juce::Rectangle<int> combo)
{
    return { combo.getX() - 4, combo.getY() - 3, combo.getWidth() + 8, combo.getHeight() + 10 };
}
} // namespace

// A missing property reads as key 0, and a stored 20 is pulled back to 13, so callers can index
// the parameter sets with the result unchecked.
int EditSampleSection::readKeyIndex(const juce::ValueTree& tree)
{
    // A state or preset file may hold anything here; only keys 0 to 13 have parameter sets.
    return juce::jlimit(0, NUM_KEYS - 1, static_cast<int>(tree.getProperty(k_keySelectionId, 0)));
}

EditSampleSection::EditSampleSection(Verod::Plugin::PluginAudioProcessor& processor) : m_processor(processor)
{
    // Listeners belong to the tree object they are added to: add to the state itself, not a copy.
    auto& state = m_processor.getParameterManager().getAPVTS().state;
    state.addListener(this);
    m_processor.getSampleBankManager().registerListener(this);

    m_title.setColour(juce::Label::textColourId, Verod::UI::Stylesheet::FX_EDIT_LABEL_COLOUR);
    m_title.setFont(Verod::UI::Stylesheet::getNexaHeavy().withHeight(16.0f));
    m_title.setJustificationType(juce::Justification::left);
    m_title.setText("SAMPLE EDIT", juce::dontSendNotification);
    addAndMakeVisible(m_title);
    // The seven captions share one font and differ only in text, so they are styled in a loop; the
    // table holds pointers to the member labels.
    const std::pair<juce::Label*, const char*> captions[] { { &m_playbackCaption, "Playback" }, { &m_speedCaption, "Speed" },
                                                           { &m_chokeCaption, "Choke" },       { &m_snapCaption, "Snap" },
                                                           { &m_gridCaption, "Grid" },         { &m_fadeCaption, "Fade" },
                                                           { &m_warpCaption, "BPM Warp" } };
    for (const auto& [label, text] : captions)
    {
        label->setText(text, juce::dontSendNotification);
        label->setFont(Verod::UI::Stylesheet::getNexaRegular().withHeight(14.0f));
        addAndMakeVisible(label);
    }
    m_warpCaption.setJustificationType(juce::Justification::centred);

    // Item ids start at 1 because juce::ComboBox keeps id 0 for "nothing selected". The item index
    // therefore equals the key, while the text counts from 1.
    for (int key = 0; key < NUM_KEYS; ++key)
        m_selector.addItem("Sample " + juce::String(key + 1), key + 1);
    m_editedKey = readKeyIndex(state);
    // The notification is asynchronous, so it arrives after onChange is set below. selectorChanged
    // then writes the index back to the tree, which replaces an out-of-range stored value such as
    // 20 with 13; m_editedKey already matches, so no second rebuild follows.
    m_selector.setSelectedItemIndex(m_editedKey, juce::sendNotificationAsync);
    m_selector.onChange = [this] { selectorChanged(); };
    m_selector.setOpaque(false);
    m_selector.setTooltip("Sample Select : Select the sample to edit in the sample editor.");
    addAndMakeVisible(m_selector);

    const auto shadow = juce::ImageCache::getFromMemory(Assets::Images::sample_combo_shadow_png,
                                                        Assets::Images::sample_combo_shadow_pngSize);
    // Both shadows use the same cached image. They are added before the combos are built, so the
    // combos are drawn over them.
    for (auto* image : { &m_playbackShadow, &m_speedShadow })
    {
        image->setImage(shadow, juce::RectanglePlacement::fillDestination);
        addAndMakeVisible(image);
    }

    m_midiSelect = std::make_unique<VerodIconButton>(VerodIconButton::Icon::Keyboard);
    m_midiSelect->onClick = [this] { toggleMidiSelect(); };
    addAndMakeVisible(*m_midiSelect);
    // The button mirrors the stored flag; setting it silently keeps start-up from counting as a
    // click.
    m_midiSelect->setToggleState(state.getProperty(k_midiSelectId, false), juce::dontSendNotification);
    m_midiSelect->setTooltip("Select via MIDI Input : Use MIDI input to select the sample to edit in the sample editor.");

    // Needs m_editedKey from above. The section has no size yet, so the new controls get their
    // places at the first resized call.
    initParamAttachedControls();
    m_processor.getBankStateHandler().addListener(this);
}

EditSampleSection::~EditSampleSection()
{
    // The listener has to be removed from the same state object it was added to, since a copy of a
    // ValueTree keeps its own listener list.
    m_processor.getParameterManager().getAPVTS().state.removeListener(this);
    m_processor.getSampleBankManager().unregisterListener(this);
    m_processor.getBankStateHandler().removeListener(this);
}

// Builds every parameter control and the waveform anew for m_editedKey and m_bankId. A control is
// tied to its parameter when constructed, so moving to another key means replacing it. Raw
// pointers obtained earlier from getCopyableControls or getBoundControls must not be used after
// this call.
void EditSampleSection::initParamAttachedControls()
{
    ++m_rebuildCount;
    auto& manager = m_processor.getParameterManager();
    // The cast relies on m_editedKey being 0 to 13, which holds because it is only ever assigned
    // from readKeyIndex or left at its initial 0.
    const auto& set = m_processor.getSampleParameterSet(static_cast<size_t>(m_editedKey));
    const auto param = [&set](SampleParamSet::Parameter p) -> const ParameterManager::ParamData& { return set.getParam(p); };
    const auto knob = [&](const char* name, SampleParamSet::Parameter p)
    { return std::make_unique<VerodRotarySlider2>(name, param(p), manager, false); };

    replaceControl(m_playback, std::make_unique<VerodPlaybackCombo>("Playback", param(SampleParamSet::Parameter::Playback), manager));
    replaceControl(m_speed, std::make_unique<VerodCombo>("Speed", param(SampleParamSet::Parameter::Speed), manager));
    replaceControl(m_direction, std::make_unique<VerodVerticalCombo>("Direction", param(SampleParamSet::Parameter::Direction), manager));
    replaceControl(m_pendulum, std::make_unique<VerodIconButton2>(VerodIconButton2::Icon::Pendulum,
                                                                  param(SampleParamSet::Parameter::Pendulum), manager));
    replaceControl(m_loop, std::make_unique<VerodIconButton2>(VerodIconButton2::Icon::Loop,
                                                              param(SampleParamSet::Parameter::DirectionLoop), manager));
    replaceControl(m_choke, std::make_unique<VerodHorizontalCombo>("Choke", param(SampleParamSet::Parameter::Choke), manager,
                                                                   VerodHorizontalCombo::Small));
    replaceControl(m_snap, std::make_unique<VerodHorizontalCombo>("Snap", param(SampleParamSet::Parameter::Snap), manager,
                                                                  VerodHorizontalCombo::Large));
    replaceControl(m_grid, std::make_unique<VerodTextSlider2>("Grid", param(SampleParamSet::Parameter::Grid), manager));
    replaceControl(m_fade, std::make_unique<VerodTextSlider2>("Fade", param(SampleParamSet::Parameter::Fade), manager));
    replaceControl(m_attack, knob("Attack", SampleParamSet::Parameter::Attack));
    replaceControl(m_release, knob("Release", SampleParamSet::Parameter::Release));
    replaceControl(m_pan, knob("Pan", SampleParamSet::Parameter::Pan));
    replaceControl(m_volume, knob("Volume", SampleParamSet::Parameter::Volume));
    replaceControl(m_warp, std::make_unique<VerodTwoStateSwitch>("BPM Warp", param(SampleParamSet::Parameter::Warp), manager, false));
    replaceControl(m_pitch, knob("Pitch", SampleParamSet::Parameter::Pitch));
    replaceControl(m_fine, knob("Fine", SampleParamSet::Parameter::Fine));
    replaceControl(m_formant, knob("Formant", SampleParamSet::Parameter::Formant));

    // The display takes the key counted from 1, so edited key 3 is passed as 4, the same number
    // the selector shows.
    replaceControl(m_display, std::make_unique<SampleDisplayComponent>(m_processor, set,
                                                                       m_processor.getSampleBankManager().getSampleBank(m_bankId),
                                                                       m_editedKey + 1));

    // The table takes raw pointers from the members, so it must be filled after the replacements
    // above, or it would hold the previous controls.
    const std::pair<juce::Component*, juce::String> controls[] {
        { m_playback.get(), "Playback Select : Set the sample to playback mode to Hold, Latch or Relative.\n\n"
                            "Hold - Play the sample whilst the note is held down.\n"
                            "Latch - Press the note once to play the entire sample." },
        { m_speed.get(), "Speed Select : Select the speed to play back the sample at.\n\n"
                         "Normal - Play the sample at normal speed.\n"
                         "Double - Play the sample at double time.\n"
                         "Half - Play the sample at half time." },
        { m_direction.get(), "Playback Direction : Start playing the sample either forwards or backwards." },
        { m_pendulum.get(), "Pendulum : Play the sample forwards then backwards." },
        { m_loop.get(), "Loop : Loop the sample continously." },
        { m_choke.get(), "Choke Groups\t: Select a choke group to assign this sample to.\n\n"
                         "Assign this sample to this choke group. Any samples assigned to the same choke group will "
                         "stop each other's playback." },
        { m_snap.get(), "Snap :  Grid - Snap the sample playheads to the grid.\n"
                        "Transient - Snap the sample playheads to the transients within the sample.\n"
                        "Off - Turn snap off so the playheads can be adjusted freely." },
        { m_grid.get(), "Grid Time : Adjust the time divisions on the grid." },
        { m_fade.get(), "Fade Time : Adjust the crossover fade time of the sample." },
        { m_attack.get(), "Attack : Increase or decrease the attack time of the sample in ms." },
        { m_release.get(), "Release : Increase or decrease the release time of the sample in ms." },
        { m_pan.get(), "Pan : Pan the sample to the left or right in the stereo field." },
        { m_volume.get(), "Volume : Adjust the overall volume of the sample in dB." },
        { m_warp.get(), "BPM Warp : Warp the pitch of the sample as the BPM changes." },
        { m_pitch.get(), "Pitch : Shift the pitch of the sample up or down in semitones." },
        { m_fine.get(), "Fine : Shift the pitch of the sample up or down in cents." },
        { m_formant.get(), "Formant : Change the formant of the sample." },
    };
    for (const auto& [control, tooltip] : controls)
    {
        // The table only knows the controls as plain components, so the tooltip interface is
        // looked up at run time; a control without it is still added, just without a tooltip.
        if (auto* client = dynamic_cast<juce::SettableTooltipClient*>(control))
            client->setTooltip(tooltip);
        addAndMakeVisible(control);
    }
    addAndMakeVisible(*m_display);

    // New controls start with empty bounds, and JUCE calls resized only when this section's own
    // size changes, so a rebuild has to lay them out itself. During construction the size is zero
    // and this is skipped.
    if (getWidth() > 0 && getHeight() > 0)
        resized();
    // Lets this section's mouseDown see presses on the eight copyable controls. The false leaves
    // out presses on their nested children. Each rebuild creates new controls, so the listener has
    // to be added again each time.
    for (auto* control : getCopyableControls())
        control->addMouseListener(this, false);
}

// Everything listed here must be of a type that paramOf recognises, otherwise its right-click
// opens no menu. The pointers are good until the next rebuild.
juce::Array<juce::Component*> EditSampleSection::getCopyableControls()
{
    return { m_attack.get(), m_release.get(), m_pan.get(), m_volume.get(),
             m_warp.get(),   m_pitch.get(),   m_fine.get(), m_formant.get() };
}

// Appends the nine remaining parameter controls to the eight copyable ones, seventeen in all; the
// waveform display is not among them.
juce::Array<juce::Component*> EditSampleSection::getBoundControls()
{
    auto controls = getCopyableControls();
    controls.addArray(juce::Array<juce::Component*> { m_playback.get(), m_speed.get(), m_direction.get(), m_pendulum.get(),
                                                      m_loop.get(), m_choke.get(), m_snap.get(), m_grid.get(), m_fade.get() });
    return controls;
}

void EditSampleSection::paint(juce::Graphics& g)
{
    // Draws a short dash joining the Pitch and Fine knobs: it runs from x 1053 to 1063, centred on
    // 1058, the middle of the two points where their bounds overlap (1057 to 1059).
    g.setColour(juce::Colour(0xFFC0C0C0));
    g.fillRoundedRectangle(1053.0f, 158.0f, 10.0f, 1.0f, 0.5f);
}

// Uses fixed coordinates that do not scale with the section's size. It dereferences the controls,
// so initParamAttachedControls must have run at least once before.
void EditSampleSection::resized()
{
    m_selector.setBounds(183, 23, 57, 27);
    m_display->setBounds(309, 23, 591, 142);
    m_playback->setBounds(100, 91, 140, 28);
    // The shadows are derived from the combo bounds, so each must be placed after its combo.
    m_playbackShadow.setBounds(shadowAround(m_playback->getBounds()));
    m_speed->setBounds(100, 138, 140, 28);
    m_speedShadow.setBounds(shadowAround(m_speed->getBounds()));
    m_choke->setBounds(90, 174, 162, 48);
    m_snap->setBounds(344, 174, 288, 48);
    m_grid->setBounds(677, 184, 80, 28);
    m_fade->setBounds(820, 184, 80, 28);
    m_attack->setBounds(921, 38, 70, 76);
    m_release->setBounds(989, 38, 70, 76);
    m_pan->setBounds(1057, 38, 70, 76);
    m_volume->setBounds(1125, 38, 70, 76);
    m_warp->setBounds(940, 136, 32, 50);
    m_pitch->setBounds(989, 136, 70, 76);
    m_fine->setBounds(1057, 136, 70, 76);
    m_formant->setBounds(1125, 136, 70, 76);
    m_direction->setBounds(264, 23, 20, 71);
    m_pendulum->setBounds(260, 95, 28, 28);
    m_loop->setBounds(260, 137, 28, 28);
    m_title.setBounds(18, 18, 127, 36);
    m_playbackCaption.setBounds(18, 89, 76, 33);
    m_speedCaption.setBounds(18, 136, 57, 33);
    m_chokeCaption.setBounds(18, 182, 55, 33);
    m_snapCaption.setBounds(303, 182, 49, 33);
    m_gridCaption.setBounds(633, 182, 42, 33);
    m_fadeCaption.setBounds(770, 182, 48, 33);
    m_warpCaption.setBounds(926, 177, 62, 47);
    m_midiSelect->setBounds(147, 22, 28, 28);
}

// Only writes the choice to the tree; the rebuild happens in valueTreePropertyChanged, which
// setProperty calls when the value differs. An index of -1, meaning no selection, is not stored.
// The null argument keeps the change out of any undo history.
void EditSampleSection::selectorChanged()
{
    const int index = m_selector.getSelectedItemIndex();
    if (index >= 0)
        m_processor.getParameterManager().getAPVTS().state.setProperty(k_keySelectionId, index, nullptr);
}

void EditSampleSection::toggleMidiSelect()
{
    // A copied ValueTree still refers to the same underlying data, so writing through this copy
    // reaches the processor's state.
    auto state = m_processor.getParameterManager().getAPVTS().state;
    const bool on = ! static_cast<bool>(state.getProperty(k_midiSelectId, false));
    state.setProperty(k_midiSelectId, on, nullptr);
    // valueTreePropertyChanged ignores this flag, so the button has to be updated here. The new
    // value comes from the tree, not from the button's own state.
    m_midiSelect->setToggleState(on, juce::dontSendNotification);
}

// Runs for changes in child trees as well as in the state itself, so the property name is checked
// before the key is read.
void EditSampleSection::valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property)
{
    if (property != k_keySelectionId && property != k_updateAllId)
        return;
    // Compares the clamped key, so a stored 20 while key 13 is being edited causes no rebuild. The
    // early return also ends the round trip when the selector reports a key that is already shown.
    const int key = readKeyIndex(tree);
    if (key == m_editedKey)
        return;
    // The key is stored first because the rebuild reads it, and the selector is set silently so
    // that it does not write the same value back to the tree.
    m_editedKey = key;
    m_selector.setSelectedItemIndex(key, juce::dontSendNotification);
    initParamAttachedControls();
}

// Called when the state object is made to refer to a different tree, as when a whole state is
// replaced. No single property change is reported then, so both the key and the MIDI flag are read
// again here.
void EditSampleSection::valueTreeRedirected(juce::ValueTree& tree)
{
    valueTreePropertyChanged(tree, k_updateAllId);
    const auto state = m_processor.getParameterManager().getAPVTS().state;
    m_midiSelect->setToggleState(state.getProperty(k_midiSelectId, false), juce::dontSendNotification);
}

// Rebuilds even though the key is unchanged, because the waveform is taken from the bank. The id
// is stored first, since the rebuild looks the bank up by it.
void EditSampleSection::onActiveSampleBankChanged(const Verod::Core::Sampler::SampleBankManager&, int bankId)
{
    m_bankId = bankId;
    initParamAttachedControls();
}

// Bindings of other keys do not affect what is shown, so they are ignored. The posted job rebuilds
// for whichever key is being edited when it runs, which may no longer be keyIndex.
void EditSampleSection::sampleBindingAssignCompleted(int keyIndex, int)
{
    if (keyIndex != m_editedKey)
        return;
    juce::MessageManager::callAsync([safe = juce::Component::SafePointer<EditSampleSection>(this)]
    {
        if (safe != nullptr)
            safe->initParamAttachedControls();
    });
}

// Pairs the values by their position in the Parameter enum, since each key's parameters have their
// own ids. The cast relies on the enum values running from 0 to NUM_PARAMETERS - 1 without gaps.
void EditSampleSection::updateAllParameters(const SampleParamSet& destination, const SampleParamSet& source)
{
    auto& manager = m_processor.getParameterManager();
    for (int index = 0; index < SampleParamSet::NUM_PARAMETERS; ++index)
    {
        const auto parameter = static_cast<SampleParamSet::Parameter>(index);
        manager.setValue(destination.getParam(parameter).id, manager.getValue(source.getParam(parameter).id), true);
    }
}

// Remembers which key to copy, not its values: they are read at the time of pasting, so edits made
// to the source key in between are pasted too. The sample id serves only as a marker; a negative
// one makes pasteSampleSettings do nothing.
void EditSampleSection::copySampleSettings(int keyIndex)
{
    m_copiedSampleId = m_processor.getBankStateHandler().getSampleForKeyIndex(keyIndex);
    m_copiedKey = keyIndex;
}

void EditSampleSection::pasteSampleSettings(int keyIndex)
{
    const auto valid = [](int key) { return key >= 0 && key < NUM_KEYS; };
    // Both copied fields start at -1, so pasting before any copy ends here.
    if (m_copiedSampleId < 0 || ! valid(keyIndex) || ! valid(m_copiedKey))
        return;
    updateAllParameters(m_processor.getSampleParameterSet(static_cast<size_t>(keyIndex)),
                        m_processor.getSampleParameterSet(static_cast<size_t>(m_copiedKey)));
    // Rebuilds for the key being edited, which need not be the one just pasted to if the selection
    // moved while the menu was open.
    initParamAttachedControls();
}

// First finds which parameter of keyIndex has this id, then writes its value to the same parameter
// of the other thirteen keys. With key 3 and its attack id, keys 0 to 2 and 4 to 13 receive key
// 3's attack. The id must belong to keyIndex; an id from another key matches nothing and no value
// is written.
void EditSampleSection::copyParameterToAllKeys(int keyIndex, const juce::String& parameterId)
{
    if (keyIndex < 0 || keyIndex >= NUM_KEYS)
        return;
    auto& manager = m_processor.getParameterManager();
    const auto& edited = m_processor.getSampleParameterSet(static_cast<size_t>(keyIndex));
    for (int index = 0; index < SampleParamSet::NUM_PARAMETERS; ++index)
    {
        const auto parameter = static_cast<SampleParamSet::Parameter>(index);
        if (edited.getParam(parameter).id != parameterId)
            continue;
        const float value = manager.getValue(parameterId);
        for (int key = 0; key < NUM_KEYS; ++key)
            if (key != keyIndex)
                manager.setValue(m_processor.getSampleParameterSet(static_cast<size_t>(key)).getParam(parameter).id, value, true);
        return;
    }
}

// Only knobs and the two-state switch are recognised. Null for anything else is what tells
// mouseDown and getCopyToAllText that there is no copy menu.
const ParameterManager::ParamData* EditSampleSection::paramOf(juce::Component& control) const
{
    if (auto* knob = dynamic_cast<VerodRotarySlider2*>(&control))
        return &knob->getParam();
    if (auto* toggle = dynamic_cast<VerodTwoStateSwitch*>(&control))
        return toggle->getParam();
    return nullptr;
}

// With key 3 being edited, "Attack 3" becomes "Attack 4". The replacement affects every occurrence
// of the number, so it relies on a name containing those digits only as its key number.
juce::String EditSampleSection::getCopyToAllText(juce::Component& control) const
{
    const auto* param = paramOf(control);
    if (param == nullptr)
        return {};
    // Display names count keys from 0; the menu counts them from 1 as the selector does.
    const auto name = param->name.replace(juce::String(m_editedKey), juce::String(m_editedKey + 1));
    return "Copy " + name + " To All Samples";
}

juce::Component* EditSampleSection::findMenuParent()
{
    return Verod::UI::findEditorMenuParent(*this);
}

// Receives presses on the section's own background and, through the listeners added at each
// rebuild, on the copyable controls. eventComponent tells the two apart and so decides which menu
// opens.
void EditSampleSection::mouseDown(const juce::MouseEvent& event)
{
    if (! event.mods.isRightButtonDown())
        return;

    // The menus run asynchronously: a MIDI-follow job or a state load may rebuild the section, or
    // close the page, before a choice is made, so they act on what was captured here.
    const int key = m_editedKey;
    juce::Component::SafePointer<EditSampleSection> safe(this);
    juce::PopupMenu menu;
    menu.setLookAndFeel(&getLookAndFeel());
    // With a parent component the menu is shown inside it instead of in a desktop window of its
    // own.
    const auto options = juce::PopupMenu::Options().withParentComponent(findMenuParent());

    if (event.eventComponent == this)
    {
        menu.addItem(1, "Copy Sample Settings");
        menu.addItem(2, "Paste Sample Settings");
        // The result is the chosen item's id, or 0 when the menu is dismissed, which matches
        // neither branch.
        menu.showMenuAsync(options, [safe, key](int result)
        {
            if (safe == nullptr)
                return;
            if (result == 1)
                safe->copySampleSettings(key);
            else if (result == 2)
                safe->pasteSampleSettings(key);
        });
        return;
    }

    if (event.eventComponent == nullptr)
        return;
    const auto* param = paramOf(*event.eventComponent);
    if (param == nullptr)
        return;
    menu.addItem(1, getCopyToAllText(*event.eventComponent));
    // The id is copied into the callback, so it does not depend on the control or its param
    // pointer still existing when the choice arrives.
    menu.showMenuAsync(options, [safe, key, id = param->id](int result)
    {
        if (safe != nullptr && result == 1)
            safe->copyParameterToAllKeys(key, id);
    });
}
} // namespace Verod::UI::Layout
