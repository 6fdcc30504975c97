/*
 * Draws and lays out the editor's scroll bars, menus, combo boxes and sliders in place of JUCE's
 * stock look. The constructor fetches the knob and shadow images and registers default colours;
 * after that JUCE calls the overrides whenever a component paints or is resized. Layout and
 * drawing depend on each other: getSliderLayout decides the area that the slider drawing methods
 * receive, and the combo box label's height becomes the row height of its menu. Both knob methods
 * classify the slider through knobLookOf, and the menu methods share one font, so sizes computed
 * in one place fit what is painted in another. Fonts come from embedded data and are built on
 * first use.
 */
#include "UI/Style/VerodLookAndFeel.h"

#include "UI/Widgets/VerodSlider.h"
#include "VerodFontData.h"
#include "VerodImageData.h"

#include <cmath>

namespace Verod::UI::Stylesheet
{
namespace
{
// The returned pointer is reference counted, so fonts made from one typeface share it instead of
// loading the data again.
juce::Typeface::Ptr makeTypeface (const char* data, int size)
{
    return juce::Typeface::createSystemTypefaceFor (data, static_cast<size_t> (size));
}
} // namespace

// Function-local statics: the first call creates the typeface, racing first calls wait for it.
juce::Font getNexaRegular()
{
    static const auto typeface = makeTypeface (Assets::Fonts::NexaRegular_ttf, Assets::Fonts::NexaRegular_ttfSize);
    // Kerning is a proportion of the font height, so it scales when a caller resizes the font: at
    // height 50 each letter gains 1 unit. The font is returned by value, so resizing it leaves
    // other users alone.
    return juce::Font (typeface).withExtraKerningFactor (0.02f);
}

juce::Font getNexaExtraBold()
{
    static const auto typeface = makeTypeface (Assets::Fonts::NexaExtraBold_ttf, Assets::Fonts::NexaExtraBold_ttfSize);
    return juce::Font (typeface).withExtraKerningFactor (0.02f);
}

juce::Font getNexaHeavy()
{
    static const auto typeface = makeTypeface (Assets::Fonts::NexaHeavy_ttf, Assets::Fonts::NexaHeavy_ttfSize);
    // No extra kerning here, unlike the regular and extra bold cuts. The size is left to the
    // caller.
    return juce::Font (typeface);
}

juce::Font getInterRegular()
{
    static const auto typeface = makeTypeface (Assets::Fonts::InterRegular_ttf, Assets::Fonts::InterRegular_ttfSize);
    return juce::Font (typeface);
}

juce::Font getInterMedium()
{
    static const auto typeface = makeTypeface (Assets::Fonts::InterMedium_ttf, Assets::Fonts::InterMedium_ttfSize);
    return juce::Font (typeface);
}

juce::Font getInterSemiBold()
{
    static const auto typeface = makeTypeface (Assets::Fonts::InterSemiBold_ttf, Assets::Fonts::InterSemiBold_ttfSize);
    return juce::Font (typeface);
}

juce::Font getRubikMedium()
{
    static const auto typeface = makeTypeface (Assets::Fonts::RubikMedium_ttf, Assets::Fonts::RubikMedium_ttfSize);
    return juce::Font (typeface);
}

// The glyphs are icons, so this font suits strings of icon code points and not words.
juce::Font getFontAwesomeSolid()
{
    static const auto typeface = makeTypeface (Assets::Fonts::FontAwesomeSolid_ttf, Assets::Fonts::FontAwesomeSolid_ttfSize);
    return juce::Font (typeface);
}
} // namespace Verod::UI::Stylesheet

