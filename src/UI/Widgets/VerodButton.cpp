/*
 * Draws the plugin editor's buttons and binds some of them to parameters. Constructors choose
 * pictures from the embedded image data through the shared image cache, and the paint methods pick
 * among them from toggle state, hover and press. Bound buttons go through attach(), which ties the
 * toggle state to a parameter in both directions, so a click or a parameter change ends in a
 * toggle state that the next paint reads. The three-state button also passes data from paint to
 * input: paint records the hit areas that mouseUp tests, so what a release does depends on what
 * was last drawn.
 */
#include "UI/Widgets/VerodButton.h"

#include "Core/Error.h"
#include "UI/Style/VerodLookAndFeel.h"
#include "VerodImageData.h"

#include <exception>

namespace Verod::UI::Components
{
namespace Palette = Verod::UI::Stylesheet;

namespace
{
// Pastes the image's name and its Size constant together, so both must exist in Assets::Images
// under matching names. The cache finds an image by its data, so buttons showing the same picture
// share one decoded copy while it stays cached.
#define VEROD_IMAGE(name) juce::ImageCache::getFromMemory (Assets::Images::name, Assets::Images::name##Size)

// Ignores the picture's proportions and draws with the context's current opacity, so callers set
// the opacity before calling.
void drawStretched (juce::Graphics& g, const juce::Image& image, juce::Rectangle<int> area)
{
    g.drawImage (image, area.toFloat(), juce::RectanglePlacement::stretchToFit);
}

[[noreturn]] void invalidIcon()
{
    Verod::Core::Error() << "Invalid icon type in VerodIconButton constructor";
    std::terminate();
}

// The attachment sets the button to the parameter's current value as it is built, then follows
// changes both ways. It refers to the button and the manager's state, so the caller must keep it
// no longer than either.
std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> attach (ParameterManager& manager,
                                                                              const ParameterManager::ParamData& param,
                                                                              juce::Button& button)
{
    return std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (manager.getAPVTS(), param.id, button);
}
} // namespace

// ---------------------------------------------------------------------------------------------

TabButton::TabButton (const juce::String& buttonText) : juce::TextButton (buttonText)
{
}

TabButton::~TabButton() = default;

// Overrides paint itself rather than paintButton, so none of the framework's text button drawing
// appears. The caption is the component name given at construction; a later setButtonText would
// not change it.
void TabButton::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds();
    const bool on = getToggleState();
    if (on)
    {
        g.setColour (Palette::KEY_LABEL_BG_COLOUR);
        g.fillRect (bounds.reduced (1));
    }

    // Hover is tested before the toggle state, so an unselected tab under the pointer takes the
    // selected text colour at 80 percent but gets no background.
    if (isMouseOver())
        g.setColour (Palette::BUTTON_SEL_TXT.withAlpha (0.8f));
    else
        g.setColour (on ? Palette::BUTTON_SEL_TXT : Palette::BUTTON_OFF_TXT);
    g.setFont (Palette::getNexaExtraBold().withPointHeight (14.0f));
    g.drawText (getName(), bounds, juce::Justification::centred, true);
}

// ---------------------------------------------------------------------------------------------

OctaveButton::OctaveButton (const juce::String& buttonText) : juce::TextButton (buttonText)
{
}

OctaveButton::~OctaveButton() = default;

void OctaveButton::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds();
    if (getToggleState())
        g.setColour (Palette::KEY_ACTIVE_FILL);
    else
        g.setColour (isMouseOver() ? Palette::BUTTON_HOVER_BG : Palette::BUTTON_ON_BG);

    // The square as wide as the button, centred vertically, one pixel in on every side.
    const int side = bounds.getWidth();
    // With a 20 by 30 button, side is 20 and the square starts at y (30 - 20) / 2 + 1 = 6 with
    // sides of 18. A button wider than tall gives a negative offset, and the component's bounds
    // clip the overhang. The clamp to 0 keeps widths below 2 from producing a negative size.
    const juce::Rectangle<int> square (bounds.getX() + 1, bounds.getY() + (bounds.getHeight() - side) / 2 + 1,
                                       juce::jmax (0, side - 2), juce::jmax (0, side - 2));
    g.fillRoundedRectangle (square.toFloat(), 5.0f);

    g.setColour (Palette::BUTTON_SEL_TXT);
    g.setFont (Palette::getFontAwesomeSolid().withPointHeight (11.0f));
    g.drawText (getName(), bounds, juce::Justification::centred, true);
}

