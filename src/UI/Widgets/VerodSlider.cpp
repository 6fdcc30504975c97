/*
 * Draws the plug-in's faders, knobs and text sliders, and runs a slider with two handles for a low
 * and a high parameter. The single-value widgets lean on juce::Slider for dragging and mostly add
 * their own pictures and a text that changes from name to value under the pointer. The two-handle
 * slider does its own work: a press on a handle opens a change gesture, dragging writes a
 * normalised value to the manager, and the release closes the gesture. Its handles are placed from
 * the manager's values, in resized and whenever parameterChanged reports a change, so host
 * automation and dragging move them by the same path.
 */
#include "UI/Widgets/VerodSlider.h"

#include "Core/Error.h"
#include "VerodImageData.h"

#include <cmath>
#include <exception>

namespace Verod::UI::Components
{
namespace Palette = Verod::UI::Stylesheet;

namespace
{
// Pastes the name into both the data symbol and its matching Size symbol. The image cache shares
// one decoded image between widgets that ask for the same data while it is cached.
#define VEROD_IMAGE(name) juce::ImageCache::getFromMemory (Assets::Images::name, Assets::Images::name##Size)

constexpr float kPi = juce::MathConstants<float>::pi;

void drawLabelText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area)
{
    // One line at most. A minimum scale of 0 selects the framework's default squeeze limit, not
    // unlimited squeezing.
    g.drawFittedText (text, area, juce::Justification::centred, 1, 0.0f);
}

// Knobs stand 68 points apart in 70-point boxes and centre their names: a knob's text keeps to
// its own column, clear of the 5 points at each side where a neighbour's text may begin.
constexpr int k_knobTextInset = 5;
// A text too wide for the column is drawn smaller, down to this share of its height, before
// the framework squeezes it.
constexpr float k_smallestKnobTextScale = 0.7f;

void drawKnobText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> textBox, juce::Font font)
{
    const auto column = textBox.reduced (k_knobTextInset, 0);
    const auto width = font.getStringWidthFloat (text);
    const auto available = static_cast<float> (column.getWidth());
    if (width > available)
        font = font.withHeight (font.getHeight() * juce::jmax (k_smallestKnobTextScale, available / width));
    g.setFont (font);
    drawLabelText (g, text, column);
}
} // namespace

// ---------------------------------------------------------------------------------------------

VerodLinearSlider::VerodLinearSlider (juce::String name, const ParameterManager::ParamData& param, ParameterManager& manager)
    : juce::Slider (name),
      m_param (param),
      m_manager (manager),
      m_attachment (manager.getAPVTS(), param.id, *this),
      m_textVisible (true)
{
    setLookAndFeel (&m_lookAndFeel);
    setSliderStyle (LinearVertical);
    setTextBoxStyle (NoTextBox, false, 0, 0);
    // paint chooses between name and value by the pointer's state, so entering and leaving must
    // trigger a repaint.
    setRepaintsOnMouseActivity (true);
}

VerodLinearSlider::~VerodLinearSlider()
{
    // The look-and-feel member dies before the juce::Slider base, so the base has to let go of it
    // here. The other sliders that own one do the same.
    setLookAndFeel (nullptr);
}

// Reports true only over the fader area, not over the text below it. The callback runs on every
// move, so it receives the same answer many times in a row and should be cheap to repeat.
void VerodLinearSlider::mouseMove (const juce::MouseEvent& event)
{
    juce::Slider::mouseMove (event);
    const auto layout = getLookAndFeel().getSliderLayout (*this);
    if (onHover)
        onHover (layout.sliderBounds.toFloat().contains (event.position));
}

void VerodLinearSlider::mouseExit (const juce::MouseEvent& event)
{
    juce::Slider::mouseExit (event);
    if (onHover)
        onHover (false);
}