namespace Verod::UI::Style
{
namespace Palette = Verod::UI::Stylesheet;
using Components::VerodRotarySlider2;

namespace
{
// The cache finds a decoded image by the address of its data, so a second VerodLnF can share the
// pixels instead of decoding the PNG again.
juce::Image cachedImage (const char* data, int size)
{
    return juce::ImageCache::getFromMemory (data, size);
}

// What drawRotarySlider and getSliderLayout need to know about a slider. The defaults describe a
// slider that is not a VerodRotarySlider2.
struct KnobLook
{
    VerodRotarySlider2::Type type = VerodRotarySlider2::Type::Large;
    bool isFx = false;
    // Tells a real Large knob from the fallback, whose type also reads Large; getSliderLayout
    // needs the difference.
    bool isKnob = false;
};

// Sliders that are not our knobs draw like a Large knob and lay out like a Plain one.
KnobLook knobLookOf (juce::Slider& slider)
{
    // The pointer form of dynamic_cast gives null for other sliders instead of throwing. The
    // values follow the field order of KnobLook, and swapping the two flags would still compile.
    if (auto* knob = dynamic_cast<VerodRotarySlider2*> (&slider))
        return { knob->getType(), knob->getIsFx(), true };
    return {};
}

// Takes the corners in outline order. Closing the path joins left back to tip, so the rounding
// meets three real corners.
juce::Path arrowTriangle (juce::Point<float> tip, juce::Point<float> right, juce::Point<float> left)
{
    juce::Path triangle;
    triangle.startNewSubPath (tip);
    triangle.lineTo (right);
    triangle.lineTo (left);
    triangle.closeSubPath();
    return triangle.createPathWithRoundedCorners (2.0f);
}

// Menus that no combo box sizes get the rows of the editor's 28-point combo boxes, whose menu
// rows are the box less a point above and below.
constexpr int k_menuRowHeight = 26;
// An item's text starts this far in from the row's left edge (1 + 5 + 12 in drawPopupMenuItem,
// for rows of 100 points or more); the same margin is kept on the right.
constexpr int k_menuTextInset = 18;

// Used both to measure and to draw an item; with two different fonts the computed menu width would
// no longer fit the text.
juce::Font menuItemFont()
{
    return Palette::getNexaRegular().withPointHeight (14.0f);
}
} // namespace

// The colours set here are defaults for components using this look; a component that sets its own
// colour for an id overrides them.
VerodLnF::VerodLnF()
    : m_whiteKnob (cachedImage (Assets::Images::White_Knob_png, Assets::Images::White_Knob_pngSize)),
      m_greyKnob (cachedImage (Assets::Images::Grey_Knob_png, Assets::Images::Grey_Knob_pngSize)),
      m_indicator (cachedImage (Assets::Images::White_Knob_Indicator_png, Assets::Images::White_Knob_Indicator_pngSize)),
      m_handleShadow (cachedImage (Assets::Images::slider_handle_shadow_png, Assets::Images::slider_handle_shadow_pngSize))
{
    setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
    setColour (juce::Slider::trackColourId, Palette::LINEAR_SLIDER_TRACK);
    setColour (juce::Slider::backgroundColourId, Palette::LINEAR_SLIDER_BG);
    setColour (juce::Slider::thumbColourId, Palette::LINEAR_SLIDER_THUMB);
    setColour (juce::Label::textColourId, Palette::LABEL_TEXT);
    setColour (juce::ComboBox::backgroundColourId, Palette::BTN_FILL);
    // Also the text colour of menu rows, because drawPopupMenuItem looks up this id and not
    // PopupMenu::textColourId.
    setColour (juce::ComboBox::textColourId, Palette::SECONDARY);
    setColour (juce::ComboBox::arrowColourId, Palette::BTN_TEXT);
    // JUCE makes a menu window opaque when this colour is opaque. Keeping it transparent lets the
    // area outside the rounded corners show what lies behind.
    setColour (juce::PopupMenu::backgroundColourId, Palette::BTN_FILL);
    setColour (juce::PopupMenu::textColourId, Palette::BTN_TEXT);
    // At one percent alpha an outline is practically invisible, and drawComboBox strokes none of
    // its own.
    setColour (juce::ComboBox::outlineColourId, juce::Colours::black.withAlpha (0.01f));
    setColour (juce::ComboBox::focusedOutlineColourId, juce::Colours::black.withAlpha (0.01f));
    setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);

    // Only the default name changes; the menu and combo box code in this class asks for its font
    // explicitly. The call also creates the Nexa typeface if nothing has used it yet.
    setDefaultSansSerifTypefaceName (Palette::getNexaRegular().getTypefaceName());
}

VerodLnF::~VerodLnF() = default;