// ---------------------------------------------------------------------------------------------

VerodCloseButton::VerodCloseButton()
{
    m_path.loadPathFromData (Palette::CloseButton, sizeof (Palette::CloseButton));
    // paint reads the hover state, and a plain Component does not repaint itself when the pointer
    // enters or leaves.
    setRepaintsOnMouseActivity (true);
}

VerodCloseButton::~VerodCloseButton() = default;

void VerodCloseButton::mouseUp (const juce::MouseEvent&)
{
    if (onMouseUp)
        onMouseUp();
}

void VerodCloseButton::paint (juce::Graphics& g)
{
    g.setColour (Palette::LABEL_COLOUR.withAlpha (isMouseOver() ? 1.0f : 0.5f));
    g.strokePath (m_path, juce::PathStrokeType (2.0f));
}

void VerodCloseButton::resized()
{
    // The stored path is replaced by its fitted version, and the next resize starts from that one.
    // Keeping the proportions means repeated fits scale the cross without distorting it.
    m_path.applyTransform (m_path.getTransformToScaleToFit (getLocalBounds().toFloat(), true, juce::Justification::centred));
}

// ---------------------------------------------------------------------------------------------

VerodIconButton::VerodIconButton (Icon icon) : m_icon (icon), m_dimOnHover (true)
{
    setRepaintsOnMouseActivity (true);

    struct Pictures
    {
        juce::Image on, off;
    };
    auto one = [] (juce::Image image) { return Pictures { image, image }; };

    Pictures pictures;
    switch (icon)
    {
        case Icon::Bank: pictures = one (VEROD_IMAGE (bank_icon_png)); break;
        case Icon::Randomize: pictures = { VEROD_IMAGE (randomize_on_png), VEROD_IMAGE (randomize_off_png) }; break;
        case Icon::CustomDial: pictures = one (VEROD_IMAGE (custom_dial_png)); break;
        case Icon::Edit: pictures = one (VEROD_IMAGE (btn_edit_png)); break;
        case Icon::Favourite: pictures = one (VEROD_IMAGE (btn_favourite_png)); break;
        case Icon::Power: pictures = one (VEROD_IMAGE (edit_fx_power_png)); break;
        case Icon::FxAdvanced: pictures = one (VEROD_IMAGE (edit_fx_adv_png)); break;
        case Icon::PhraseBack: pictures = one (VEROD_IMAGE (phrase_back_png)); break;
        case Icon::PhraseForward: pictures = one (VEROD_IMAGE (phrase_fwd_png)); break;
        case Icon::PhraseBackForward: pictures = one (VEROD_IMAGE (phrase_backfwd_png)); break;
        case Icon::PhraseLoop: pictures = one (VEROD_IMAGE (phrase_loop_png)); break;
        case Icon::PhraseRandom: pictures = { VEROD_IMAGE (phrase_random_on_png), VEROD_IMAGE (phrase_random_off_png) }; break;
        case Icon::Drag: pictures = one (VEROD_IMAGE (drag_icon_png)); break;
        case Icon::DelayLink: pictures = one (VEROD_IMAGE (delay_link_icon_png)); break;
        case Icon::DragDropGrip: pictures = one (VEROD_IMAGE (drag_drop_grip_png)); break;
        case Icon::Keyboard: pictures = { VEROD_IMAGE (keyboard_png), VEROD_IMAGE (keyboard_off_png) }; break;
        default: invalidIcon();
    }
    m_onImage = pictures.on;
    m_offImage = pictures.off;
    if (icon == Icon::Power)
        m_dimOnHover = false;
}