// The framework draws the fader first, then the text goes on top: the value while hovered or
// dragged, the name otherwise. Hiding the text leaves the fader itself as it is.
void VerodLinearSlider::paint (juce::Graphics& g)
{
    juce::Slider::paint (g);
    if (! m_textVisible)
        return;

    const auto layout = getLookAndFeel().getSliderLayout (*this);
    const auto text = isMouseOverOrDragging (false) ? getTextFromValue (getValue()) : getName();
    const auto box = layout.textBoxBounds;
    // Widened by 10 on each side and lifted by 4, so long values fit under the fader.
    const juce::Rectangle<int> area (box.getX() - 10, box.getY() - 4, juce::jmax (0, box.getWidth() + 20),
                                     juce::jmax (0, box.getHeight()));
    g.setColour (Palette::LABEL_COLOUR);
    g.setFont (Palette::getNexaRegular().withPointHeight (14.0f));
    drawLabelText (g, text, area);
}

void VerodLinearSlider::setTextVisibility (bool visible)
{
    // Only stores the flag; the change shows at the next repaint, which is not requested here.
    m_textVisible = visible;
}

// ---------------------------------------------------------------------------------------------

VerodIconSlider::VerodIconSlider (Icon icon, juce::String name)
    : juce::Slider (name), m_iconInset (5), m_isPerformMacro (false), m_textOffsetY (5)
{
    setLookAndFeel (&m_lookAndFeel);
    setTextBoxStyle (NoTextBox, false, 0, 0);
    setRepaintsOnMouseActivity (true);
    setSliderStyle (RotaryVerticalDrag);
    m_textColour = Palette::LABEL_COLOUR;

    switch (icon)
    {
        case EditMacro1: m_icon = VEROD_IMAGE (edit_macro_1_png); break;
        case EditMacro2: m_icon = VEROD_IMAGE (edit_macro_2_png); break;
        case EditMacro3: m_icon = VEROD_IMAGE (edit_macro_3_png); break;
        case EditMacro4: m_icon = VEROD_IMAGE (edit_macro_4_png); break;
        case PlayMacro1: m_icon = VEROD_IMAGE (play_macro_1_png); break;
        case PlayMacro2: m_icon = VEROD_IMAGE (play_macro_2_png); break;
        case PlayMacro3: m_icon = VEROD_IMAGE (play_macro_3_png); break;
        case PlayMacro4: m_icon = VEROD_IMAGE (play_macro_4_png); break;
        // An icon outside the listed ones is a programming error: it is logged and the process
        // ends, instead of a knob appearing without its picture.
        default:
            Verod::Core::Error() << "Invalid icon type in VerodSlider";
            std::terminate();
    }

    // This comparison depends on the enum's order: the edit icons must stay before PlayMacro1 and
    // the play icons from it onwards, or a knob gets the wrong size, colour and text offset.
    m_isPerformMacro = icon >= PlayMacro1;
    m_iconInset = m_isPerformMacro ? 16 : 8;
    m_textColour = m_isPerformMacro ? Palette::MACRO_KNOB_FILL : Palette::LABEL_COLOUR;
    m_textOffsetY = m_isPerformMacro ? 5 : 0;
}

VerodIconSlider::~VerodIconSlider()
{
    setLookAndFeel (nullptr);
}