void VerodLnF::drawScrollbar (juce::Graphics& g, juce::ScrollBar&, int x, int y, int, int, bool isScrollbarVertical,
                              int thumbStartPosition, int thumbSize, bool isMouseOver, bool)
{
    // The thumb is 4 units thick and sits against the left or top edge of the bar. JUCE gives its
    // start and size along the scrolling axis; no track is drawn behind it.
    const auto thumb = isScrollbarVertical ? juce::Rectangle<int> (x, thumbStartPosition, 4, thumbSize)
                                           : juce::Rectangle<int> (thumbStartPosition, y, thumbSize, 4);
    auto colour = Palette::PRIMARY.withAlpha (0.25f);
    if (isMouseOver)
        colour = colour.brighter (0.25f);
    g.setColour (colour);
    g.fillRoundedRectangle (thumb.toFloat(), 2.0f);
}

// Three times the thickness of the drawn thumb, which leaves a wider strip to grab with the mouse.
int VerodLnF::getDefaultScrollbarWidth()
{
    return 12;
}

void VerodLnF::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    const juce::Rectangle<float> body (0.0f, 0.0f, static_cast<float> (width), static_cast<float> (height));
    g.fillAll (juce::Colours::transparentBlack);
    g.setColour (juce::Colours::white);
    g.fillRoundedRectangle (body, 3.0f);
    // The 2-unit stroke is centred on the edge, so its outer half is clipped and about 1 unit
    // stays visible.
    g.setColour (juce::Colours::black.withAlpha (0.1f));
    g.drawRoundedRectangle (body, 3.0f, 2.0f);
}

void VerodLnF::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool, bool, bool isHighlighted,
                                  bool isTicked, bool, const juce::String& text, const juce::String&,
                                  const juce::Drawable*, const juce::Colour*)
{
    // Derived looks recolour every item through the combo box's text colour.
    const auto textColour = findColour (juce::ComboBox::textColourId);

    // The ticked item gets the same background as the highlighted one and no tick mark, so this
    // fill is what shows the current choice.
    if (isHighlighted || isTicked)
    {
        g.setColour (Palette::LIGHT_GREY);
        g.fillRect (area);
    }

    // Narrow rows get a smaller side inset: at 60 wide it is 60 / 20 = 3, so the text starts at 1
    // + 3 + 12 = 16 and has 40 units. The cap of 5 is reached at 100.
    auto textArea = area.reduced (1, 1);
    textArea = textArea.reduced (juce::jmin (5, area.getWidth() / 20), 0);
    textArea.removeFromLeft (12);

    g.setColour (textColour);
    g.setFont (menuItemFont());
    // With one line allowed, text that is too wide is squeezed and then shortened, not wrapped.
    g.drawFittedText (text, textArea, juce::Justification::centredLeft, 1);
}

void VerodLnF::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                          int& idealWidth, int& idealHeight)
{
    // A combo box asks for its own row height and sets its menu's width itself.
    if (isSeparator || standardMenuItemHeight > 0)
    {
        LookAndFeel_V4::getIdealPopupMenuItemSize (text, isSeparator, standardMenuItemHeight, idealWidth, idealHeight);
        return;
    }

    idealHeight = k_menuRowHeight;
    // Rounding up keeps a fractional width from squeezing the text: 80.3 becomes 81, plus 36 gives
    // 117. drawPopupMenuItem then leaves 117 - 18 - 6 = 93 units for it.
    idealWidth = static_cast<int> (std::ceil (menuItemFont().getStringWidthFloat (text))) + 2 * k_menuTextInset;
}

// Without a border the rows run to the menu's edge, so a highlighted row covers the outline there.
int VerodLnF::getPopupMenuBorderSize()
{
    return 0;
}

void VerodLnF::drawComboBox (juce::Graphics& g, int width, int height, bool, int buttonX, int buttonY, int buttonW,
                             int buttonH, juce::ComboBox&)
{
    g.setColour (juce::Colours::white);
    g.fillRoundedRectangle (0.0f, 0.0f, static_cast<float> (width), static_cast<float> (height), 3.0f);

    // JUCE passes the space right of the label as the button. For a 100 by 28 box it starts at 84
    // and is 16 wide; shifted 7 left it spans 77 to 93, which puts the arrow's tip at (85, 16.8)
    // and its upper corners at y = 11.2.
    const juce::Rectangle<float> arrow (static_cast<float> (buttonX - 7), static_cast<float> (buttonY),
                                        static_cast<float> (buttonW), static_cast<float> (buttonH));
    g.setColour (Palette::COMBO_ARROW_FILL);
    g.fillPath (arrowTriangle (arrow.getRelativePoint (0.5f, 0.6f), arrow.getRelativePoint (0.85f, 0.4f),
                               arrow.getRelativePoint (0.15f, 0.4f)));
}

