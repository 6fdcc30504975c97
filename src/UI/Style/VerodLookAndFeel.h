#pragma once

#include "UI/Style/Stylesheet.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace Verod::UI::Stylesheet
{
// Fonts on the embedded typefaces at the framework's default height; callers set the height.
// Each typeface is created once, on first use (also when two threads ask first at once), and
// lives for the rest of the program.
juce::Font getNexaRegular();
juce::Font getNexaExtraBold();
juce::Font getNexaHeavy();
juce::Font getInterRegular();
juce::Font getInterMedium();
juce::Font getInterSemiBold();
juce::Font getRubikMedium();
juce::Font getFontAwesomeSolid();
} // namespace Verod::UI::Stylesheet

namespace Verod::UI::Style
{
// The editor's look: knobs, faders, combo boxes, pop-up menus and scrollbars.
// Message thread only; owners detach their components before destroying it.
class VerodLnF : public juce::LookAndFeel_V4
{
public:
    VerodLnF();
    ~VerodLnF() override;

    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height, bool isScrollbarVertical,
                        int thumbStartPosition, int thumbSize, bool isMouseOver, bool isMouseDown) override;
    int getDefaultScrollbarWidth() override;
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    // Every menu gets the row height and text margins of the combo boxes' menus.
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;
    int getPopupMenuBorderSize() override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    juce::PopupMenu::Options getOptionsForComboBoxPopupMenu (juce::ComboBox&, juce::Label&) override;
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawLinearSliderThumb (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                                float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float rotaryStartAngle,
                           float rotaryEndAngle, juce::Slider&) override;
    juce::Slider::SliderLayout getSliderLayout (juce::Slider&) override;
    void drawResizableFrame (juce::Graphics&, int w, int h, const juce::BorderSize<int>&) override;

    // The fader handle: a disc of `diameter` whose left edge is x and whose centre height is y,
    // with a concentric disc of half the size. Colour and direction are not used.
    void drawPointer (juce::Graphics&, float x, float y, float diameter, const juce::Colour&, int direction) noexcept;

private:
    juce::Image m_whiteKnob;
    juce::Image m_greyKnob;
    juce::Image m_indicator;
    juce::Image m_handleShadow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VerodLnF)
};
} // namespace Verod::UI::Style
