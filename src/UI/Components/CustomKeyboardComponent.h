#pragma once

#include "UI/Widgets/FrameTicker.h"
#include "Core/Phrase/PhrasePlayer.h"
#include "Plugin/BankStateHandler.h"
#include "UI/Components/CustomKeyboardNote.h"
#include "UI/Widgets/VerodButton.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <memory>

namespace Verod::Plugin
{
class PluginAudioProcessor;
}

class SampleParamSet;

namespace Verod::UI::Components
{

// The perform view's two-octave keyboard (MIDI notes 48..71): fourteen sample keys, five
// modifier keys and five phrase keys. Mouse notes go into the processor's keyboard state on
// channel 1; the keys light from that state, show their voices' playback progress and their
// running phrases, and a left click picks the key or phrase the edit page edits. In the bank
// view it also shows up to 112 samples of the active bank as eight rows of fourteen, which
// preview when pressed and bind to a key when dropped on it, one at a time or a row at once.
class CustomKeyboardComponent : public juce::KeyboardComponentBase,
                                public juce::MidiKeyboardState::Listener,
                                public KeyboardNote::Listener,
                                public juce::ValueTree::Listener,
                                public Verod::Plugin::BankStateHandler::Listener,
                                public Verod::Core::Phrase::PhrasePlayer::Listener
{
public:
    static constexpr int k_numSampleKeys = 14;
    static constexpr int k_numBlackKeys = 10;
    static constexpr int k_numBankRows = 8;

    // One row's background: its name, a highlight while the pointer is over the row, and the
    // handle that drags the whole row onto the keys.
    class BankBackgroundComponent : public juce::Component
    {
    public:
        explicit BankBackgroundComponent(int bankIndex);
        ~BankBackgroundComponent() override;

        void paint(juce::Graphics& g) override;
        void resized() override;

        bool m_isHighlighted = false;
        int m_bankIndex;
        VerodIconButton m_handle { VerodIconButton::Icon::DragDropGrip };
        juce::Label m_label;
    };

    // One row of the bank browser: fourteen samples and ten inert spacers, all children of the
    // keyboard component, not of the row.
    class BankKeyboard
    {
    public:
        explicit BankKeyboard(int bankIndex) : m_background(bankIndex) {}

        juce::OwnedArray<KeyboardNote> m_sampleNotes;
        juce::OwnedArray<KeyboardNote> m_spacerNotes;
        juce::Rectangle<int> m_area;
        BankBackgroundComponent m_background;
    };

    CustomKeyboardComponent(Verod::Plugin::PluginAudioProcessor& processor, juce::MidiKeyboardState& state,
                            juce::KeyboardComponentBase::Orientation keyOrientation);
    ~CustomKeyboardComponent() override;

    void mouseMove(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void resized() override;
    void drawKeyboardBackground(juce::Graphics&, juce::Rectangle<float>) override {}
    void drawWhiteKey(int, juce::Graphics&, juce::Rectangle<float>) override {}
    void drawBlackKey(int, juce::Graphics&, juce::Rectangle<float>) override {}
    void drawUpDownButton(juce::Graphics&, int, int, bool, bool, bool) override {}
    juce::Range<float> getKeyPosition(int midiNoteNumber, float width) const override;
    // Playback progress, held-note and phrase lights, 50 times a second at most once per tick of the display clock.
    void timerCallback();
    Verod::UI::Widgets::FrameTicker& getTicker() { return m_ticker; }
    void handleNoteOn(juce::MidiKeyboardState* source, int midiChannel, int midiNoteNumber, float velocity) override;
    void handleNoteOff(juce::MidiKeyboardState* source, int midiChannel, int midiNoteNumber, float velocity) override;
    void onNoteDragStarted(KeyboardNote* note) override;
    void onNoteDragMoved(KeyboardNote* note) override;
    void onNoteDragEnded(KeyboardNote* note) override;
    void onBankNoteClicked(KeyboardNote* note) override;
    void onBankNoteReleased(KeyboardNote* note) override;
    void phraseStarted(int phraseIndex) override;
    void phraseEnded(int phraseIndex) override;
    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeRedirected(juce::ValueTree& tree) override;
    void sampleBindingAssignCompleted(int keyIndex, int sampleId) override;

    void showBanks(bool show);
    void showIndicator(bool show);
    void setEditMode(bool editMode);
    void toggleMainKeyboard();
    void updateAllParameters(const SampleParamSet& destination, const SampleParamSet& source);
    // The choice made in a sample key's copy and paste menu (0: dismissed).
    void handleKeyMenuResult(int keyIndex, int result);

    KeyboardNote& getSampleKey(int keyIndex) { return *m_whiteKeys.getUnchecked(keyIndex); }
    KeyboardNote& getBlackKey(int index) { return *m_blackKeys.getUnchecked(index); }
    const SelectedKeyIndicator& getEditIndicator() const { return m_editIndicator; }
    const SelectedKeyIndicator& getPhraseIndicator() const { return m_phraseIndicator; }
    juce::Rectangle<int> getKeyArea() const { return m_keyArea; }
    BankKeyboard& getBankRow(int row) { return *m_bankRows.getUnchecked(row); }
    juce::Rectangle<int> getBankArea() const { return m_bankArea; }
    juce::Rectangle<int> getDropRect() const { return m_dropRect; }
    int getDragLabelNumber() const { return m_dragLabelNumber; }
    int getDraggedBank() const { return m_draggedBank; }
    const juce::ImageComponent& getBankDragImage() const { return m_bankDragImage; }
    const juce::ImageComponent& getKeyboardDragImage() const { return m_keyboardDragImage; }

private:
    juce::String sampleKeyTooltip(int keyIndex) const;
    int sampleForKey(int keyIndex) const;
    juce::ValueTree stateTree() const;
    // Negative selections leave their dot where it is.
    void showEditSelection(int keyIndex);
    void showPhraseSelection(int phraseIndex);
    void showSelections(const juce::ValueTree& tree);
    void buildBankRows();
    void layOutBankRows(float width);
    void placeKeys(const juce::OwnedArray<KeyboardNote>& white, const juce::OwnedArray<KeyboardNote>& black, int x0, int top,
                   float width, int height);
    void highlightBankSamples(int keyIndex, bool assigned);
    void showKeyMenu(int keyIndex);

    Verod::Plugin::PluginAudioProcessor& m_processor;
    int m_midiChannel = 1;
    juce::MidiKeyboardState& m_keyboardState;
    juce::OwnedArray<KeyboardNote> m_whiteKeys;
    juce::OwnedArray<KeyboardNote> m_blackKeys;
    juce::OwnedArray<BankKeyboard> m_bankRows;
    std::atomic<bool> m_noteStateChanged { false };
    // Phrase starts and ends arrive on the audio thread: they only leave the running state here,
    // and the timer carries it to the phrase keys.
    std::array<std::atomic<bool>, 5> m_phraseRunning {};
    std::atomic<bool> m_phraseStateChanged { false };
    int m_draggedBank = -1;
    juce::ImageComponent m_keyboardDragImage;
    bool m_showBanks = false;
    juce::Rectangle<int> m_keyArea;
    juce::Rectangle<int> m_bankArea;
    juce::Rectangle<int> m_dropRect;
    juce::Path m_outline;
    juce::Path m_dashedOutline;
    int m_dragLabelNumber = -1;
    juce::ImageComponent m_bankDragImage;
    SelectedKeyIndicator m_editIndicator { 1, true };
    SelectedKeyIndicator m_phraseIndicator { 1, false };
    int m_copiedSampleId = -1;
    int m_copiedKeyIndex = -1;
    std::unique_ptr<juce::PopupMenu> m_menu;
    Verod::UI::Widgets::FrameTicker m_ticker { 50, [this] { timerCallback(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CustomKeyboardComponent)
};

} // namespace Verod::UI::Components