juce::Font VerodLnF::getComboBoxFont (juce::ComboBox&)
{
    return Palette::getNexaRegular().withPointHeight (14.0f);
}

void VerodLnF::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // Leaves 14 units on the left and 16 on the right, the latter being where drawComboBox gets
    // its arrow space. A 28-high box gives a 26-high label, which getOptionsForComboBoxPopupMenu
    // passes on as the row height.
    label.setBounds (14, 1, box.getWidth() - 30, box.getHeight() - 2);
    label.setJustificationType (juce::Justification::centred);
    label.setFont (getComboBoxFont (box));
}

// The label's height is positive in normal use, which sends getIdealPopupMenuItemSize to the base
// class. With nothing selected the id is 0, which no menu item uses, so no row is preselected.
juce::PopupMenu::Options VerodLnF::getOptionsForComboBoxPopupMenu (juce::ComboBox& box, juce::Label& label)
{
    // The list opens as a child of the box's parent, inside the editor, not as a window of its own.
    return juce::PopupMenu::Options()
        .withTargetComponent (&box)
        .withItemThatMustBeVisible (box.getSelectedId())
        .withInitiallySelectedItem (box.getSelectedId())
        .withMinimumWidth (box.getWidth())
        .withMaximumNumColumns (1)
        .withParentComponent (box.getParentComponent())
        .withStandardItemHeight (label.getHeight());
}

