/*
 * Declares the interactive row of step cells, reached from three sides: mouse callbacks, step
 * notifications from the phrase state handler, and parameter notifications with an async update
 * behind them. Step access comes down to one pair of private accessors that name the phrase, and
 * the shorter pair applies them to the phrase on show. Cell and handle geometry, hover and drag
 * state belong to the component itself.
 */
#pragma once

#include "Plugin/PhraseStateHandler.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace Verod::Plugin
{
// A forward declaration is enough while the header only holds a reference to the processor; code
// that calls into it needs the full definition.
class PluginAudioProcessor;
}

namespace Verod::UI::Components
{

// The sixteen steps of one phrase as a row of cells: which sample each step triggers, and for how
// many steps it plays (a sample step and the hold steps after it form a run with one drag handle).
// Keeps no step data: every value is read from and written to the phrase state handler.
class PhraseDisplayComponent : public juce::Component,
                               public juce::SettableTooltipClient,
                               public Verod::Plugin::PhraseStateHandler::Listener,
                               public juce::AudioProcessorValueTreeState::Listener,
                               public juce::AsyncUpdater
{
public:
    // Both markers are negative, so neither can be mistaken for an index of zero or more.
    static constexpr int k_emptyStep = -1;
    static constexpr int k_holdStep = -2;

    // With one handle per run, a handle's place in the list is not its step: sixteen steps split
    // into two runs give only two handles. The step is therefore stored beside the bounds.
    struct HandleInfo
    {
        juce::Rectangle<float> bounds;
        int stepIndex = 0;
    };

    class ClickPopupLnf : public juce::LookAndFeel_V4
    {
    public:
        ClickPopupLnf();
        ~ClickPopupLnf() override = default;

        void drawPopupMenuBackground(juce::Graphics& g, int width, int height) override;
        void drawPopupMenuItem(juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                               bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                               const juce::String& shortcutKeyText, const juce::Drawable* icon,
                               const juce::Colour* textColour) override;
        void getIdealPopupMenuItemSize(const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                       int& idealWidth, int& idealHeight) override;
        int getPopupMenuBorderSize() override;
        juce::PopupMenu::Options getOptionsForComboBoxPopupMenu(juce::ComboBox& box, juce::Label& label) override;

        juce::Font font;
    };

    PhraseDisplayComponent(Verod::Plugin::PluginAudioProcessor& processor,
                           Verod::Plugin::PhraseStateHandler& phraseStateHandler);
    ~PhraseDisplayComponent() override;

    void mouseMove(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void resized() override;
    juce::String getTooltip() override;
    void sampleStepChanged(int phraseIndex, int step, int note) override;
    // JUCE may call this on the audio thread, whereas handleAsyncUpdate is delivered on the
    // message thread, where components may be touched.
    void parameterChanged(const juce::String& parameterID, float newValue) override;
    void handleAsyncUpdate() override;

    void setPhraseIndex(int phraseIndex);
    void randomizePhraseSteps();
    void removeStepSelection(int step);
    void initPopupMenu(int step);
    void calculateHandleBounds();

    const std::vector<juce::Rectangle<float>>& getStepBounds() const noexcept { return m_stepBounds; }
    const std::vector<HandleInfo>& getHandles() const noexcept { return m_handles; }
    // Ownership stays with the component: the result is null while no menu is held, and a kept
    // pointer dangles once the menu is replaced.
    juce::PopupMenu* getPopupMenu() const noexcept { return m_popupMenu.get(); }

private:
    int stepAt(juce::Point<float> position) const;
    int getStepIn(int phrase, int step) const;
    // Const although it writes, because the value goes to the handler and not into a member of
    // this object.
    void setStepIn(int phrase, int step, int value) const;
    int getStep(int step) const { return getStepIn(m_phraseIndex, step); }
    void setStep(int step, int value) const { setStepIn(m_phraseIndex, step, value); }
    void removeStepSelectionIn(int phrase, int step);
    juce::String playbackId(int keyIndex) const;

    Verod::Plugin::PluginAudioProcessor& m_processor;
    Verod::Plugin::PhraseStateHandler* m_phraseStateHandler;
    int m_phraseIndex = 0;
    bool m_isDraggingHandle = false;
    // Zero is also a real step, so this cannot tell whether a drag is on; m_isDraggingHandle does.
    int m_dragHandleStep = 0;
    int m_numSteps = 16;
    std::vector<juce::Rectangle<float>> m_stepBounds;
    std::vector<bool> m_stepPressed;
    std::vector<HandleInfo> m_handles;
    // Here -1 is a position meaning no step, unrelated to k_emptyStep, which is a value stored in
    // a step.
    int m_hoveredStep = -1;
    std::vector<juce::Image> m_images;
    juce::String m_tooltipText;
    std::unique_ptr<juce::PopupMenu> m_popupMenu;
    ClickPopupLnf m_popupLnf;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PhraseDisplayComponent)
};

} // namespace Verod::UI::Components