void VerodIconSlider::paint (juce::Graphics& g)
{
    const int width = getWidth(), height = getHeight();
    // Edit icons sit narrowed by a side margin; perform icons use the full width.
    const int margin = m_isPerformMacro ? 0 : 20;
    // The knob box starts 5 pixels down and ends 19 above the bottom, leaving room for the text. A
    // 90 by 74 edit knob gets x 25, y 5, width 90 - 10 - 40 = 40 and height 50; the clamps keep
    // tiny sizes from going negative.
    const juce::Rectangle<int> knob (margin + 5, 5, juce::jmax (0, juce::jmax (0, width - 10) - 2 * margin),
                                     juce::jmax (0, juce::jmin (juce::jmax (0, height - 10), height - 24)));

    // The arc is centred across the box but sits one pixel below its vertical middle, and its
    // radius follows the width alone. The 40 by 50 box at (25, 5) gives the centre (45, 31) and
    // radius 20.
    const float centreX = static_cast<float> (knob.getX()) + 1.0f + static_cast<float> (juce::jmax (0, knob.getWidth() - 2)) * 0.5f;
    const float centreY = static_cast<float> (knob.getY()) + 2.0f + static_cast<float> (juce::jmax (0, knob.getHeight() - 2)) * 0.5f;
    const float radius = static_cast<float> (knob.getWidth()) * 0.5f;

    // Goes through the slider's own mapping, so a skewed range still fills the arc in step with
    // the drag position.
    const auto proportion = static_cast<float> (valueToProportionOfLength (getValue()));
    const auto rotary = getRotaryParameters();

    juce::Path background;
    background.addCentredArc (centreX, centreY, radius, radius, 0.0f, rotary.startAngleRadians, rotary.endAngleRadians, true);
    g.setColour (Palette::MACRO_KNOB_FILL.withAlpha (0.25f));
    g.strokePath (background, juce::PathStrokeType (m_isPerformMacro ? 2.0f : 1.0f, juce::PathStrokeType::curved,
                                                    juce::PathStrokeType::rounded));

    juce::Path value;
    // Angles run clockwise from twelve o'clock. With a start of 1.2 pi and an end of 2.8 pi, a
    // proportion of 0.5 ends the arc at 2 pi, straight up.
    value.addCentredArc (centreX, centreY, radius, radius, 0.0f, rotary.startAngleRadians,
                         rotary.startAngleRadians + (rotary.endAngleRadians - rotary.startAngleRadians) * proportion, true);
    g.setColour (Palette::MACRO_KNOB_FILL);
    g.strokePath (value, juce::PathStrokeType (m_isPerformMacro ? 3.0f : 2.0f, juce::PathStrokeType::curved,
                                               juce::PathStrokeType::rounded));

    if (m_icon.isValid())
        g.drawImageWithin (m_icon, knob.getX() + m_iconInset, knob.getY() + m_iconInset,
                           juce::jmax (0, knob.getWidth() - 2 * m_iconInset), juce::jmax (0, knob.getHeight() - 2 * m_iconInset),
                           juce::RectanglePlacement::centred, false);

    g.setColour (m_textColour);
    g.setFont (Palette::getNexaRegular().withPointHeight (14.0f));
    // Without the pointer over it the knob shows no text at all. With it, the name appears, and
    // the value replaces the name while a mouse button is held.
    if (! isMouseOver (false))
        return;

    const int textHeight = juce::jmin (24, juce::jmax (0, height - 4));
    // In a knob 74 pixels high the strip starts at 2 + 70 - 24 = 48; the offset of a perform knob
    // lowers that to 53.
    const juce::Rectangle<int> strip (2, 2 + juce::jmax (0, height - 4) - textHeight + m_textOffsetY, juce::jmax (0, width - 4),
                                      textHeight);
    const auto text = isMouseButtonDownAnywhere()
                          ? getTextFromValue (getValue())
                          : getName();
    drawLabelText (g, text, strip);
}

// paint works out the geometry from the current size each time, so there is nothing to lay out.
void VerodIconSlider::resized()
{
}

// ---------------------------------------------------------------------------------------------

VerodRotarySlider2::VerodRotarySlider2 (juce::String name, const ParameterManager::ParamData& param,
                                        ParameterManager& manager, bool isFx)
    : juce::Slider (name),
      m_type (Type::Large),
      m_param (param),
      m_manager (manager),
      m_attachment (manager, param.id, *this),
      m_isFx (isFx)
{
    setLookAndFeel (&m_lookAndFeel);
    setSliderStyle (RotaryVerticalDrag);
    setTextBoxStyle (NoTextBox, false, 0, 0);
    setRepaintsOnMouseActivity (true);
    // A sweep of 270 degrees starting at 7:30.
    setRotaryParameters (5.0f * kPi / 4.0f, 11.0f * kPi / 4.0f, true);
    m_largeShadow = VEROD_IMAGE (large_knob_shadow_png);
    m_smallShadow = VEROD_IMAGE (small_knob_shadow_png);
    m_font = Palette::getNexaRegular().withPointHeight (14.0f);
}

