#pragma once

#include "Parameters/ParameterManager.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// Plain, icon and parameter-bound toggle buttons. Message thread only; each draws itself in
// its own paint. Bound buttons keep their parameter through the framework's button attachment,
// which is destroyed before anything else of the button.
namespace Verod::UI::Components
{
// A text tab; the key chooser's "Major" and "Minor".
class TabButton : public juce::TextButton
{
public:
    explicit TabButton (const juce::String& text);
    ~TabButton() override;

    void paint (juce::Graphics&) override;
};

// A small square text button drawn in the icon face ("+" and "-").
class OctaveButton : public juce::TextButton
{
public:
    explicit OctaveButton (const juce::String& text);
    ~OctaveButton() override;

    void paint (juce::Graphics&) override;
};

// The close cross; runs onMouseUp when a press on it ends, wherever the pointer is released.
class VerodCloseButton : public juce::Component
{
public:
    VerodCloseButton();
    ~VerodCloseButton() override;

    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    std::function<void()> onMouseUp;

private:
    juce::Path m_path;
};

// One picture from a fixed set; bound to nothing, the owner drives its toggle state.
class VerodIconButton : public juce::ToggleButton
{
public:
    enum class Icon : int
    {
        Bank = 0,
        Randomize,
        CustomDial,
        Edit,
        Favourite,
        Power,
        FxAdvanced,
        PhraseBack,
        PhraseForward,
        PhraseBackForward,
        PhraseLoop,
        PhraseRandom,
        Drag,
        DelayLink,
        DragDropGrip,
        Keyboard
    };

    // An icon outside the enumeration ends the process: only a programming error reaches it.
    explicit VerodIconButton (Icon icon);
    ~VerodIconButton() override;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    juce::Image m_onImage;
    juce::Image m_offImage;
    Icon m_icon;
    bool m_dimOnHover;
};

// An icon button bound to one boolean parameter: toggle state = parameter value.
class VerodIconButton2 : public juce::ToggleButton
{
public:
    enum class Icon : int
    {
        Bank = 0,
        Randomize,
        CustomDial,
        Edit,
        Favourite,
        Power,
        FxAdvanced,
        PhraseBack,
        PhraseForward,
        PhraseBackForward,
        Loop,
        PhraseRandom,
        Drag,
        DelayLink,
        Pendulum
    };

    VerodIconButton2 (Icon icon, const ParameterManager::ParamData& param, ParameterManager& manager);
    ~VerodIconButton2() override;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    juce::Image m_onImage;
    juce::Image m_offImage;
    Icon m_icon;
    bool m_dimOnHover;
    const ParameterManager::ParamData* m_paramData;
    ParameterManager* m_parameterManager;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> m_attachment;
};

// A bound text button whose face turns white with a shadow while on; draws its name.
class VerodTwoStateButton : public juce::ToggleButton
{
public:
    VerodTwoStateButton (juce::String name, const ParameterManager::ParamData& param, ParameterManager& manager);
    ~VerodTwoStateButton() override;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    juce::Font m_font;
    const ParameterManager::ParamData* m_paramData;
    ParameterManager* m_parameterManager;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> m_attachment;
    juce::Image m_shadow;
};

// A bound slide switch drawn from four pictures; `alternative` picks the second off set.
class VerodTwoStateSwitch : public juce::ToggleButton
{
public:
    VerodTwoStateSwitch (juce::String name, const ParameterManager::ParamData& param, ParameterManager& manager,
                         bool alternative);
    ~VerodTwoStateSwitch() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    const ParameterManager::ParamData* getParam() const;

private:
    juce::Image m_offImage;
    juce::Image m_offHoverImage;
    juce::Image m_onImage;
    juce::Image m_onHoverImage;
    const ParameterManager::ParamData* m_paramData;
    ParameterManager* m_parameterManager;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> m_attachment;
};

// A bound mode button with two hit areas: the label selects the mode in its owner, the power
// icon (shown under the pointer) switches the parameter.
class VerodThreeStateButton : public juce::ToggleButton
{
public:
    // The component that lays out the mode buttons and keeps which one is selected.
    class SelectionOwner
    {
    public:
        virtual ~SelectionOwner() = default;
        virtual void setSelectedButton (int index) = 0;
    };

    VerodThreeStateButton (juce::String label, int index, const ParameterManager::ParamData& param,
                           ParameterManager& manager);
    ~VerodThreeStateButton() override;

    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    // Does not repaint: the owner repaints after changing the selection.
    void setSelected (bool selected);

private:
    juce::Image m_powerOffImage;
    juce::Image m_powerOnImage;
    juce::Image m_powerSelectedImage;
    juce::Font m_font;
    juce::String m_label;
    juce::Rectangle<int> m_labelArea;
    juce::Rectangle<int> m_powerArea;
    int m_index;
    bool m_selected;
    const ParameterManager::ParamData* m_paramData;
    ParameterManager* m_parameterManager;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> m_attachment;
};
} // namespace Verod::UI::Components