VerodIconButton::~VerodIconButton() = default;

// The toggle state matters only for the keyboard icon. Randomize and PhraseRandom show their on
// picture while the mouse button is held, and the other icons draw the off slot, which for them
// holds the same image as the on slot.
void VerodIconButton::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds();
    const bool hovered = isMouseOver();
    const bool held = isMouseButtonDown();

    if (m_icon == Icon::Keyboard)
    {
        g.setColour (juce::Colour::fromString ("#FFE7E7E7"));
        g.fillRoundedRectangle (bounds.toFloat(), 3.0f);
        // Set after the tile is filled, so hover fades the picture and not the tile. In a 24 by 20
        // button the 14-pixel picture lands at 5, 3.
        g.setOpacity (isMouseOverOrDragging() ? 0.75f : 1.0f);
        drawStretched (g, getToggleState() ? m_onImage : m_offImage,
                       { bounds.getX() + (bounds.getWidth() - 14) / 2, bounds.getY() + (bounds.getHeight() - 14) / 2, 14, 14 });
        return;
    }

    if (m_icon == Icon::PhraseRandom)
    {
        // Both insets are a quarter of the width.
        const int inset = bounds.getWidth() / 4;
        // A 20 by 16 button gives an inset of 5 and an area of 10 by 6. The inset comes from the
        // width alone, so a wide, low button could reach a negative height, which the clamp turns
        // into 0.
        const juce::Rectangle<int> area (bounds.getX() + inset, bounds.getY() + inset,
                                         juce::jmax (0, bounds.getWidth() - 2 * inset),
                                         juce::jmax (0, bounds.getHeight() - 2 * inset));
        if (held)
        {
            g.setOpacity (1.0f);
            drawStretched (g, m_onImage, area);
            return;
        }
        if (m_dimOnHover)
            g.setOpacity (hovered ? 0.75f : 1.0f);
        drawStretched (g, m_offImage, area);
        return;
    }

    if (m_icon == Icon::Randomize && held)
    {
        g.setOpacity (1.0f);
        drawStretched (g, m_onImage, bounds);
        return;
    }

    if (m_dimOnHover)
    {
        // Randomize rests at 75 percent and drops to 50 under the pointer, while the other dimming
        // icons rest at full opacity and drop to 75.
        if (m_icon == Icon::Randomize)
            g.setOpacity (hovered ? 0.5f : 0.75f);
        else
            g.setOpacity (hovered ? 0.75f : 1.0f);
    }
    drawStretched (g, m_offImage, bounds);
}

void VerodIconButton::resized()
{
}

// ---------------------------------------------------------------------------------------------