VerodRotarySlider2::~VerodRotarySlider2()
{
    setLookAndFeel (nullptr);
}

// Gives the text for a value by the parameter's own formatter; VerodTextSlider2 uses it too. For a
// choice the cast cuts off any fraction, so both 2.0 and 2.9 name choice 2.
juce::String VerodRotarySlider2::valueText (const ParameterManager::ParamData& param, double value)
{
    if (param.type == ParameterManager::ParamData::Choice)
        return param.intToText (static_cast<int> (value), 100);
    return param.floatToText (static_cast<float> (value), 100);
}

void VerodRotarySlider2::paint (juce::Graphics& g)
{
    // Fades the whole knob, shadow and text included. JUCE repaints only when the alpha really
    // changes, so setting it inside paint does not repaint forever.
    setAlpha (isEnabled() ? 1.0f : 0.5f);

    const auto bounds = getLocalBounds().toFloat();
    // The shadow box is 67 pixels high whatever the knob's height.
    if (m_type == Type::Large)
        g.drawImage (m_largeShadow, { bounds.getX() + 2.0f, bounds.getY() + 6.0f, bounds.getWidth(), 67.0f },
                     juce::RectanglePlacement::centred);
    else if (m_type == Type::Small)
        g.drawImage (m_smallShadow, { bounds.getX() + 2.0f, bounds.getY() + 7.0f, bounds.getWidth(), 67.0f },
                     juce::RectanglePlacement::centred);

    // Drawn after the shadow so that the knob covers it. A Plain knob gets no shadow.
    juce::Slider::paint (g);

    // The framework's text box is switched off, yet the look-and-feel's layout still supplies the
    // area where the name or value is drawn.
    const auto layout = getLookAndFeel().getSliderLayout (*this);
    const auto text = isMouseOverOrDragging (false) ? valueText (m_param, getValue()) : getName();
    g.setColour (m_type == Type::Plain ? Palette::PRIMARY : Palette::LABEL_COLOUR);
    drawKnobText (g, text, layout.textBoxBounds, m_font);
}

void VerodRotarySlider2::setType (Type type)
{
    // Requests no repaint: the shadow and text colour follow the new type the next time the knob
    // is painted.
    m_type = type;
}

// The reference points at the member itself, so it follows later setType calls and is valid only
// as long as the slider lives.
const VerodRotarySlider2::Type& VerodRotarySlider2::getType() const
{
    return m_type;
}

bool VerodRotarySlider2::getIsFx() const
{
    return m_isFx;
}

const ParameterManager::ParamData& VerodRotarySlider2::getParam() const
{
    return m_param;
}

// ---------------------------------------------------------------------------------------------

VerodTextSlider2::VerodTextSlider2 (juce::String name, const ParameterManager::ParamData& param, ParameterManager& manager)
    : juce::Slider (name), m_param (param), m_manager (manager), m_attachment (manager.getAPVTS(), param.id, *this)
{
    setRepaintsOnMouseActivity (true);
    setSliderStyle (LinearVertical);
    // A press leaves the value where it is and dragging moves it relative to that, since no track
    // is drawn that would show where a position lies.
    setSliderSnapsToMousePosition (false);
    setTextBoxStyle (NoTextBox, false, 0, 0);
    m_hoverImage = VEROD_IMAGE (text_slider_hover_png);
    m_font = Palette::getInterMedium().withPointHeight (13.0f).withExtraKerningFactor (0.02f);
}

