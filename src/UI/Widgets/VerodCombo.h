#pragma once

#include "Parameters/ParameterManager.h"
#include "UI/Style/VerodLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

// Combo boxes: item ids run from 1, item index i is choice index i. Bound combos keep their
// parameter through the framework's combo-box attachment. Message thread only.
namespace Verod::UI::Components
{
using ComboAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;

// An ordinary drop-down combo box on one choice parameter, drawn by the application look.
class VerodCombo : public juce::ComboBox
{
public:
    VerodCombo (juce::String name, const ParameterManager::ParamData& parameter, ParameterManager& manager);
    ~VerodCombo() override;

private:
    const ParameterManager::ParamData& m_parameter;
    ParameterManager& m_manager;
    std::unique_ptr<ComboAttachment> m_attachment;
};

// Picture cells on one choice parameter. Never opens a list: a release over a cell selects it,
// and the cell last under the pointer is remembered for drawing it dimmed. Subclasses fetch the
// pictures, lay out the cells and draw them.
class VerodCellCombo : public juce::ComboBox
{
public:
    VerodCellCombo (juce::String name, const ParameterManager::ParamData& parameter, ParameterManager& manager);
    ~VerodCellCombo() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

protected:
    std::vector<juce::Rectangle<float>> m_cells;
    std::vector<juce::Image> m_images;
    int m_hoveredIndex = -1;

private:
    const ParameterManager::ParamData& m_parameter;
    ParameterManager& m_manager;
    std::unique_ptr<ComboAttachment> m_attachment;
};

// Two picture cells stacked vertically (forward above backward); the selected cell is lit.
class VerodVerticalCombo : public VerodCellCombo
{
public:
    VerodVerticalCombo (juce::String name, const ParameterManager::ParamData& parameter, ParameterManager& manager);
    ~VerodVerticalCombo() override;

    void paint (juce::Graphics&) override;
    void resized() override;
};

// A row of text segments; the selected one is raised. Never opens a list.
class VerodHorizontalCombo : public juce::ComboBox
{
public:
    enum Type : int
    {
        Small = 0,
        Large = 1
    };

    VerodHorizontalCombo (juce::String name, const ParameterManager::ParamData& parameter, ParameterManager& manager,
                          Type type);
    ~VerodHorizontalCombo() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    std::vector<juce::Rectangle<float>> m_segments;
    const ParameterManager::ParamData& m_parameter;
    ParameterManager& m_manager;
    std::unique_ptr<ComboAttachment> m_attachment;
    Type m_type;
    juce::Image m_smallShadow;
    juce::Image m_largeShadow;
};

// A row of four waveform icons for a four-choice parameter.
class VerodHorizontalComboIcons : public VerodCellCombo
{
public:
    VerodHorizontalComboIcons (juce::String name, const ParameterManager::ParamData& parameter, ParameterManager& manager);
    ~VerodHorizontalComboIcons() override;

    void paint (juce::Graphics&) override;
    void resized() override;
};

// An unbound selector whose closed box shows the selected text after its first space
// ("Sample 10" shows "10"); its list opens inside the parent's parent.
class VerodSelectorCombo : public juce::ComboBox
{
public:
    enum Type : int
    {
        Sample = 0,
        Phrase = 1
    };

    class VerodSelectorComboLnf : public juce::LookAndFeel_V4
    {
    public:
        VerodSelectorComboLnf();
        ~VerodSelectorComboLnf() override;

        void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
        void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                                bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                                const juce::String& shortcutKeyText, const juce::Drawable* icon,
                                const juce::Colour* textColour) override;
        int getPopupMenuBorderSize() override;
        void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                           int buttonW, int buttonH, juce::ComboBox&) override;
        juce::Font getComboBoxFont (juce::ComboBox&) override;
        void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
        juce::PopupMenu::Options getOptionsForComboBoxPopupMenu (juce::ComboBox&, juce::Label&) override;

        juce::Font font;
    };

    explicit VerodSelectorCombo (Type type);
    ~VerodSelectorCombo() override;

    // The text the closed box shows for an item text: what follows its first space.
    static juce::String shortText (const juce::String& itemText);

private:
    Type m_type;
    VerodSelectorComboLnf m_lookAndFeel;
};

// The playback-mode drop-down; box and list show a trigger icon for "Hold" and a toggle icon
// for "Latch" left of the text.
class VerodPlaybackCombo : public juce::ComboBox
{
public:
    class VerodPlaybackComboLnf : public Verod::UI::Style::VerodLnF
    {
    public:
        VerodPlaybackComboLnf();
        ~VerodPlaybackComboLnf() override;

        void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
        void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                                bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                                const juce::String& shortcutKeyText, const juce::Drawable* icon,
                                const juce::Colour* textColour) override;
        int getPopupMenuBorderSize() override;
        void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                           int buttonW, int buttonH, juce::ComboBox&) override;
        juce::Font getComboBoxFont (juce::ComboBox&) override;
        void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
        juce::PopupMenu::Options getOptionsForComboBoxPopupMenu (juce::ComboBox&, juce::Label&) override;

        // Where a list item's icon and text go; the icon area is empty for texts without one.
        struct ItemLayout
        {
            juce::Rectangle<int> icon;
            juce::Rectangle<int> text;
        };
        static ItemLayout layoutItem (juce::Rectangle<int> area, const juce::String& text);
    };

    VerodPlaybackCombo (juce::String name, const ParameterManager::ParamData& parameter, ParameterManager& manager);
    ~VerodPlaybackCombo() override;

    const ParameterManager::ParamData& getParameter() const;

private:
    const ParameterManager::ParamData& m_parameter;
    ParameterManager& m_manager;
    std::unique_ptr<ComboAttachment> m_attachment;
    VerodPlaybackComboLnf m_lookAndFeel;
};
} // namespace Verod::UI::Components