VerodIconButton2::VerodIconButton2 (Icon icon, const ParameterManager::ParamData& param, ParameterManager& manager)
    : m_icon (icon), m_dimOnHover (true), m_paramData (&param), m_parameterManager (&manager)
{
    // The range test stands in for a default case in the switch below, and it runs before the
    // button is bound. A new enumerator placed after Pendulum must move the upper bound too, or it
    // ends the process. The numbers are not interchangeable with VerodIconButton's: 10 is Loop
    // here and PhraseLoop there, 14 is Pendulum here and DragDropGrip there.
    if (static_cast<int> (icon) < static_cast<int> (Icon::Bank) || static_cast<int> (icon) > static_cast<int> (Icon::Pendulum))
        invalidIcon();

    m_attachment = attach (manager, param, *this);
    setRepaintsOnMouseActivity (true);

    struct Pictures
    {
        juce::Image on, off;
    };
    auto one = [] (juce::Image image) { return Pictures { image, image }; };

    Pictures pictures;
    switch (icon)
    {
        case Icon::Bank: pictures = one (VEROD_IMAGE (bank_icon_png)); break;
        case Icon::Randomize: pictures = { VEROD_IMAGE (randomize_on_png), VEROD_IMAGE (randomize_off_png) }; break;
        case Icon::CustomDial: pictures = { VEROD_IMAGE (custom_dial_on_png), VEROD_IMAGE (custom_dial_png) }; break;
        case Icon::Edit: pictures = one (VEROD_IMAGE (btn_edit_png)); break;
        case Icon::Favourite: pictures = one (VEROD_IMAGE (btn_favourite_png)); break;
        case Icon::Power: pictures = { VEROD_IMAGE (edit_fx_power_png), VEROD_IMAGE (edit_fx_power_off_png) }; break;
        case Icon::FxAdvanced: pictures = { VEROD_IMAGE (edit_fx_adv_close_png), VEROD_IMAGE (edit_fx_adv_png) }; break;
        case Icon::PhraseBack: pictures = one (VEROD_IMAGE (phrase_back_png)); break;
        case Icon::PhraseForward: pictures = one (VEROD_IMAGE (phrase_fwd_png)); break;
        case Icon::PhraseBackForward: pictures = one (VEROD_IMAGE (phrase_backfwd_png)); break;
        case Icon::Loop: pictures = { VEROD_IMAGE (arrow_loop_on_png), VEROD_IMAGE (arrow_loop_off_png) }; break;
        case Icon::PhraseRandom: pictures = { VEROD_IMAGE (phrase_random_on_png), VEROD_IMAGE (phrase_random_off_png) }; break;
        case Icon::Drag: pictures = one (VEROD_IMAGE (drag_icon_png)); break;
        case Icon::DelayLink: pictures = { VEROD_IMAGE (delay_link_icon_on_png), VEROD_IMAGE (delay_link_icon_png) }; break;
        case Icon::Pendulum: pictures = { VEROD_IMAGE (arrow_pendulum_on_png), VEROD_IMAGE (arrow_pendulum_off_png) }; break;
    }
    m_onImage = pictures.on;
    m_offImage = pictures.off;
    if (icon == Icon::Power)
        m_dimOnHover = false;
}

VerodIconButton2::~VerodIconButton2()
{
    // Detach from the parameter first, so no change reaches a half-destroyed button.
    m_attachment.reset();
}

// Loop and Pendulum dim under the pointer in both states. The others dim only while off, and the
// power icon not at all.
void VerodIconButton2::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds();
    const bool on = getToggleState();

    if (m_icon == Icon::Loop || m_icon == Icon::Pendulum)
    {
        g.setColour (juce::Colour::fromString ("#FFE7E7E7"));
        g.fillRoundedRectangle (bounds.toFloat(), 3.0f);
        g.setOpacity (isMouseOverOrDragging() ? 0.75f : 1.0f);
        drawStretched (g, on ? m_onImage : m_offImage,
                       { bounds.getX() + (bounds.getWidth() - 20) / 2, bounds.getY() + (bounds.getHeight() - 20) / 2, 20, 20 });
        return;
    }

    if (on)
    {
        drawStretched (g, m_onImage, bounds);
        return;
    }
    if (m_dimOnHover)
        g.setOpacity (isMouseOver() ? 0.75f : 1.0f);
    drawStretched (g, m_offImage, bounds);
}

void VerodIconButton2::resized()
{
}

// ---------------------------------------------------------------------------------------------

VerodTwoStateButton::VerodTwoStateButton (juce::String name, const ParameterManager::ParamData& param,
                                          ParameterManager& manager)
    : juce::ToggleButton (name),
      m_paramData (&param),
      m_parameterManager (&manager),
      m_attachment (attach (manager, param, *this))
{
    setRepaintsOnMouseActivity (true);
    // Set with withHeight, unlike the point heights used for the other fonts here, so 18 is the
    // full font height and not a point size.
    m_font = Palette::getNexaRegular().withHeight (18.0f);
    m_shadow = VEROD_IMAGE (two_state_button_shadow_png);
}