VerodTextSlider2::~VerodTextSlider2() = default;

// Leaves out juce::Slider::paint on purpose of layout: no track or thumb appears, only a frame,
// the value and a hover picture.
void VerodTextSlider2::paint (juce::Graphics& g)
{
    auto bounds = getLocalBounds();
    g.setColour (Palette::TEXT_SLIDER_BORDER);
    // Pulling the frame in by half its one-pixel line keeps the whole stroke inside the component,
    // where it is not clipped.
    g.drawRoundedRectangle (bounds.toFloat().reduced (0.5f), 3.0f, 1.0f);

    g.setFont (m_font);
    g.setColour (isEnabled() ? Palette::TEXT_SLIDER_TXT : Palette::TEXT_SLIDER_TXT_INACT);
    drawLabelText (g, VerodRotarySlider2::valueText (m_param, getValue()), bounds);

    if (isMouseOverOrDragging (false) && isEnabled())
    {
        // Cut from the right after the text was drawn, so the picture overlays that end and the
        // text stays centred in the full width. At a height of 28 the trim is 4 at top and bottom,
        // giving 20 by 20; at 16 the trim would be -2, is held at 0, and the picture is stretched
        // to 20 by 16.
        auto area = bounds.removeFromRight (juce::jmin (20, bounds.getWidth()));
        const int trim = (area.getHeight() - 20) / 2;
        area = area.withTrimmedTop (juce::jmax (0, trim)).withTrimmedBottom (juce::jmax (0, trim));
        g.drawImage (m_hoverImage, area.toFloat(), juce::RectanglePlacement::stretchToFit);
    }
}

// ---------------------------------------------------------------------------------------------

void FloatBoundsComponent::setFloatBounds (juce::Rectangle<float> bounds)
{
    // Component bounds are whole pixels, so the box is rounded with a spare pixel on each side and
    // the difference is kept for drawing. For x 10.4 and width 32 the box gets x 9 and width 34,
    // and the offsets become 1.4 and -2.
    const juce::Rectangle<int> integer (juce::roundToInt (bounds.getX()) - 1, juce::roundToInt (bounds.getY()) - 1,
                                        juce::roundToInt (bounds.getWidth() + 2.0f), juce::roundToInt (bounds.getHeight() + 2.0f));
    setBounds (integer);
    m_floatOffset = { bounds.getX() - static_cast<float> (integer.getX()), bounds.getY() - static_cast<float> (integer.getY()),
                      bounds.getWidth() - static_cast<float> (integer.getWidth()),
                      bounds.getHeight() - static_cast<float> (integer.getHeight()) };
}

// Undoes the rounding of setFloatBounds: the 34-wide box with offsets 1.4 and -2 gives x 1.4 and
// width 32. The offsets belong to the last setFloatBounds call, so a plain setBounds would leave
// them out of step.
juce::Rectangle<float> FloatBoundsComponent::getFloatLocalBounds() const
{
    const auto local = getLocalBounds().toFloat();
    return { local.getX() + m_floatOffset.getX(), local.getY() + m_floatOffset.getY(),
             local.getWidth() + m_floatOffset.getWidth(), local.getHeight() + m_floatOffset.getHeight() };
}

VerodNode::~VerodNode() = default;

void VerodNode::paint (juce::Graphics& g)
{
    setAlpha (isEnabled() ? 1.0f : 0.5f);
    const auto circle = getFloatLocalBounds().reduced (m_margin);
    g.setColour (Palette::LINEAR_SLIDER_THUMB);
    g.fillEllipse (circle);
    // The white ring lies inside the filled circle's edge.
    g.setColour (juce::Colours::white);
    // The inset of 1.5625 is half the 3.125 stroke, which puts the ring's outer edge exactly on
    // the circle's edge.
    g.drawEllipse (circle.reduced (1.5625f), 3.125f);
}

// ---------------------------------------------------------------------------------------------

