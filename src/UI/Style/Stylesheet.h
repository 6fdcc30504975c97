/*
 * Supplies drawing code with named colours and with the outlines of a few small vector icons.
 * Plain shades stand near the top, and the role names below them either copy a shade or spell out
 * a hex value of their own. Changing a shade therefore recolours the roles that copy it, as
 * KNOB_FILL follows SECONDARY, and leaves the spelled-out ones as they were. The colours are
 * ready-made values, while the icons are only declared here and have to be decoded into a path
 * before drawing.
 */
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>

// The editor's shared colours and vector shapes.
namespace Verod::UI::Stylesheet
{

// The palette has internal linkage: every source file that includes this header builds its own
// copies, in this order, so an entry may copy or derive from any entry above it.
static const juce::Colour PRIMARY = juce::Colour::fromString("FF485B70");
// The eight hex digits are alpha, red, green and blue, in that order: FF5A6D7C is opaque with red
// 90, green 109 and blue 124.
static const juce::Colour SECONDARY = juce::Colour::fromString("FF5A6D7C");
static const juce::Colour TERTIARY = juce::Colour::fromString("FF2C456B");
static const juce::Colour LIGHT_GREY = juce::Colour::fromString("FFE7E7E7");
static const juce::Colour WHITE_GREY = juce::Colour::fromString("FFF5F5F5");
// The leading 00 is the alpha, so filling with this colour under normal blending leaves the pixels
// below as they were.
static const juce::Colour TRANSPARENT_BLACK = juce::Colour::fromString("00000000");
static const juce::Colour DARK_GREY = juce::Colour::fromString("FF7B7B7B");
static const juce::Colour WHITE = juce::Colour::fromString("FFFFFFFF");
static const juce::Colour MEDIUM_GREY = juce::Colour::fromString("FFCECECE");
// VerodLnF registers this as the combo box and popup menu background; the white bodies seen on
// screen are painted by its draw methods.
static const juce::Colour BTN_FILL = TRANSPARENT_BLACK;
static const juce::Colour BTN_TEXT = TERTIARY;
static const juce::Colour LABEL_TEXT = DARK_GREY;
static const juce::Colour BG_FILL = LIGHT_GREY;
static const juce::Colour BLUE = SECONDARY;
// Not the same entry as LABEL_COLOUR further down, which is the lighter 7B7B7B; the two names
// differ by one letter.
static const juce::Colour LABEL_COLOR = juce::Colour::fromString("ff696969");
static const juce::Colour BUTTON_INACTIVE = juce::Colour::fromString("ffdedede");
static const juce::Colour BUTTON_ACTIVE = juce::Colour::fromString("ff646464");
static const juce::Colour BUTTON_TXT_INACTIVE = juce::Colour::fromString("ff4d4d4d");
static const juce::Colour BUTTON_TXT_ACTIVE = juce::Colour::fromString("fff0f0f0");
static const juce::Colour BUTTON_ACTIVE_HOVER = juce::Colour::fromString("ff2C2C2C");
static const juce::Colour LABEL_COLOUR = DARK_GREY;
static const juce::Colour KEY_LABEL_BG_COLOUR = WHITE_GREY;
static const juce::Colour WHITE_NOTE_COLOUR = WHITE_GREY;
// The black keys take the blue-grey PRIMARY, not black, so a change of PRIMARY recolours them too.
static const juce::Colour BLACK_NOTE_COLOUR = PRIMARY;
static const juce::Colour WHITE_NOTE_COLOUR_DRAG_STROKE = TERTIARY;
static const juce::Colour WHITE_NOTE_COLOUR_DRAG_FILL = SECONDARY;
static const juce::Colour BLACK_NOTE_COLOUR_DRAG_STROKE = PRIMARY;
static const juce::Colour KEY_LABEL_COLOUR = juce::Colour::fromString("FFC0C0C0");
static const juce::Colour KEY_ACTIVE_FILL = juce::Colour::fromString("FFC0C0C0");
static const juce::Colour SELECTED_KEY_LABEL_COLOUR = PRIMARY;
static const juce::Colour KEY_SELECTED_BG_COLOUR = juce::Colour::fromString("FFE0E0E0");
static const juce::Colour KEY_BG_COLOUR = juce::Colour::fromString("FFE7E7E7");
// Registered under JUCE's slider track id, but VerodLnF::drawLinearSlider paints vertical and
// horizontal tracks with SLIDER_TRACK_BG and SLIDER_TRACK_FG, so a new look for those belongs
// there.
static const juce::Colour LINEAR_SLIDER_TRACK = SECONDARY;
static const juce::Colour LINEAR_SLIDER_BG = juce::Colour::fromString("FFCECECE");
static const juce::Colour LINEAR_SLIDER_THUMB = SECONDARY;
// withAlpha replaces the alpha and keeps red, green and blue, so this is PRIMARY at 30 percent and
// must stay below PRIMARY's definition.
static const juce::Colour SMALL_METER_BG = PRIMARY.withAlpha(0.3f);
static const juce::Colour CLIP_LIGHT = juce::Colour::fromString("FFF94C61");
static const juce::Colour COMBOBOX_BG = juce::Colour::fromString("FFAAAAAA");
static const juce::Colour POPUP_BG = juce::Colour::fromString("FFFF0000");
static const juce::Colour BORDER_COLOUR = juce::Colour::fromString("FF000000");
static const juce::Colour BUTTON_SEL_BG = WHITE;
static const juce::Colour BUTTON_ON_BG = juce::Colour::fromString("FFE7E7E7");
static const juce::Colour BUTTON_HOVER_BG = juce::Colour::fromString("FFE0E0E0");
// Holds the same value as BUTTON_HOVER_BG through a literal of its own, so editing one does not
// move the other.
static const juce::Colour BUTTON_OFF_BG = juce::Colour::fromString("FFE0E0E0");
static const juce::Colour BUTTON_SEL_TXT = SECONDARY;
static const juce::Colour BUTTON_ON_TXT = DARK_GREY;
static const juce::Colour BUTTON_OFF_TXT = juce::Colour::fromString("FFC0C0C0");
static const juce::Colour COMBO_BORDER = juce::Colour::fromString("FFE0E0E0");
static const juce::Colour COMBO_BORDER_HOVER = juce::Colour::fromString("FFC7C7C7");
// The colour drawComboBox really gives the arrow; the arrow colour id that VerodLnF registers is
// BTN_TEXT.
static const juce::Colour COMBO_ARROW_FILL = juce::Colour::fromString("FFCECECE");
// Equals SECONDARY today but is not a copy of it, so it has to be edited separately when SECONDARY
// changes.
static const juce::Colour COMBO_TXT = juce::Colour::fromString("FF5A6D7C");
// A translucent overlay rather than a solid shade: over white it gives roughly 230 per channel.
static const juce::Colour COMBO_HIGHLIGHT = juce::Colours::black.withAlpha(0.1f);
static const juce::Colour TEXT_SLIDER_BORDER = juce::Colour::fromString("FFCECECE");
static const juce::Colour TEXT_SLIDER_TXT = SECONDARY;
static const juce::Colour TEXT_SLIDER_TXT_INACT = juce::Colour::fromString("FFC0C0C0");
static const juce::Colour SLIDER_TRACK_BG = juce::Colour::fromString("FFCECECE");
static const juce::Colour SLIDER_TRACK_FG = SECONDARY;
static const juce::Colour SLIDER_HANDLE_BG = WHITE;
static const juce::Colour SLIDER_HANDLE_FG = SECONDARY;
static const juce::Colour COMBO_UNSEL_BG = LIGHT_GREY;
static const juce::Colour COMBO_SEL_BG = juce::Colour::fromString("FFE0E0E0");
static const juce::Colour KNOB_FILL = SECONDARY;
// White, whereas COMBO_SEL_BG is E0E0E0, so the two cannot stand in for each other.
static const juce::Colour COMBO_SEL_BG2 = WHITE;
static const juce::Colour COMBO_UNSEL_TXT = DARK_GREY;
static const juce::Colour COMBO_SEL_TXT = SECONDARY;
static const juce::Colour MACRO_KNOB_FILL = PRIMARY;
static const juce::Colour FX_EDIT_LABEL_COLOUR = DARK_GREY;
static const juce::Colour PRESET_CAT_HOVER_BG = PRIMARY;
static const juce::Colour PRESET_CAT_SEL_BG = PRIMARY;
static const juce::Colour PRESET_CAT_UNSEL_TXT = PRIMARY;
static const juce::Colour PRESET_CAT_HOVER_TXT = WHITE_GREY;
static const juce::Colour PRESET_CAT_SEL_TXT = WHITE_GREY;
static const juce::Colour PRESET_CAT_HOVER_ARROW = WHITE_GREY;
static const juce::Colour PRESET_CAT_SEL_ARROW = WHITE_GREY;
static const juce::Colour PRESET_PST_HOVER_BG = PRIMARY;
static const juce::Colour PRESET_PST_SEL_BG = PRIMARY;
static const juce::Colour PRESET_PST_UNSEL_TXT = DARK_GREY;
static const juce::Colour PRESET_PST_HOVER_TXT = WHITE_GREY;
static const juce::Colour PRESET_PST_SEL_TXT = WHITE_GREY;

// Shapes in JUCE's path stream format (Path::writePathToStream); load them with
// juce::Path::loadPathFromData (data, sizeof (data)).

// Two crossing strokes in a 24 by 24 box: the close button's cross.
extern const unsigned char CloseButton[38];

// A triangle with rounded corners, apex up at (26, 0), base along y = 45: the white keys' marker.
extern const unsigned char WhiteNoteTriangle[114];

// The same triangle pointing down, apex at (26, 45): the black keys' marker.
extern const unsigned char BlackNoteTriangle[114];

} // namespace Verod::UI::Stylesheet
