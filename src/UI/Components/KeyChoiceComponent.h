/*
 * Declares a panel for picking a key and the field that opens it, joined by a small listener
 * interface. The field holds references to the panel and the processor and owns neither, so both
 * must live longer than it does. The panel knows the field only as a Listener, and reports picks
 * and restored keys to it that way.
 */
#pragma once

#include "Core/Music/Key.h"
#include "Core/Sampler/SampleBankManagerListener.h"
#include "UI/Style/VerodLookAndFeel.h"
#include "UI/Widgets/VerodButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace Verod::Plugin
{
class PluginAudioProcessor;
}

namespace Verod::UI::Components
{

// The key panel: twelve key rows arranged around the current key (always in row 6), tabs for
// major and minor, and the octave shift written to "oct_offset". Message thread only.
class KeyChoicePopupMenu : public juce::Component, public juce::ValueTree::Listener
{
public:
    using Key = Verod::Core::Music::Key;

    // Called for a press on a row, even on the key already selected, and after a restored state,
    // in both cases before the panel moves its mark. An implementation may delete the panel during
    // the call.
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void keyChanged(const Key& key) = 0;
    };

    // A passive row: the panel writes its fields and label colours directly and then has to ask
    // for a repaint, since paint reads m_isSelected.
    class KeyListItem : public juce::Component
    {
    public:
        KeyListItem(KeyChoicePopupMenu& owner, const Key& key);
        ~KeyListItem() override = default;

        void paint(juce::Graphics& g) override;
        void resized() override;
        void setKey(const Key& key);

        bool m_isSelected = false;
        Key m_key;
        juce::Label m_keyLabel { "keyLabel", "C" };
        juce::Label m_modeLabel { "modeLabel", "Maj" };
        juce::Image m_tick;
    };

    explicit KeyChoicePopupMenu(Verod::Plugin::PluginAudioProcessor& processor);
    ~KeyChoicePopupMenu() override;

    void mouseDown(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void resized() override;
    void valueTreeRedirected(juce::ValueTree& tree) override;

    // Listeners are not owned and must remove themselves before they are destroyed.
    void addListener(Listener* listener);
    void removeListener(Listener* listener);
    void setCurrentKey(const Key& key);
    void setSelectedKey(const Key& key);
    void createKeyListItems();
    void updateKeyListItems(bool major);

    const Key& getSelectedKey() const noexcept { return m_selectedKey; }
    // The index is not checked in release builds and has to be from 0 to 11.
    KeyListItem& getRow(int index) { return *m_keyListItems.getUnchecked(index); }
    juce::Button& getMajorTab() { return m_majorTab; }
    juce::Button& getMinorTab() { return m_minorTab; }
    juce::Button& getOctaveUpButton() { return m_octaveUpButton; }
    juce::Button& getOctaveDownButton() { return m_octaveDownButton; }
    juce::Component& getCloseButton() { return m_closeButton; }
    juce::Label& getScaleTitle() { return m_scaleTitle; }
    juce::Label& getOctaveTitle() { return m_octaveTitle; }

private:
    void stepOctave(int direction);
    void showOctave();
    juce::ValueTree stateTree() const;

    juce::ListenerList<Listener> m_listeners;
    juce::OwnedArray<KeyListItem> m_keyListItems;
    // The key the rows are centred on, which may differ from the selected one after a pick or a
    // change of bank.
    Key m_currentKey;
    Key m_selectedKey;
    juce::Label m_scaleTitle { "scaleTitle", "KEY" };
    juce::Label m_octaveTitle { "octaveTitle", "Octave" };
    OctaveButton m_octaveUpButton { "+" };
    OctaveButton m_octaveDownButton { "-" };
    TabButton m_majorTab { "Major" };
    TabButton m_minorTab { "Minor" };
    // JUCE applies a radio group among the children of one parent, so no other button in the panel
    // may use this number; 0 would mean no group.
    int m_radioGroupId = 345678;
    // The buttons produce -1, 0 and 1, but a value read from the state is kept as found until the
    // next press.
    int m_octaveOffset = 0;
    VerodCloseButton m_closeButton;
    Verod::Plugin::PluginAudioProcessor& m_processor;
    Verod::UI::Style::VerodLnF m_lookAndFeel;
    // resized() sets its own height before it places the rows, so changing this value does not
    // move them.
    int m_rowHeight = 30;
    // Null until the first paint.
    juce::Image m_shadow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KeyChoicePopupMenu)
};

// The perform view's key field: a music-note icon and the selected key ("F# Min"); a press shows
// or hides the key panel. It hands every picked key to the processor.
class KeyChoiceComboBox : public juce::ComboBox,
                          public KeyChoicePopupMenu::Listener,
                          public Verod::Core::Sampler::SampleBankManagerListener
{
public:
    using Key = Verod::Core::Music::Key;

    KeyChoiceComboBox(Verod::Plugin::PluginAudioProcessor& processor, KeyChoicePopupMenu& popup);
    ~KeyChoiceComboBox() override;

    void mouseDown(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void resized() override;
    void keyChanged(const Key& key) override;
    void onSampleBankLoaded(const Verod::Core::Sampler::SampleBankManager& manager, int bankId) override;
    void onActiveSampleBankChanged(const Verod::Core::Sampler::SampleBankManager& manager, int bankId) override;

    juce::String getSelectedKeyText() const { return m_selectedKeyLabel.getText(); }
    juce::Rectangle<float> getIconBounds() const noexcept { return m_iconBounds; }

    // May be left empty.
    std::function<void()> onMouseDown;

private:
    Verod::Plugin::PluginAudioProcessor& m_processor;
    juce::Label m_selectedKeyLabel { "selectedKeyLabel", "C Maj" };
    juce::Image m_iconOn;
    juce::Image m_iconOff;
    // Kept as floats for drawing, and worked out from whole pixels in resized().
    juce::Rectangle<float> m_iconBounds;
    KeyChoicePopupMenu& m_popup;
    Verod::UI::Style::VerodLnF m_lookAndFeel;
    Key m_currentKey;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KeyChoiceComboBox)
};

} // namespace Verod::UI::Components