VerodTwoValueSlider2::VerodTwoValueSlider2 (juce::String name, const ParameterManager::ParamData& lo,
                                            const ParameterManager::ParamData& hi, ParameterManager& manager)
    : juce::Component (name),
      m_manager (manager),
      m_loParam (lo),
      m_hiParam (hi),
      m_loLabel (manager, lo.id, juce::Justification::centredRight, "Lo"),
      m_hiLabel (manager, hi.id, juce::Justification::centredLeft, "Hi")
{
    m_handleShadow = VEROD_IMAGE (slider_handle_shadow_png);
    // Listening to both parameters lets changes from outside, such as automation, move the handles
    // too.
    m_manager.addParameterListener (m_loParam.id, this);
    m_manager.addParameterListener (m_hiParam.id, this);

    // The labels lie above the handles but take no clicks; they still count for the hit test.
    addAndMakeVisible (m_loNode);
    addAndMakeVisible (m_hiNode);
    addAndMakeVisible (m_loLabel);
    addAndMakeVisible (m_hiLabel);
    m_loLabel.setInterceptsMouseClicks (false, false);
    m_hiLabel.setInterceptsMouseClicks (false, false);
    // Handle events reach this component's mouse methods with eventComponent set to the handle,
    // which is how those methods tell low from high.
    m_loNode.addMouseListener (this, true);
    m_hiNode.addMouseListener (this, true);
}

VerodTwoValueSlider2::~VerodTwoValueSlider2()
{
    // Unregistered before the members go, so no parameter callback finds handles and labels
    // already destroyed.
    m_manager.removeParameterListener (m_loParam.id, this);
    m_manager.removeParameterListener (m_hiParam.id, this);
}

// Projects a point onto the track. hitTest needs only the distance and passes no pointer;
// mouseDrag needs the projected point.
float VerodTwoValueSlider2::distanceToTrack (juce::Point<float> point, juce::Point<float>* nearest) const
{
    juce::Point<float> onTrack;
    m_trackPath.getNearestPoint (point, onTrack, juce::AffineTransform(), juce::Path::defaultToleranceForMeasurement);
    if (nearest != nullptr)
        *nearest = onTrack;
    return point.getDistanceFrom (onTrack);
}

// The labels receive no mouse events of their own, so hovering a handle has to switch its label to
// the value.
void VerodTwoValueSlider2::mouseEnter (const juce::MouseEvent& event)
{
    juce::Component::mouseEnter (event);
    if (event.eventComponent == &m_loNode)
        m_loLabel.triggerShowValue();
    else if (event.eventComponent == &m_hiNode)
        m_hiLabel.triggerShowValue();
}

void VerodTwoValueSlider2::mouseExit (const juce::MouseEvent& event)
{
    juce::Component::mouseExit (event);
    if (event.eventComponent == &m_loNode)
        m_loLabel.triggerHideValue();
    else if (event.eventComponent == &m_hiNode)
        m_hiLabel.triggerHideValue();
}

void VerodTwoValueSlider2::mouseDown (const juce::MouseEvent& event)
{
    if (! isEnabled())
        return;

    // m_activeNode is 0 for the low handle, 1 for the high one and 2 for none. A press anywhere
    // else, or on a disabled handle, returns without opening a gesture.
    VerodNode* node = nullptr;
    if (event.eventComponent == &m_hiNode && m_hiEnabled)
    {
        m_activeNode = 1;
        node = &m_hiNode;
    }
    else if (event.eventComponent == &m_loNode && m_loEnabled)
    {
        m_activeNode = 0;
        node = &m_loNode;
    }
    else
    {
        return;
    }

    // The handle keeps the offset at which it was grabbed instead of jumping under the pointer.
    const juce::Point<int> centre (node->getWidth() / 2, node->getHeight() / 2);
    // A 34-pixel handle pressed at (12, 20) gives (17, 17) - (12, 20) = (5, -3). mouseDrag adds
    // this to the pointer position to get the handle's centre.
    m_dragOffset = centre.toFloat() - event.getEventRelativeTo (node).position;
    // Needs exactly one matching end, which mouseUp supplies by looking at m_activeNode.
    m_manager.beginChangeGesture (m_activeNode == 1 ? m_hiParam.id : m_loParam.id);
}

