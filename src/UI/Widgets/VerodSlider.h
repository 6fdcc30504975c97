#pragma once

#include "Parameters/ParameterManager.h"
#include "Parameters/SliderAttachment.h"
#include "UI/Style/VerodLookAndFeel.h"
#include "UI/Widgets/VerodLabel.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// Sliders, knobs and the two-handle range slider. Message thread only; parameter changes from
// other threads reach them through their attachments or listeners, handed to the message thread.
namespace Verod::UI::Components
{
// A vertical fader bound to one parameter; writes its name, or while hovered its value, over itself.
class VerodLinearSlider : public juce::Slider
{
public:
    VerodLinearSlider (juce::String name, const ParameterManager::ParamData& param, ParameterManager& manager);
    ~VerodLinearSlider() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    // Takes effect at the next repaint.
    void setTextVisibility (bool visible);

    // Told whether the pointer is over the fader's track area.
    std::function<void (bool)> onHover;

private:
    Verod::UI::Style::VerodLnF m_lookAndFeel;
    const ParameterManager::ParamData& m_param;
    ParameterManager& m_manager;
    juce::AudioProcessorValueTreeState::SliderAttachment m_attachment;
    bool m_textVisible;
};

// A rotary macro knob: two arcs around an icon. Its creator attaches it to a parameter.
class VerodIconSlider : public juce::Slider
{
public:
    enum Icon : int
    {
        EditMacro1 = 0,
        EditMacro2,
        EditMacro3,
        EditMacro4,
        PlayMacro1,
        PlayMacro2,
        PlayMacro3,
        PlayMacro4
    };

    // An icon outside the enumeration ends the process: only a programming error reaches it.
    VerodIconSlider (Icon icon, juce::String name);
    ~VerodIconSlider() override;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    Verod::UI::Style::VerodLnF m_lookAndFeel;
    juce::Image m_icon;
    int m_iconInset;
    bool m_isPerformMacro;
    juce::Colour m_textColour;
    int m_textOffsetY;
};

// The standard parameter knob; the look-and-feel draws it by its type and effect flag.
class VerodRotarySlider2 : public juce::Slider
{
public:
    enum class Type : int
    {
        Large = 0,
        Small = 1,
        Plain = 2
    };

    VerodRotarySlider2 (juce::String name, const ParameterManager::ParamData& param, ParameterManager& manager, bool isFx);
    ~VerodRotarySlider2() override;

    void paint (juce::Graphics&) override;

    // Takes effect at the next repaint.
    void setType (Type type);
    const Type& getType() const;
    bool getIsFx() const;
    const ParameterManager::ParamData& getParam() const;

    // The text a knob or value box shows for a slider value: a choice value is truncated to
    // its choice index first.
    static juce::String valueText (const ParameterManager::ParamData& param, double value);

private:
    Verod::UI::Style::VerodLnF m_lookAndFeel;
    juce::Font m_font;
    Type m_type;
    const ParameterManager::ParamData& m_param;
    ParameterManager& m_manager;
    SliderAttachment m_attachment;
    juce::Image m_largeShadow;
    juce::Image m_smallShadow;
    bool m_isFx;
};

// A rounded value box that shows the parameter's value text and changes with vertical drags.
class VerodTextSlider2 : public juce::Slider
{
public:
    VerodTextSlider2 (juce::String name, const ParameterManager::ParamData& param, ParameterManager& manager);
    ~VerodTextSlider2() override;

    void paint (juce::Graphics&) override;

private:
    juce::Font m_font;
    juce::Image m_hoverImage;
    const ParameterManager::ParamData& m_param;
    ParameterManager& m_manager;
    juce::AudioProcessorValueTreeState::SliderAttachment m_attachment;
};

// A component placed with sub-pixel precision: its integer bounds are the wanted rectangle
// grown by a pixel, and it remembers the difference.
class FloatBoundsComponent : public juce::Component
{
public:
    void setFloatBounds (juce::Rectangle<float> bounds);
    // The wanted rectangle in the component's own coordinates.
    juce::Rectangle<float> getFloatLocalBounds() const;

private:
    juce::Rectangle<float> m_floatOffset;
};

// A round handle of the range slider.
class VerodNode : public FloatBoundsComponent
{
public:
    ~VerodNode() override;
    void paint (juce::Graphics&) override;

private:
    float m_margin = 10.0f;
};

// A horizontal range control over a low and a high parameter, in normalised values, with a
// value label at each end.
class VerodTwoValueSlider2 : public juce::Component,
                             public juce::AsyncUpdater,
                             public juce::SettableTooltipClient,
                             public ParameterManager::Listener
{
public:
    VerodTwoValueSlider2 (juce::String name, const ParameterManager::ParamData& lo, const ParameterManager::ParamData& hi,
                          ParameterManager& manager);
    ~VerodTwoValueSlider2() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    bool hitTest (int x, int y) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    // Any thread: hands the update to the message thread.
    void parameterChanged (const juce::String& parameterId, float newValue) override;
    void handleAsyncUpdate() override;

    void setLoEnabled (bool enabled);
    void setHiEnabled (bool enabled);
    void updateNodes();

private:
    float distanceToTrack (juce::Point<float> point, juce::Point<float>* nearest = nullptr) const;

    ParameterManager& m_manager;
    const ParameterManager::ParamData& m_loParam;
    const ParameterManager::ParamData& m_hiParam;
    bool m_loEnabled = true;
    bool m_hiEnabled = true;
    juce::Path m_trackPath;
    juce::Path m_rangePath;
    juce::Rectangle<int> m_trackBounds;
    ParamAttachedLabel m_loLabel;
    ParamAttachedLabel m_hiLabel;
    juce::Point<float> m_dragOffset;
    int m_activeNode = 2;
    VerodNode m_loNode;
    VerodNode m_hiNode;
    juce::Image m_handleShadow;
};
} // namespace Verod::UI::Components