VerodTwoStateButton::~VerodTwoStateButton() = default;

void VerodTwoStateButton::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds();
    // A 100 by 40 button has its face at 4, 3 with size 92 by 30. The margin, widest at the bottom
    // with 7 pixels, is where the shadow shows around the face.
    const juce::Rectangle<int> face (bounds.getX() + 4, bounds.getY() + 3, juce::jmax (0, bounds.getWidth() - 8),
                                     juce::jmax (0, bounds.getHeight() - 10));
    juce::Colour faceColour, textColour;
    if (getToggleState())
    {
        g.drawImage (m_shadow, bounds.toFloat(), juce::RectanglePlacement::fillDestination);
        faceColour = Palette::BUTTON_SEL_BG;
        textColour = Palette::BUTTON_SEL_TXT;
    }
    else
    {
        faceColour = isMouseOverOrDragging() ? Palette::BUTTON_OFF_BG : Palette::BUTTON_ON_BG;
        textColour = Palette::BUTTON_ON_TXT;
    }

    g.setColour (faceColour);
    g.fillRoundedRectangle (face.toFloat(), 3.0f);
    g.setColour (textColour);
    g.setFont (m_font);
    g.drawFittedText (getName(), face, juce::Justification::centred, 1);
}

void VerodTwoStateButton::resized()
{
}

// ---------------------------------------------------------------------------------------------

VerodTwoStateSwitch::VerodTwoStateSwitch (juce::String name, const ParameterManager::ParamData& param,
                                          ParameterManager& manager, bool alternative)
    : juce::ToggleButton (name),
      m_paramData (&param),
      m_parameterManager (&manager),
      m_attachment (attach (manager, param, *this))
{
    setRepaintsOnMouseActivity (true);
    // Only the off pictures have a second version; both variants share the on pair.
    m_offImage = alternative ? VEROD_IMAGE (switch_off_default2_png) : VEROD_IMAGE (switch_off_default_png);
    m_offHoverImage = alternative ? VEROD_IMAGE (switch_off_hover2_png) : VEROD_IMAGE (switch_off_hover_png);
    m_onImage = VEROD_IMAGE (switch_on_default_png);
    m_onHoverImage = VEROD_IMAGE (switch_on_hover_png);
}

VerodTwoStateSwitch::~VerodTwoStateSwitch() = default;

void VerodTwoStateSwitch::paint (juce::Graphics& g)
{
    const bool hovered = isMouseOverOrDragging();
    // The toggle state picks the pair, then hover picks within it. isMouseOverOrDragging stays
    // true while a press is dragged off the switch, so the hover picture holds until the release.
    const auto& image = getToggleState() ? (hovered ? m_onHoverImage : m_onImage) : (hovered ? m_offHoverImage : m_offImage);
    drawStretched (g, image, getLocalBounds());
}

void VerodTwoStateSwitch::resized()
{
}

const ParameterManager::ParamData* VerodTwoStateSwitch::getParam() const
{
    // The address passed at construction is handed back, so the parameter data must outlive the
    // switch.
    return m_paramData;
}

// ---------------------------------------------------------------------------------------------

VerodThreeStateButton::VerodThreeStateButton (juce::String label, int index, const ParameterManager::ParamData& param,
                                              ParameterManager& manager)
    : m_label (std::move (label)),
      m_index (index),
      m_selected (false),
      m_paramData (&param),
      m_parameterManager (&manager),
      m_attachment (attach (manager, param, *this))
{
    // The base gets no name here; paint draws m_label instead.
    setRepaintsOnMouseActivity (true);
    m_powerOffImage = VEROD_IMAGE (power_icon_off_png);
    m_powerOnImage = VEROD_IMAGE (power_icon_on_png);
    m_powerSelectedImage = VEROD_IMAGE (power_icon_sel_png);
    m_font = Palette::getNexaRegular().withPointHeight (14.0f);
    setClickingTogglesState (true);
}