void VerodTwoValueSlider2::mouseDrag (const juce::MouseEvent& event)
{
    if (! isEnabled())
        return;

    // A track of no width (slider 140 pixels wide or less) has no position to map onto.
    if (m_trackBounds.getWidth() <= 0)
        return;

    juce::Point<float> onTrack;
    // Only the horizontal part of the drag counts, because the point is projected onto a level
    // track. With a track from 70 to 170, a projected x of 120 gives 50 / 100 = 0.5.
    distanceToTrack (event.getEventRelativeTo (this).position + m_dragOffset, &onTrack);
    const float normalised = juce::jlimit (0.0f, 1.0f, (onTrack.x - static_cast<float> (m_trackBounds.getX()))
                                                           / static_cast<float> (m_trackBounds.getWidth()));

    // The enabled flags are checked again because a handle can be disabled in mid-drag; writing
    // then stops while the gesture stays open until the release. The handle is not moved here but
    // through parameterChanged.
    if (m_activeNode == 1 && m_hiEnabled)
        m_manager.setNormValue (m_hiParam.id, normalised, true);
    else if (m_activeNode == 0 && m_loEnabled)
        m_manager.setNormValue (m_loParam.id, normalised, true);
}

void VerodTwoValueSlider2::mouseUp (const juce::MouseEvent&)
{
    // A gesture begun on a handle always ends here, even when the handle or the slider was
    // disabled while the button was held (a phrase started): no gesture stays open.
    if (m_activeNode == 0)
        m_manager.endChangeGesture (m_loParam.id);
    else if (m_activeNode == 1)
        m_manager.endChangeGesture (m_hiParam.id);
    // Back to none, so a release that follows no handle press ends no gesture.
    m_activeNode = 2;
}

// JUCE delivers a double-click after the second release, so the gesture of that press is already
// closed when the default is restored.
void VerodTwoValueSlider2::mouseDoubleClick (const juce::MouseEvent& event)
{
    if (! isEnabled())
        return;
    if (event.eventComponent == &m_hiNode && m_hiEnabled)
        m_manager.resetParamToDefault (m_hiParam.id);
    else if (event.eventComponent == &m_loNode && m_loEnabled)
        m_manager.resetParamToDefault (m_loParam.id);
}

// JUCE asks this before it looks at the child components, so a handle can be pressed only where it
// returns true. The handles reach about 16 pixels from the track, well within the limit.
bool VerodTwoValueSlider2::hitTest (int x, int y)
{
    const juce::Point<int> point (x, y);
    if (m_loLabel.getBounds().contains (point) || m_hiLabel.getBounds().contains (point))
        return true;
    // Presses farther than 30 pixels from the track reach whatever lies behind the slider.
    return distanceToTrack (point.toFloat()) <= 30.0f;
}