void VerodLnF::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                 float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                                 juce::Slider& slider)
{
    // Range, bar and other styles keep JUCE's own drawing.
    if (style != juce::Slider::LinearVertical && style != juce::Slider::LinearHorizontal)
    {
        LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
        return;
    }

    const bool vertical = style == juce::Slider::LinearVertical;
    const float trackWidth = vertical ? 2.0f : 4.0f;
    const auto fx = static_cast<float> (x), fy = static_cast<float> (y);
    const auto fw = static_cast<float> (width), fh = static_cast<float> (height);

    // The vertical background track reaches a little above the slider area, under the handle at the top.
    const juce::Point<float> start = vertical ? juce::Point<float> (fx + fw * 0.5f, fy + fh) : juce::Point<float> (fx, fy + fh * 0.5f);
    const juce::Point<float> end = vertical ? juce::Point<float> (fx + fw * 0.5f, fy - 2.0f * trackWidth)
                                            : juce::Point<float> (fx + fw, fy + fh * 0.5f);
    // sliderPos is already a coordinate along the slider's axis, not a proportion, so it is used
    // unscaled.
    const juce::Point<float> value = vertical ? juce::Point<float> (fx + fw * 0.5f, sliderPos)
                                              : juce::Point<float> (sliderPos, fy + fh * 0.5f);

    const juce::PathStrokeType stroke (trackWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    juce::Path background;
    background.startNewSubPath (start);
    background.lineTo (end);
    g.setColour (Palette::SLIDER_TRACK_BG);
    g.strokePath (background, stroke);

    // Painted after the background and from the same start point, so it covers the part of the
    // track up to the value.
    juce::Path valueTrack;
    valueTrack.startNewSubPath (start);
    valueTrack.lineTo (value);
    g.setColour (Palette::SLIDER_TRACK_FG);
    g.strokePath (valueTrack, stroke);

    // Horizontal sliders end here: the rounded end of the value track marks the position, with no
    // handle.
    if (! vertical)
        return;

    const auto radius = static_cast<float> (getSliderThumbRadius (slider));
    // Truncation places the shadow on whole units. With a thumb radius of 12 and the value at
    // (20.5, 100) it lands at 20 - 6 - 3 = 11 and 100 - 6 - 3 = 91, so its 18-unit width is
    // centred on 20 and it hangs down to 152.
    const auto shadowX = static_cast<int> (std::trunc (std::trunc (value.x) - 0.5f * radius - 3.0f));
    const auto shadowY = static_cast<int> (std::trunc (std::trunc (value.y) - 0.5f * radius - 3.0f));
    g.drawImage (m_handleShadow, juce::Rectangle<float> (static_cast<float> (shadowX), static_cast<float> (shadowY), 18.0f, 61.0f),
                 juce::RectanglePlacement::stretchToFit);
    // drawPointer takes the left edge but the vertical centre. A track width of 2 gives a diameter
    // of 12 and a shift of 6, which centres the handle on the track; it is drawn last to lie over
    // the shadow.
    drawPointer (g, value.x - 2.0f * (1.0f + trackWidth), value.y, 4.0f * (1.0f + trackWidth), juce::Colours::white, 0);
}

void VerodLnF::drawLinearSliderThumb (juce::Graphics& g, int, int, int, int, float, float, float,
                                      juce::Slider::SliderStyle style, juce::Slider& slider)
{
    if (style != juce::Slider::LinearHorizontal && style != juce::Slider::LinearVertical)
        return;
    const auto bounds = slider.getLocalBounds().toFloat();
    g.setColour (Palette::LINEAR_SLIDER_THUMB);
    g.fillEllipse (bounds);
    g.setColour (juce::Colours::white);
    g.fillEllipse (bounds);
}

// The colour and direction arguments are ignored in favour of the palette. A diameter of 12 gives
// a white disc with a 6-unit dot set in by 3 on each side.
void VerodLnF::drawPointer (juce::Graphics& g, float x, float y, float diameter, const juce::Colour&, int) noexcept
{
    g.setColour (Palette::SLIDER_HANDLE_BG);
    g.fillEllipse (x, y - diameter * 0.5f, diameter, diameter);
    g.setColour (Palette::SLIDER_HANDLE_FG);
    g.fillEllipse (x + diameter * 0.25f, y - diameter * 0.25f, diameter * 0.5f, diameter * 0.5f);
}

void VerodLnF::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                 float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    const auto look = knobLookOf (slider);
    auto area = juce::Rectangle<int> (x, y, width, height).toFloat().reduced (10.0f, 0.0f);
    float indicatorScale = 1.0f;

    if (look.type == VerodRotarySlider2::Type::Small)
    {
        // Small knobs have a fixed size whatever area they get, so the indicator is scaled down by
        // a matching fixed factor.
        area = area.withSizeKeepingCentre (36.0f, 36.0f);
        indicatorScale = 0.81f;
    }
    else if (look.type == VerodRotarySlider2::Type::Plain)
    {
        area = area.reduced (2.0f, 2.0f);
    }

    const bool plain = look.type == VerodRotarySlider2::Type::Plain;
    // sliderPos runs from 0 to 1. Between 1.2 pi and 2.8 pi, a value of 0.5 gives 2 pi, which
    // points straight up.
    const float angle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);
    // The 6-unit inset keeps the knob image inside the arcs: a Small knob has a 24-unit image
    // within arcs of radius 18.
    const auto imageArea = area.reduced (6.0f, 6.0f);
    const auto centre = imageArea.getCentre();

    if (! plain)
        g.drawImage (look.isFx ? m_greyKnob : m_whiteKnob, imageArea, juce::RectanglePlacement::centred);

    // The indicator stands on the centre pointing up, then turns with the value.
    const auto indicatorWidth = static_cast<float> (m_indicator.getWidth());
    const auto indicatorHeight = static_cast<float> (m_indicator.getHeight());
    // Scaling comes first, about the origin, so the offsets must use the scaled size. A 10 by 20
    // image at 0.81 is moved to centre.x - 4.05 and centre.y - 16.2, which puts its bottom middle
    // on the pivot before the rotation.
    g.drawImageTransformed (m_indicator, juce::AffineTransform::scale (indicatorScale)
                                             .translated (centre.x - 0.5f * indicatorWidth * indicatorScale,
                                                          centre.y - indicatorHeight * indicatorScale)
                                             .rotated (angle, centre.x, centre.y));

    // Taken from the width alone, so the area has to be about as tall as it is wide for the arcs
    // to fit.
    const float radius = area.getWidth() * 0.5f;
    const juce::PathStrokeType stroke (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    juce::Path backgroundArc;
    backgroundArc.addCentredArc (area.getCentreX(), area.getCentreY(), radius, radius, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    // fromString skips the # because it is not a hex digit, so this is the same opaque grey as
    // SLIDER_TRACK_BG.
    g.setColour (plain ? Palette::PRIMARY.withAlpha (0.3f) : juce::Colour::fromString ("#FFCECECE"));
    g.strokePath (backgroundArc, stroke);

    juce::Path valueArc;
    // Ends at the angle used for the indicator, so the arc's end and the indicator stay in line.
    valueArc.addCentredArc (area.getCentreX(), area.getCentreY(), radius, radius, 0.0f, rotaryStartAngle, angle, true);
    g.setColour (plain ? Palette::PRIMARY : Palette::KNOB_FILL);
    g.strokePath (valueArc, stroke);
}

juce::Slider::SliderLayout VerodLnF::getSliderLayout (juce::Slider& slider)
{
    juce::Slider::SliderLayout layout;
    const auto bounds = slider.getLocalBounds();

    switch (slider.getSliderStyle())
    {
        case juce::Slider::RotaryVerticalDrag:
        case juce::Slider::RotaryHorizontalDrag:
        {
            const auto look = knobLookOf (slider);
            auto area = bounds;
            area.removeFromLeft (5);
            area.removeFromBottom (4);
            area.removeFromRight (5);
            // The text is the 18-pixel strip ending 4 pixels above the bottom edge.
            const int h1 = juce::jmax (0, bounds.getHeight() - 4);
            // A slider too short for the strip gets a smaller one: at height 10, h1 is 6 and the
            // text takes those 6 pixels from the top.
            const int textHeight = juce::jmin (h1, 18);
            layout.textBoxBounds = { bounds.getX(), bounds.getY() + h1 - textHeight, bounds.getWidth(), textHeight };
            // The 18-pixel text strip plus a 2-pixel gap. In a 60 by 80 slider the area now ends
            // at 56 and the text covers 58 to 76.
            area.removeFromBottom (20);
            area.removeFromTop (2);
            const bool sizedKnob = look.isKnob && look.type != VerodRotarySlider2::Type::Plain;
            // Large and Small knobs get a fixed height of 41, so making the slider taller adds
            // space below the knob instead of enlarging it.
            layout.sliderBounds = sizedKnob ? area.withHeight (41) : area;
            break;
        }
        case juce::Slider::LinearVertical:
        {
            auto area = bounds;
            area.removeFromBottom (30);
            // The 10 units at each end leave room for the handle, which reaches 6 past the track
            // at the extremes. At height 200 the track runs from 10 to 160 and the text box from
            // 170 to 200.
            area.removeFromTop (10);
            area.removeFromBottom (10);
            layout.sliderBounds = area;
            const int textHeight = juce::jmin (bounds.getHeight(), 30);
            layout.textBoxBounds = bounds.withTop (bounds.getBottom() - textHeight);
            break;
        }
        case juce::Slider::LinearHorizontal:
        {
            auto area = bounds;
            // The text box takes the first 40 units and 10 more separate it from the track: at
            // width 200 the track runs from 50 to 195.
            area.removeFromLeft (50);
            area.removeFromRight (5);
            layout.sliderBounds = area;
            layout.textBoxBounds = bounds.withWidth (juce::jmin (bounds.getWidth(), 40));
            break;
        }
        // Sets no text box, so textBoxBounds stays empty; drawLinearSlider leaves this style to
        // the base class.
        case juce::Slider::TwoValueHorizontal:
        {
            auto area = bounds;
            area.removeFromLeft (25);
            area.removeFromRight (25);
            layout.sliderBounds = area;
            break;
        }
        // Other styles get empty rectangles for both parts, so a new slider style needs a case
        // here before it has any area.
        default:
            break;
    }
    return layout;
}

// The empty body keeps JUCE from drawing its default frame around resizable components.
void VerodLnF::drawResizableFrame (juce::Graphics&, int, int, const juce::BorderSize<int>&)
{
}
} // namespace Verod::UI::Style