VerodThreeStateButton::~VerodThreeStateButton() = default;

// Replaces the framework's release handling, so a mouse click toggles the parameter only through
// the power area. If the pointer was away at the last paint, the label area covers the whole
// button and a release anywhere inside selects.
void VerodThreeStateButton::mouseUp (const juce::MouseEvent& event)
{
    // Hit areas are those of the last paint; before the first paint both are empty.
    const auto position = event.getEventRelativeTo (this).getPosition();
    if (m_labelArea.contains (position))
    {
        // The button does not mark itself selected; it reports its index and relies on the owner
        // to call setSelected. Under a parent that is not a SelectionOwner the cast gives null and
        // the release only repaints.
        if (auto* owner = dynamic_cast<SelectionOwner*> (getParentComponent()))
            owner->setSelectedButton (m_index);
        repaint();
        return;
    }
    // The notification is needed for the attachment to pass the new state on to the parameter;
    // without it only the button would change.
    if (m_powerArea.contains (position))
        setToggleState (! getToggleState(), juce::sendNotificationSync);
}

void VerodThreeStateButton::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds();
    const bool on = getToggleState();
    m_labelArea = bounds;

    // These defaults also serve a selected button whose parameter is off: it gets the selected
    // background but keeps the off text colour and icon.
    const juce::Image* power = &m_powerOffImage;
    juce::Colour textColour = Palette::BUTTON_OFF_TXT;
    if (m_selected || on)
    {
        g.setColour (m_selected ? Palette::BUTTON_SEL_BG : Palette::BUTTON_ON_BG);
        g.fillRoundedRectangle (bounds.toFloat(), 3.0f);
        if (m_selected && on)
        {
            textColour = Palette::BUTTON_SEL_TXT;
            power = &m_powerSelectedImage;
        }
        else if (on)
        {
            textColour = Palette::BUTTON_ON_TXT;
            power = &m_powerOnImage;
        }
    }
    else
    {
        g.setColour (Palette::BUTTON_OFF_BG);
        g.drawRoundedRectangle (bounds.toFloat().reduced (0.5f), 3.0f, 1.0f);
    }

    const bool hovered = isMouseOverOrDragging();
    if (hovered)
    {
        // A 100 by 24 button splits into a power area of 24 by 24 at x 0 and a label area 76 wide
        // from x 24. The icon is then 16 by 16 at 5, 4, and the divider runs from y 3 to 21 at x
        // 24.
        const int side = juce::jmin (bounds.getWidth(), bounds.getHeight());
        m_powerArea = { bounds.getX(), bounds.getY(), side, bounds.getHeight() };
        m_labelArea = { bounds.getX() + side, bounds.getY(), bounds.getWidth() - side, bounds.getHeight() };
        drawStretched (g, *power,
                       { bounds.getX() + 5, bounds.getY() + 4, juce::jmax (0, side - 8), juce::jmax (0, bounds.getHeight() - 8) });

        const bool darkDivider = ! m_selected && on;
        g.setColour (juce::Colour::fromString (darkDivider ? "#FFC0C0C0" : "#FFE0E0E0"));
        g.fillRect (juce::Rectangle<int> (m_labelArea.getX(), m_labelArea.getY() + 3, 1, juce::jmax (0, m_labelArea.getHeight() - 6)));
    }
    else
    {
        // Clearing it keeps a release from hitting an icon that is no longer shown.
        m_powerArea = {};
    }

    g.setColour (textColour);
    g.setFont (m_font);
    g.drawFittedText (m_label, hovered ? m_labelArea.translated (-5, 0) : m_labelArea, juce::Justification::centred, 1);
}

void VerodThreeStateButton::resized()
{
}

void VerodThreeStateButton::setSelected (bool selected)
{
    m_selected = selected;
}
} // namespace Verod::UI::Components