void VerodTwoValueSlider2::paint (juce::Graphics& g)
{
    setAlpha (isEnabled() ? 1.0f : 0.5f);

    // A parent paints before its children, so these shadows and the track below lie under the
    // handles.
    for (auto* node : { &m_loNode, &m_hiNode })
        g.drawImage (m_handleShadow,
                     juce::Rectangle<float> (std::trunc (static_cast<float> (node->getX()) + 10.0f),
                                             std::trunc (static_cast<float> (node->getY()) + 10.0f), 15.0f, 40.0f),
                     juce::RectanglePlacement::stretchToFit);

    const juce::PathStrokeType stroke (4.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    g.setColour (Palette::LINEAR_SLIDER_BG);
    g.strokePath (m_trackPath, stroke);
    // Painted second, so the stretch between the handles covers the plain track.
    g.setColour (Palette::LINEAR_SLIDER_TRACK);
    g.strokePath (m_rangePath, stroke);
}

void VerodTwoValueSlider2::resized()
{
    const int width = getWidth(), height = getHeight();
    // Each label takes up to 70 pixels and the track gets the rest: a width of 240 gives a track
    // from 70 to 170, a width of 100 gives labels of 70 and 30 and no track.
    const int left = juce::jmin (width, 70);
    const int right = juce::jmin (width - left, 70);
    m_trackBounds = { left, 0, width - left - right, height };

    const auto y = static_cast<float> (m_trackBounds.getY() + height / 2);
    m_trackPath.clear();
    m_trackPath.startNewSubPath (static_cast<float> (m_trackBounds.getX()), y);
    m_trackPath.lineTo (static_cast<float> (m_trackBounds.getRight()), y);
    m_trackPath.closeSubPath();

    // Each label column is shifted 4 pixels outward.
    m_loLabel.setBounds (-4, 0, left, height);
    m_hiLabel.setBounds (width - right + 4, 0, right, height);
    // Comes last because the handles are placed from m_trackBounds.
    updateNodes();
}

void VerodTwoValueSlider2::updateNodes()
{
    const auto track = m_trackBounds.toFloat();
    const float centreY = track.getY() + track.getHeight() * 0.5f;
    auto place = [&] (VerodNode& node, const ParameterManager::ParamData& param) {
        // Read from the manager rather than taken from the callback, so several merged updates
        // still end at the latest value. With a track from 70 to 170, a value of 0.25 puts the
        // centre at 95.
        const float normalised = m_manager.getNormalizedValue (param.id);
        // (track x - 70) is 0 for sliders at least 70 wide.
        const float centreX = track.getX() + normalised * track.getWidth() + (track.getX() - 70.0f);
        node.setFloatBounds ({ centreX - 16.0f, centreY - 16.0f, 32.0f, 32.0f });
    };
    place (m_loNode, m_loParam);
    place (m_hiNode, m_hiParam);

    m_rangePath.clear();
    // Must follow both placements, since it reads the handles' new positions. Those are whole
    // pixels: a centre of 95.4 gives box x 78 and width 34, so the line ends at 95.
    m_rangePath.startNewSubPath (static_cast<float> (m_loNode.getX() + m_loNode.getWidth() / 2), centreY);
    m_rangePath.lineTo (static_cast<float> (m_hiNode.getX() + m_hiNode.getWidth() / 2), centreY);
}

void VerodTwoValueSlider2::parameterChanged (const juce::String&, float)
{
    // On the message thread the handles follow at once; from any other thread the update is only
    // posted, and several posts may merge into one.
    if (juce::MessageManager::existsAndIsCurrentThread())
        handleAsyncUpdate();
    else
        triggerAsyncUpdate();
}

void VerodTwoValueSlider2::handleAsyncUpdate()
{
    updateNodes();
    // Also covers the handles: a move smaller than a pixel may leave a handle's whole-pixel bounds
    // unchanged, and then placing it causes no repaint by itself.
    repaint();
}

// The flag stops the mouse methods from acting on the low end, while the handle and label are
// disabled for their look. An open gesture is left for mouseUp to close.
void VerodTwoValueSlider2::setLoEnabled (bool enabled)
{
    m_loEnabled = enabled;
    m_loNode.setEnabled (enabled);
    m_loLabel.setEnabled (enabled);
    repaint();
}

// Works on the high end alone; disabling the whole component is a separate test at the start of
// the press, drag and double-click methods.
void VerodTwoValueSlider2::setHiEnabled (bool enabled)
{
    m_hiEnabled = enabled;
    m_hiNode.setEnabled (enabled);
    m_hiLabel.setEnabled (enabled);
    repaint();
}
} // namespace Verod::UI::Components
