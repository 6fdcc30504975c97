/*
 * Pins the stylesheet's colours and embedded vector shapes to exact values. Colours are compared
 * as packed ARGB numbers. Shapes go through two stages: load turns the stored bytes into a
 * juce::Path whose elements countElements tallies, and encode serialises a path built by hand so
 * that its bytes can be compared with the stored ones. The tallies say what kind of difference
 * there is, while the byte comparison catches changes in coordinates, element order or direction.
 */
#include "UI/Style/Stylesheet.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace
{

namespace Stylesheet = Verod::UI::Stylesheet;

TEST(StylesheetTest, PaletteHoldsTheExpectedArgbValues)
{
    // argb is packed as 0xAARRGGBB, so the leading byte is opacity: 0x4C485B70 is 0x485B70 at
    // alpha 76 of 255.
    struct Entry
    {
        const char* name;
        juce::Colour colour;
        std::uint32_t argb;
    };
    // Several names share a value, such as SECONDARY and BLUE, yet each has its own row, so
    // changing one alone is noticed. Near-identical names can differ: LABEL_COLOR is 0xFF696969
    // but LABEL_COLOUR is 0xFF7B7B7B. A deliberate colour change has to be made here as well.
    const Entry palette[] = {
        { "PRIMARY", Stylesheet::PRIMARY, 0xFF485B70u },
        { "SECONDARY", Stylesheet::SECONDARY, 0xFF5A6D7Cu },
        { "TERTIARY", Stylesheet::TERTIARY, 0xFF2C456Bu },
        { "LIGHT_GREY", Stylesheet::LIGHT_GREY, 0xFFE7E7E7u },
        { "WHITE_GREY", Stylesheet::WHITE_GREY, 0xFFF5F5F5u },
        { "TRANSPARENT_BLACK", Stylesheet::TRANSPARENT_BLACK, 0x00000000u },
        { "DARK_GREY", Stylesheet::DARK_GREY, 0xFF7B7B7Bu },
        { "WHITE", Stylesheet::WHITE, 0xFFFFFFFFu },
        { "MEDIUM_GREY", Stylesheet::MEDIUM_GREY, 0xFFCECECEu },
        { "BTN_FILL", Stylesheet::BTN_FILL, 0x00000000u },
        { "BTN_TEXT", Stylesheet::BTN_TEXT, 0xFF2C456Bu },
        { "LABEL_TEXT", Stylesheet::LABEL_TEXT, 0xFF7B7B7Bu },
        { "BG_FILL", Stylesheet::BG_FILL, 0xFFE7E7E7u },
        { "BLUE", Stylesheet::BLUE, 0xFF5A6D7Cu },
        { "LABEL_COLOR", Stylesheet::LABEL_COLOR, 0xFF696969u },
        { "BUTTON_INACTIVE", Stylesheet::BUTTON_INACTIVE, 0xFFDEDEDEu },
        { "BUTTON_ACTIVE", Stylesheet::BUTTON_ACTIVE, 0xFF646464u },
        { "BUTTON_TXT_INACTIVE", Stylesheet::BUTTON_TXT_INACTIVE, 0xFF4D4D4Du },
        { "BUTTON_TXT_ACTIVE", Stylesheet::BUTTON_TXT_ACTIVE, 0xFFF0F0F0u },
        { "BUTTON_ACTIVE_HOVER", Stylesheet::BUTTON_ACTIVE_HOVER, 0xFF2C2C2Cu },
        { "LABEL_COLOUR", Stylesheet::LABEL_COLOUR, 0xFF7B7B7Bu },
        { "KEY_LABEL_BG_COLOUR", Stylesheet::KEY_LABEL_BG_COLOUR, 0xFFF5F5F5u },
        { "WHITE_NOTE_COLOUR", Stylesheet::WHITE_NOTE_COLOUR, 0xFFF5F5F5u },
        { "BLACK_NOTE_COLOUR", Stylesheet::BLACK_NOTE_COLOUR, 0xFF485B70u },
        { "WHITE_NOTE_COLOUR_DRAG_STROKE", Stylesheet::WHITE_NOTE_COLOUR_DRAG_STROKE, 0xFF2C456Bu },
        { "WHITE_NOTE_COLOUR_DRAG_FILL", Stylesheet::WHITE_NOTE_COLOUR_DRAG_FILL, 0xFF5A6D7Cu },
        { "BLACK_NOTE_COLOUR_DRAG_STROKE", Stylesheet::BLACK_NOTE_COLOUR_DRAG_STROKE, 0xFF485B70u },
        { "KEY_LABEL_COLOUR", Stylesheet::KEY_LABEL_COLOUR, 0xFFC0C0C0u },
        { "KEY_ACTIVE_FILL", Stylesheet::KEY_ACTIVE_FILL, 0xFFC0C0C0u },
        { "SELECTED_KEY_LABEL_COLOUR", Stylesheet::SELECTED_KEY_LABEL_COLOUR, 0xFF485B70u },
        { "KEY_SELECTED_BG_COLOUR", Stylesheet::KEY_SELECTED_BG_COLOUR, 0xFFE0E0E0u },
        { "KEY_BG_COLOUR", Stylesheet::KEY_BG_COLOUR, 0xFFE7E7E7u },
        { "LINEAR_SLIDER_TRACK", Stylesheet::LINEAR_SLIDER_TRACK, 0xFF5A6D7Cu },
        { "LINEAR_SLIDER_BG", Stylesheet::LINEAR_SLIDER_BG, 0xFFCECECEu },
        { "LINEAR_SLIDER_THUMB", Stylesheet::LINEAR_SLIDER_THUMB, 0xFF5A6D7Cu },
        { "SMALL_METER_BG", Stylesheet::SMALL_METER_BG, 0x4C485B70u },
        { "CLIP_LIGHT", Stylesheet::CLIP_LIGHT, 0xFFF94C61u },
        { "COMBOBOX_BG", Stylesheet::COMBOBOX_BG, 0xFFAAAAAAu },
        { "POPUP_BG", Stylesheet::POPUP_BG, 0xFFFF0000u },
        { "BORDER_COLOUR", Stylesheet::BORDER_COLOUR, 0xFF000000u },
        { "BUTTON_SEL_BG", Stylesheet::BUTTON_SEL_BG, 0xFFFFFFFFu },
        { "BUTTON_ON_BG", Stylesheet::BUTTON_ON_BG, 0xFFE7E7E7u },
        { "BUTTON_HOVER_BG", Stylesheet::BUTTON_HOVER_BG, 0xFFE0E0E0u },
        { "BUTTON_OFF_BG", Stylesheet::BUTTON_OFF_BG, 0xFFE0E0E0u },
        { "BUTTON_SEL_TXT", Stylesheet::BUTTON_SEL_TXT, 0xFF5A6D7Cu },
        { "BUTTON_ON_TXT", Stylesheet::BUTTON_ON_TXT, 0xFF7B7B7Bu },
        { "BUTTON_OFF_TXT", Stylesheet::BUTTON_OFF_TXT, 0xFFC0C0C0u },
        { "COMBO_BORDER", Stylesheet::COMBO_BORDER, 0xFFE0E0E0u },
        { "COMBO_BORDER_HOVER", Stylesheet::COMBO_BORDER_HOVER, 0xFFC7C7C7u },
        { "COMBO_ARROW_FILL", Stylesheet::COMBO_ARROW_FILL, 0xFFCECECEu },
        { "COMBO_TXT", Stylesheet::COMBO_TXT, 0xFF5A6D7Cu },
        { "COMBO_HIGHLIGHT", Stylesheet::COMBO_HIGHLIGHT, 0x1A000000u },
        { "TEXT_SLIDER_BORDER", Stylesheet::TEXT_SLIDER_BORDER, 0xFFCECECEu },
        { "TEXT_SLIDER_TXT", Stylesheet::TEXT_SLIDER_TXT, 0xFF5A6D7Cu },
        { "TEXT_SLIDER_TXT_INACT", Stylesheet::TEXT_SLIDER_TXT_INACT, 0xFFC0C0C0u },
        { "SLIDER_TRACK_BG", Stylesheet::SLIDER_TRACK_BG, 0xFFCECECEu },
        { "SLIDER_TRACK_FG", Stylesheet::SLIDER_TRACK_FG, 0xFF5A6D7Cu },
        { "SLIDER_HANDLE_BG", Stylesheet::SLIDER_HANDLE_BG, 0xFFFFFFFFu },
        { "SLIDER_HANDLE_FG", Stylesheet::SLIDER_HANDLE_FG, 0xFF5A6D7Cu },
        { "COMBO_UNSEL_BG", Stylesheet::COMBO_UNSEL_BG, 0xFFE7E7E7u },
        { "COMBO_SEL_BG", Stylesheet::COMBO_SEL_BG, 0xFFE0E0E0u },
        { "KNOB_FILL", Stylesheet::KNOB_FILL, 0xFF5A6D7Cu },
        { "COMBO_SEL_BG2", Stylesheet::COMBO_SEL_BG2, 0xFFFFFFFFu },
        { "COMBO_UNSEL_TXT", Stylesheet::COMBO_UNSEL_TXT, 0xFF7B7B7Bu },
        { "COMBO_SEL_TXT", Stylesheet::COMBO_SEL_TXT, 0xFF5A6D7Cu },
        { "MACRO_KNOB_FILL", Stylesheet::MACRO_KNOB_FILL, 0xFF485B70u },
        { "FX_EDIT_LABEL_COLOUR", Stylesheet::FX_EDIT_LABEL_COLOUR, 0xFF7B7B7Bu },
        { "PRESET_CAT_HOVER_BG", Stylesheet::PRESET_CAT_HOVER_BG, 0xFF485B70u },
        { "PRESET_CAT_SEL_BG", Stylesheet::PRESET_CAT_SEL_BG, 0xFF485B70u },
        { "PRESET_CAT_UNSEL_TXT", Stylesheet::PRESET_CAT_UNSEL_TXT, 0xFF485B70u },
        { "PRESET_CAT_HOVER_TXT", Stylesheet::PRESET_CAT_HOVER_TXT, 0xFFF5F5F5u },
        { "PRESET_CAT_SEL_TXT", Stylesheet::PRESET_CAT_SEL_TXT, 0xFFF5F5F5u },
        { "PRESET_CAT_HOVER_ARROW", Stylesheet::PRESET_CAT_HOVER_ARROW, 0xFFF5F5F5u },
        { "PRESET_CAT_SEL_ARROW", Stylesheet::PRESET_CAT_SEL_ARROW, 0xFFF5F5F5u },
        { "PRESET_PST_HOVER_BG", Stylesheet::PRESET_PST_HOVER_BG, 0xFF485B70u },
        { "PRESET_PST_SEL_BG", Stylesheet::PRESET_PST_SEL_BG, 0xFF485B70u },
        { "PRESET_PST_UNSEL_TXT", Stylesheet::PRESET_PST_UNSEL_TXT, 0xFF7B7B7Bu },
        { "PRESET_PST_HOVER_TXT", Stylesheet::PRESET_PST_HOVER_TXT, 0xFFF5F5F5u },
        { "PRESET_PST_SEL_TXT", Stylesheet::PRESET_PST_SEL_TXT, 0xFFF5F5F5u },
    };
    for (const auto& entry : palette)
        EXPECT_EQ(entry.colour.getARGB(), entry.argb) << entry.name;
}

// Tally of the element kinds in a path. There is no field for quadratic curves, because
// countElements reports those as failures.
struct PathCounts
{
    int subPaths = 0;
    int lines = 0;
    int cubics = 0;
    int closes = 0;
};

// A quadratic segment marks the calling test as failed without stopping it, so the remaining
// elements are still counted and the caller's own checks still run.
PathCounts countElements(const juce::Path& path)
{
    PathCounts counts;
    juce::Path::Iterator element(path);
    // next() has to run before elementType is read, as it loads the first element too; it returns
    // false at the end, so an empty path gives all zeros.
    while (element.next())
    {
        switch (element.elementType)
        {
            case juce::Path::Iterator::startNewSubPath: ++counts.subPaths; break;
            case juce::Path::Iterator::lineTo: ++counts.lines; break;
            case juce::Path::Iterator::cubicTo: ++counts.cubics; break;
            case juce::Path::Iterator::closePath: ++counts.closes; break;
            case juce::Path::Iterator::quadraticTo: ADD_FAILURE() << "unexpected quadratic segment"; break;
        }
    }
    return counts;
}

// Reads JUCE's binary path format, the one encode writes. size must be the real length of the
// array, which is why callers use sizeof on the array itself and not on a pointer.
juce::Path load(const unsigned char* data, size_t size)
{
    juce::Path path;
    path.loadPathFromData(data, size);
    return path;
}

// The counterpart of load. The result is a copy, since the stream's buffer goes away when the
// function returns.
std::vector<unsigned char> encode(const juce::Path& path)
{
    juce::MemoryOutputStream stream;
    path.writePathToStream(stream);
    const auto* bytes = static_cast<const unsigned char*>(stream.getData());
    // Two pointers in braces pick the vector's range constructor, as they can't convert to
    // unsigned char elements; the bytes from the first up to the second are copied.
    return { bytes, bytes + stream.getDataSize() };
}

TEST(StylesheetTest, CloseButtonIsTwoOpenCrossingStrokes)
{
    const auto path = load(Stylesheet::CloseButton, sizeof(Stylesheet::CloseButton));
    const auto counts = countElements(path);
    EXPECT_TRUE(path.isUsingNonZeroWinding());
    EXPECT_EQ(counts.subPaths, 2);
    EXPECT_EQ(counts.lines, 2);
    // Neither stroke is closed, and a lone straight line encloses no area, so this shape has to be
    // stroked to be seen; filling it would show nothing.
    EXPECT_EQ(counts.closes, 0);
    // Both diagonals span 5 to 19 on each axis, hence an origin of (5, 5) and a size of 14.
    EXPECT_EQ(path.getBounds(), juce::Rectangle<float>(5.0f, 5.0f, 14.0f, 14.0f));

    // The order and direction of the strokes matter: drawing the second from (19, 5) to (5, 19)
    // would look the same but encode to different bytes.
    juce::Path expected;
    expected.startNewSubPath(5.0f, 5.0f);
    expected.lineTo(19.0f, 19.0f);
    expected.startNewSubPath(5.0f, 19.0f);
    expected.lineTo(19.0f, 5.0f);
    EXPECT_EQ(encode(expected), std::vector<unsigned char>(std::begin(Stylesheet::CloseButton), std::end(Stylesheet::CloseButton)));
}

TEST(StylesheetTest, NoteTrianglesAreClosedWithThreeRoundedCorners)
{
    // Points upwards: the rounded apex is centred on x 26 near the top and the flat side lies at y
    // 45. Each cubicTo rounds one corner.
    juce::Path white;
    white.startNewSubPath(23.4019f, 1.5f);
    white.cubicTo(24.5566f, -0.500003f, 27.4434f, -0.5f, 28.5981f, 1.5f);
    white.lineTo(51.1147f, 40.5f);
    white.cubicTo(52.2694f, 42.5f, 50.8261f, 45.0f, 48.5167f, 45.0f);
    white.lineTo(3.48334f, 45.0f);
    white.cubicTo(1.17394f, 45.0f, -0.269437f, 42.5f, 0.885264f, 40.5f);
    white.lineTo(23.4019f, 1.5f);
    white.closeSubPath();

    // The same outline upside down, with y replaced by 45 - y: the start at 1.5 becomes 43.5. The
    // tiny values such as 4.96789e-06f must stay as written, since rounding them to 0 would change
    // the encoded bytes.
    juce::Path black;
    black.startNewSubPath(28.5981f, 43.5f);
    black.cubicTo(27.4434f, 45.5f, 24.5566f, 45.5f, 23.4019f, 43.5f);
    black.lineTo(0.885258f, 4.5f);
    black.cubicTo(-0.269444f, 2.5f, 1.17393f, 4.96789e-06f, 3.48333f, 4.766e-06f);
    black.lineTo(48.5167f, 8.2906e-07f);
    black.cubicTo(50.8261f, 6.27165e-07f, 52.2694f, 2.5f, 51.1147f, 4.5f);
    black.lineTo(28.5981f, 43.5f);
    black.closeSubPath();

    // Carries the size next to the pointer because the array length is lost once data is a plain
    // pointer. expected is a reference, so the paths must outlive the table, as white and black
    // do.
    struct Case
    {
        const char* name;
        const unsigned char* data;
        size_t size;
        const juce::Path& expected;
    };
    const Case cases[] = {
        { "white", Stylesheet::WhiteNoteTriangle, sizeof(Stylesheet::WhiteNoteTriangle), white },
        { "black", Stylesheet::BlackNoteTriangle, sizeof(Stylesheet::BlackNoteTriangle), black },
    };
    for (const auto& c : cases)
    {
        const auto path = load(c.data, c.size);
        const auto counts = countElements(path);
        EXPECT_TRUE(path.isUsingNonZeroWinding()) << c.name;
        EXPECT_EQ(counts.subPaths, 1) << c.name;
        EXPECT_EQ(counts.cubics, 3) << c.name;
        // Three straight sides; the last one already ends at the start point before the close.
        EXPECT_EQ(counts.lines, 3) << c.name;
        EXPECT_EQ(counts.closes, 1) << c.name;
        // An exact match, with no tolerance for coordinates: a literal above that rounds to a
        // different float is enough to fail.
        EXPECT_EQ(encode(c.expected), std::vector<unsigned char>(c.data, c.data + c.size)) << c.name;
    }
}

} // namespace
