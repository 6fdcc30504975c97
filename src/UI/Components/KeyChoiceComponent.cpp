/*
 * Runs a pop-up list of twelve keys and the field that shows or hides it. A press on a row reaches
 * the panel's mouseDown, which tells its listeners and then marks the row; the field, as a
 * listener, passes the key to the processor. The current key decides the order of the rows, the
 * selected key which row is marked. A change of active sample bank moves the first, a press the
 * second, a restored state both. The panel and the sample bank manager have to outlive the field,
 * which unregisters from them in its destructor.
 */
#include "UI/Components/KeyChoiceComponent.h"

#include "Core/Sampler/SampleBank.h"
#include "Core/Sampler/SampleBankManager.h"
#include "Plugin/Constants.h"
#include "Plugin/PluginProcessor.h"
#include "UI/Style/Stylesheet.h"
#include "VerodImageData.h"

namespace Verod::UI::Components
{

namespace Style = Verod::UI::Stylesheet;
using Verod::Core::Music::Key;

namespace
{
juce::String keyName(const Key& key)
{
    return juce::String(key.getRoot().getNameAsString());
}

juce::String modeName(const Key& key)
{
    return key.isMajor() ? "Maj" : "Min";
}

// ImageCache files the decoded image under the address of the data, so repeated calls, such as one
// per row for the tick, can share one image. Pass arrays that stay in place for the life of the
// program.
juce::Image picture(const void* data, int size)
{
    return juce::ImageCache::getFromMemory(data, size);
}
} // namespace

// --- Row --------------------------------------------------------------------------------------

KeyChoicePopupMenu::KeyListItem::KeyListItem(KeyChoicePopupMenu&, const Key& key) : m_key(key)
{
    for (auto* label : { &m_keyLabel, &m_modeLabel })
    {
        addAndMakeVisible(*label);
        // A press has to land on the row itself: the panel's mouseDown casts the event's component
        // to KeyListItem, and a label there would make the cast fail and the press be ignored.
        label->setInterceptsMouseClicks(false, false);
        label->setColour(juce::Label::textColourId, Style::KEY_LABEL_COLOUR);
        label->setFont(Style::getNexaRegular().withPointHeight(12.0f));
    }
    m_keyLabel.setText(keyName(key), juce::dontSendNotification);
    m_keyLabel.setJustificationType(juce::Justification::left);
    m_modeLabel.setText(modeName(key), juce::dontSendNotification);
    m_modeLabel.setJustificationType(juce::Justification::centred);
    m_tick = picture(Assets::Images::tick_icon_png, Assets::Images::tick_icon_pngSize);
}

void KeyChoicePopupMenu::KeyListItem::setKey(const Key& key)
{
    m_key = key;
    m_keyLabel.setText(keyName(key), juce::dontSendNotification);
    m_modeLabel.setText(modeName(key), juce::dontSendNotification);
    m_keyLabel.repaint();
    m_modeLabel.repaint();
    repaint();
}

void KeyChoicePopupMenu::KeyListItem::resized()
{
    // With a width of 200, q is 50: the key name spans 10 to 60 and the mode 42 to 92. The last
    // quarter is left for the tick that paint draws.
    const int q = getWidth() / 4;
    m_keyLabel.setBounds(10, 0, q, getHeight());
    m_modeLabel.setBounds(q - 8, 0, q, getHeight());
}

void KeyChoicePopupMenu::KeyListItem::paint(juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    const int q = w / 4;
    // The labels are children and paint after this, so a font set here already shows in the same
    // pass. Label::setFont asks for a repaint only when the font differs, so this does not repaint
    // without end.
    if (m_isSelected)
    {
        g.fillAll(Style::KEY_SELECTED_BG_COLOUR);
        for (auto* label : { &m_keyLabel, &m_modeLabel })
            label->setFont(Style::getNexaExtraBold().withPointHeight(12.0f));
        // Centres the 20-pixel tick in the last quarter: at width 200 that quarter starts at 150,
        // and the tick at 150 + (50 - 20) / 2 = 165.
        g.drawImage(m_tick, juce::Rectangle<float>(static_cast<float>(w - q + (q - 20) / 2), static_cast<float>((h - 20) / 2), 20.0f, 20.0f));
    }
    else
    {
        g.setColour(Style::KEY_LABEL_BG_COLOUR);
        // Stops one pixel short of the bottom, so the panel's background shows through as a
        // dividing line between rows.
        g.fillRect(0, 0, w, std::max(0, h - 1));
        for (auto* label : { &m_keyLabel, &m_modeLabel })
            label->setFont(Style::getNexaRegular().withPointHeight(12.0f));
    }
}

// --- Panel ------------------------------------------------------------------------------------

KeyChoicePopupMenu::KeyChoicePopupMenu(Verod::Plugin::PluginAudioProcessor& processor)
    : m_currentKey(processor.getSamplerKey()), m_selectedKey(processor.getSamplerKey()), m_processor(processor)
{
    // On the tree object itself: a host restore redirects that object to the loaded tree.
    m_processor.getParameterManager().getAPVTS().state.addListener(this);
    (m_currentKey.isMajor() ? m_majorTab : m_minorTab).setToggleState(true, juce::dontSendNotification);
    setLookAndFeel(&m_lookAndFeel);
    createKeyListItems();
    updateKeyListItems(true);

    for (juce::Component* child : std::initializer_list<juce::Component*> { &m_scaleTitle, &m_closeButton, &m_majorTab, &m_minorTab,
                                                                            &m_octaveTitle, &m_octaveUpButton, &m_octaveDownButton })
        addAndMakeVisible(child);

    m_scaleTitle.setColour(juce::Label::textColourId, Style::LABEL_COLOUR);
    m_scaleTitle.setFont(Style::getNexaHeavy().withPointHeight(16.0f));

    for (auto* tab : { &m_minorTab, &m_majorTab })
    {
        tab->setClickingTogglesState(true);
        tab->setColour(juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
        tab->setColour(juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
        tab->setColour(juce::TextButton::textColourOffId, Style::KEY_LABEL_COLOUR.withAlpha(0.5f));
        tab->setColour(juce::TextButton::textColourOnId, Style::KEY_LABEL_COLOUR);
        tab->setColour(juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
        // The shared group makes the tabs exclusive: turning one on turns the other off, and a
        // click on the active tab leaves it on.
        tab->setRadioGroupId(m_radioGroupId);
    }
    // Unlike the tabs these get no radio group, because at offset 0 both have to be off. Their
    // toggle states are set in showOctave.
    for (auto* button : { &m_octaveUpButton, &m_octaveDownButton })
    {
        button->setColour(juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
        button->setColour(juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
        button->setColour(juce::TextButton::textColourOffId, Style::SELECTED_KEY_LABEL_COLOUR.withAlpha(0.5f));
        button->setColour(juce::TextButton::textColourOnId, Style::SELECTED_KEY_LABEL_COLOUR);
        button->setColour(juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
    }
    m_octaveTitle.setFont(Style::getNexaRegular().withPointHeight(12.0f));
    m_octaveTitle.setJustificationType(juce::Justification::centred);
    m_octaveTitle.setColour(juce::Label::textColourId, Style::SELECTED_KEY_LABEL_COLOUR);

    // The field picks its icon from this panel's visibility when it paints, and closing here does
    // not pass through the field. Repainting the parent redraws the field too if it lies inside
    // that parent.
    m_closeButton.onMouseUp = [this] {
        setVisible(false);
        if (auto* parent = getParentComponent())
            parent->repaint();
    };
    m_octaveUpButton.onClick = [this] { stepOctave(1); };
    m_octaveDownButton.onClick = [this] { stepOctave(-1); };
    m_majorTab.onClick = [this] { updateKeyListItems(true); };
    m_minorTab.onClick = [this] { updateKeyListItems(false); };

    m_octaveOffset = stateTree().getProperty(Verod::Plugin::Constants::OCT_OFFSET_ID, 0);
    showOctave();
}

KeyChoicePopupMenu::~KeyChoicePopupMenu()
{
    // The look-and-feel is a member and is destroyed before the Component base, so the component
    // has to let go of it first.
    setLookAndFeel(nullptr);
    for (auto* row : m_keyListItems)
        row->removeMouseListener(this);
    m_keyListItems.clear();
    m_processor.getParameterManager().getAPVTS().state.removeListener(this);
}

// Returns a second handle to the same shared data, so a property set through it reaches the
// processor's state. Listeners belong to one handle and not to the data: one added to this copy
// would be lost with it, which is why the constructor and destructor go to the APVTS member
// directly.
juce::ValueTree KeyChoicePopupMenu::stateTree() const
{
    return m_processor.getParameterManager().getAPVTS().state;
}

void KeyChoicePopupMenu::addListener(Listener* listener)
{
    m_listeners.add(listener);
}

void KeyChoicePopupMenu::removeListener(Listener* listener)
{
    m_listeners.remove(listener);
}

void KeyChoicePopupMenu::createKeyListItems()
{
    // The keys given here only fill the rows until updateKeyListItems assigns the real ones. The
    // array owns the rows, and a second call would append twelve more.
    for (size_t i = 0; i < 12; ++i)
    {
        auto* row = m_keyListItems.add(new KeyListItem(*this, Verod::Core::Music::MajorKeyArray[i]));
        // Sends the row's mouse events to the panel's own mouseDown, which tells rows apart by the
        // event's component.
        row->addMouseListener(this, true);
        addAndMakeVisible(row);
    }
}

void KeyChoicePopupMenu::updateKeyListItems(bool major)
{
    const int root = m_currentKey.getRoot().getMidiNote() % 12;
    // Both tabs are laid out from a major root, so a minor key is first turned into its relative
    // major, three semitones up: A minor has root 9, and (9 + 3) % 12 gives 0, C.
    const int tonic = m_currentKey.isMajor() ? root : (root + 3) % 12;
    for (int i = 0; i < m_keyListItems.size(); ++i)
    {
        // Starts half an octave away, so that the key itself falls in row 6: with tonic 0, row 0
        // takes index 6 and row 6 takes (0 + 6 + 6) % 12 = 0. For a minor key to land there as
        // well, MinorKeyArray has to hold at each index the relative minor of the major key at
        // that index.
        const auto b = static_cast<size_t>((tonic + 6 + i) % 12);
        m_keyListItems.getUnchecked(i)->setKey(major ? Verod::Core::Music::MajorKeyArray[b] : Verod::Core::Music::MinorKeyArray[b]);
    }
    repaint();
}

// Stores the key even if no row shows it, as happens when the rows hold the other mode;
// setCurrentKey can then mark it later. Listeners are not told. The colours are set here, while
// the font and the tick follow from m_isSelected in paint.
void KeyChoicePopupMenu::setSelectedKey(const Key& key)
{
    m_selectedKey = key;
    for (auto* row : m_keyListItems)
    {
        row->m_isSelected = row->m_key.getRoot() == key.getRoot() && row->m_key.isMajor() == key.isMajor();
        const auto colour = row->m_isSelected ? Style::SELECTED_KEY_LABEL_COLOUR : Style::KEY_LABEL_COLOUR;
        row->m_keyLabel.setColour(juce::Label::textColourId, colour);
        row->m_modeLabel.setColour(juce::Label::textColourId, colour);
        row->repaint();
    }
}

// Recentres the list without changing the selection or telling listeners. The tabs are set
// silently so that their onClick handlers do not run, and the rows are refilled from here instead.
void KeyChoicePopupMenu::setCurrentKey(const Key& key)
{
    m_currentKey = key;
    m_majorTab.setToggleState(key.isMajor(), juce::dontSendNotification);
    m_minorTab.setToggleState(!key.isMajor(), juce::dontSendNotification);
    updateKeyListItems(key.isMajor());
    // The rows now hold other keys, so the mark has to be worked out again, after the refill.
    setSelectedKey(m_selectedKey);
}

void KeyChoicePopupMenu::mouseDown(const juce::MouseEvent& e)
{
    auto* row = dynamic_cast<KeyListItem*>(e.eventComponent);
    // The panel's own presses arrive here too, with the panel as the event's component, and are
    // dropped.
    if (row == nullptr)
        return;
    // A copy, because a listener may cause the row to take another key or be deleted while the
    // reference is still in use.
    const Key key = row->m_key;
    // A listener may delete the panel. The checker stops the remaining calls in that case and
    // keeps the code below from touching members that are gone.
    juce::Component::BailOutChecker checker(this);
    m_listeners.callChecked(checker, [&key](Listener& l) { l.keyChanged(key); });
    if (checker.shouldBailOut())
        return;
    // m_currentKey stays as it was, so the list does not shift under the pointer after a pick.
    setSelectedKey(key);
}

void KeyChoicePopupMenu::stepOctave(int direction)
{
    // From +1 or -1 either button returns to 0, as does any stored value out of range.
    m_octaveOffset = m_octaveOffset == 0 ? direction : 0;
    showOctave();
    // The null undo manager keeps this out of any undo history. The panel does not override
    // valueTreePropertyChanged, so the write does not come back to it and the buttons are updated
    // by the call above.
    stateTree().setProperty(Verod::Plugin::Constants::OCT_OFFSET_ID, m_octaveOffset, nullptr);
}

// At 0, or at a stored value such as 2, neither button is lit.
void KeyChoicePopupMenu::showOctave()
{
    m_octaveDownButton.setToggleState(m_octaveOffset == -1, juce::dontSendNotification);
    m_octaveUpButton.setToggleState(m_octaveOffset == 1, juce::dontSendNotification);
}

void KeyChoicePopupMenu::valueTreeRedirected(juce::ValueTree& tree)
{
    // The octave is a property of the new tree and can be read at once, unlike the key below; a
    // tree without it counts as 0.
    m_octaveOffset = tree.getProperty(Verod::Plugin::Constants::OCT_OFFSET_ID, 0);
    showOctave();

    // A restored state brings its own key, which the processor takes only once the whole load has
    // finished: pick it up after that, so the list and the field show the key that plays. The list
    // is centred on it under its own tab, as a new editor shows it: a tab switched before the load
    // would leave the key's row out of the list.
    juce::Component::SafePointer<KeyChoicePopupMenu> safe(this);
    // The callback runs from the message queue, by which time the panel may have been deleted; the
    // safe pointer then gives null.
    juce::MessageManager::callAsync([safe] {
        auto* self = safe.getComponent();
        if (self == nullptr)
            return;
        const Key key = self->m_processor.getSamplerKey();
        juce::Component::BailOutChecker checker(self);
        self->m_listeners.callChecked(checker, [&key](Listener& l) { l.keyChanged(key); });
        if (checker.shouldBailOut())
            return;
        // setCurrentKey marks the old selection again while it refills the rows, so the new
        // selection has to be set after it.
        self->setCurrentKey(key);
        self->setSelectedKey(key);
    });
}

void KeyChoicePopupMenu::paint(juce::Graphics& g)
{
    // Decoded when the menu first opens, not with the editor.
    if (!m_shadow.isValid())
        m_shadow = picture(Assets::Images::keyselect_shadow_png, Assets::Images::keyselect_shadow_pngSize);
    g.drawImage(m_shadow, getLocalBounds().toFloat());
    g.setColour(Style::KEY_BG_COLOUR);
    // The same rectangle as in resized(), and the two have to change together. It leaves 11 pixels
    // on the left, 15 on the right, 3 above and 45 below for the shadow.
    g.fillRoundedRectangle(juce::Rectangle<int>(11, 3, std::max(0, getWidth() - 26), std::max(0, getHeight() - 48)).toFloat(), 10.0f);
}

void KeyChoicePopupMenu::resized()
{
    // From the top come a title strip of 37 pixels, tabs of 33, the rows, and an octave strip of
    // 33 cut from the bottom. The rows are placed by count and not by the space left: they run
    // from 73 to 73 + 12 * 33 = 469, and the octave strip starts at height - 78, so the panel
    // needs a height of at least 547 to keep them apart.
    auto panel = juce::Rectangle<int>(11, 3, std::max(0, getWidth() - 26), std::max(0, getHeight() - 48));
    const int wp = panel.getWidth();
    const int half = wp / 2;
    const auto title = panel.removeFromTop(37);
    const auto bottom = panel.removeFromBottom(33);

    m_octaveTitle.setBounds(11, bottom.getY(), half, bottom.getHeight());
    const int slotX = 11 + half + 12;
    const int buttonY = bottom.getY() + (bottom.getHeight() - 28) / 2;
    m_octaveDownButton.setBounds(slotX, buttonY, 24, 28);
    m_octaveUpButton.setBounds(slotX + 24, buttonY, 24, 28);

    m_scaleTitle.setBounds(21, 3, half, title.getHeight());
    // The close button is centred in a slot of up to 21 pixels, ending 14 before the panel's right
    // edge. At a panel width of 200 the slot starts at 176 and the button at 180.
    const int s = std::min(21, wp - half);
    const int closeSlotX = 11 + wp - s - 14;
    m_closeButton.setBounds(closeSlotX + (s - 13) / 2, 3 + (title.getHeight() - 13) / 2, 13, 13);

    const auto tabs = panel.removeFromTop(33);
    m_majorTab.setBounds(11, tabs.getY(), half, tabs.getHeight());
    // Takes the remainder instead of half, so an odd width leaves no gap: 201 splits into 100 and
    // 101.
    m_minorTab.setBounds(11 + half, tabs.getY(), wp - half, tabs.getHeight());

    m_rowHeight = 33;
    for (int i = 0; i < m_keyListItems.size(); ++i)
        m_keyListItems.getUnchecked(i)->setBounds(12, tabs.getBottom() + m_rowHeight * i, getWidth() - 27, m_rowHeight);
}

// --- Field ------------------------------------------------------------------------------------

KeyChoiceComboBox::KeyChoiceComboBox(Verod::Plugin::PluginAudioProcessor& processor, KeyChoicePopupMenu& popup)
    : juce::ComboBox(juce::String()), m_processor(processor), m_popup(popup),
      m_currentKey(Verod::Core::Music::NoteName::C, Verod::Core::Music::MajorScale)
{
    m_iconOn = picture(Assets::Images::music_icon_on_png, Assets::Images::music_icon_on_pngSize);
    m_iconOff = picture(Assets::Images::music_icon_off_png, Assets::Images::music_icon_off_pngSize);
    m_currentKey = m_processor.getSamplerKey();
    setLookAndFeel(&m_lookAndFeel);

    addAndMakeVisible(m_selectedKeyLabel);
    m_selectedKeyLabel.setInterceptsMouseClicks(false, false);
    m_selectedKeyLabel.setColour(juce::Label::textColourId, Style::SELECTED_KEY_LABEL_COLOUR.withAlpha(0.5f));
    m_selectedKeyLabel.setFont(Style::getNexaExtraBold().withPointHeight(14.0f));

    m_popup.addListener(this);
    m_processor.getSampleBankManager().registerListener(this);

    // Neither call tells listeners, so keyChanged is called by hand afterwards to fill the label.
    // It also hands the processor the key that was just read from it.
    m_popup.setCurrentKey(m_currentKey);
    m_popup.setSelectedKey(m_currentKey);
    keyChanged(m_currentKey);
}

KeyChoiceComboBox::~KeyChoiceComboBox()
{
    setLookAndFeel(nullptr);
    m_popup.removeListener(this);
    m_processor.getSampleBankManager().unregisterListener(this);
}

void KeyChoiceComboBox::resized()
{
    // The icon keeps its 25 pixels and is centred on the slot: in a field 15 wide it starts at -5
    // and is cut on both sides, and the label gets no width.
    const int slot = std::min(getWidth(), 25);
    m_iconBounds = juce::Rectangle<int>((slot - 25) / 2, (getHeight() - 25) / 2, 25, 25).toFloat();
    m_selectedKeyLabel.setBounds(slot, 0, getWidth() - slot, getHeight());
}

void KeyChoiceComboBox::paint(juce::Graphics& g)
{
    const bool open = m_popup.isVisible();
    const bool hovered = isMouseOverOrDragging();
    g.setOpacity(hovered ? 0.75f : 1.0f);
    g.drawImage(open ? m_iconOn : m_iconOff, m_iconBounds);
    // The label is a child with its own colour, so the opacity set for the icon does not reach it.
    // Open gives 1.0, or 0.75 under the mouse; closed gives 0.5, or 0.35.
    const float alpha = open ? (hovered ? 0.75f : 1.0f) : (hovered ? 0.35f : 0.5f);
    m_selectedKeyLabel.setColour(juce::Label::textColourId, Style::SELECTED_KEY_LABEL_COLOUR.withAlpha(alpha));
}

// Does not call ComboBox::mouseDown, which would open the combo box's own menu. The callback runs
// before the switch, so it still sees the panel's old visibility.
void KeyChoiceComboBox::mouseDown(const juce::MouseEvent&)
{
    if (onMouseDown)
        onMouseDown();
    m_popup.setVisible(!m_popup.isVisible());
    repaint();
}

// Leaves m_currentKey alone, since that is the key the list is centred on and a pick does not move
// the list.
void KeyChoiceComboBox::keyChanged(const Key& key)
{
    m_processor.setSamplerKey(key);
    m_selectedKeyLabel.setText(keyName(key) + (key.isMajor() ? " Maj" : " Min"), juce::dontSendNotification);
}

// Loading a bank changes nothing here; the list follows a bank once it becomes the active one.
void KeyChoiceComboBox::onSampleBankLoaded(const Verod::Core::Sampler::SampleBankManager&, int)
{
}

// Centres the list on the bank's key as a suggestion of where to pick. The label, the selected key
// and the processor's key stay as they are.
void KeyChoiceComboBox::onActiveSampleBankChanged(const Verod::Core::Sampler::SampleBankManager& manager, int bankId)
{
    const auto bank = manager.getSampleBank(bankId);
    if (bank == nullptr)
        return;
    auto key = bank->getKey();
    if (!key.has_value())
    {
        // No bank key: the first sample's, if it exists and has one; otherwise keep the current key.
        const auto& samples = bank->getSamples();
        const auto first = samples.find(1);
        if (first != samples.end() && first->second != nullptr)
            key = first->second->getProperties().Key;
    }
    if (!key.has_value())
        return;
    m_currentKey = *key;
    m_popup.setCurrentKey(m_currentKey);
}

} // namespace Verod::UI::Components
