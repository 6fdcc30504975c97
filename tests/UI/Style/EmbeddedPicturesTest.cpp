// The embedded pictures: every name the editor uses exists, decodes at its size, and the
// pictures with fixed content hold it. Also writes a contact sheet of all of them.
#include "VerodImageData.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

namespace
{
// One embedded picture with what is expected of it. size counts the bytes at data; width and
// height are pixels for a PNG and the root element's width and height attributes for an SVG.
struct Picture
{
    const char* name;
    const char* data;
    int size;
    int width;
    int height;
};

// Builds the label, data pointer and byte count from one symbol, so they can't drift apart:
// keyboard_png yields "keyboard_png", Assets::Images::keyboard_png and
// Assets::Images::keyboard_pngSize. A name absent from the image data stops the build instead of
// failing a test.
#define PICTURE(symbol, w, h) Picture { #symbol, Assets::Images::symbol, Assets::Images::symbol##Size, w, h }

// Drives both the decode test and the contact sheet. The list is kept by hand, so a new picture is
// checked once it has a row here, and a resized one needs its numbers changed too.
const Picture kPngs[] = {
    PICTURE (White_Knob_png, 60, 60),
    PICTURE (Grey_Knob_png, 60, 60),
    PICTURE (White_Knob_Indicator_png, 2, 15),
    PICTURE (slider_handle_shadow_png, 36, 122),
    PICTURE (tooltip_shadow_png, 776, 318),
    PICTURE (left_caret_png, 40, 40),
    PICTURE (right_caret_png, 40, 40),
    PICTURE (btn_edit_png, 164, 64),
    PICTURE (btn_edit_on_png, 164, 64),
    PICTURE (bank_icon_png, 40, 36),
    PICTURE (randomize_on_png, 40, 40),
    PICTURE (randomize_off_png, 40, 40),
    PICTURE (custom_dial_png, 56, 56),
    PICTURE (custom_dial_on_png, 56, 56),
    PICTURE (btn_favourite_png, 40, 40),
    PICTURE (edit_fx_power_png, 48, 48),
    PICTURE (edit_fx_power_off_png, 48, 48),
    PICTURE (edit_fx_adv_png, 64, 64),
    PICTURE (edit_fx_adv_close_png, 64, 64),
    PICTURE (phrase_back_png, 64, 64),
    PICTURE (phrase_fwd_png, 64, 64),
    PICTURE (phrase_backfwd_png, 64, 64),
    PICTURE (phrase_loop_png, 64, 64),
    PICTURE (phrase_random_on_png, 40, 40),
    PICTURE (phrase_random_off_png, 40, 40),
    PICTURE (drag_icon_png, 40, 40),
    PICTURE (delay_link_icon_png, 50, 50),
    PICTURE (delay_link_icon_on_png, 50, 50),
    PICTURE (drag_drop_grip_png, 48, 48),
    PICTURE (keyboard_png, 28, 28),
    PICTURE (keyboard_off_png, 28, 28),
    PICTURE (arrow_loop_on_png, 40, 40),
    PICTURE (arrow_loop_off_png, 40, 40),
    PICTURE (arrow_pendulum_on_png, 44, 40),
    PICTURE (arrow_pendulum_off_png, 44, 40),
    PICTURE (two_state_button_shadow_png, 220, 76),
    PICTURE (switch_off_default_png, 64, 100),
    PICTURE (switch_off_default2_png, 64, 100),
    PICTURE (switch_off_hover_png, 64, 100),
    PICTURE (switch_off_hover2_png, 64, 100),
    PICTURE (switch_on_default_png, 64, 100),
    PICTURE (switch_on_hover_png, 64, 100),
    PICTURE (power_icon_off_png, 40, 40),
    PICTURE (power_icon_on_png, 40, 40),
    PICTURE (power_icon_sel_png, 40, 40),
    PICTURE (hor_combo_small_shadow_png, 76, 76),
    PICTURE (hor_combo_large_shadow_png, 196, 76),
    PICTURE (mod_sine_icon_png, 40, 26),
    PICTURE (mod_triup_icon_png, 44, 24),
    PICTURE (mod_tridown_icon_png, 44, 24),
    PICTURE (mod_random_icon_png, 44, 24),
    PICTURE (arrow_forward_off_png, 40, 40),
    PICTURE (arrow_forward_on_png, 40, 40),
    PICTURE (arrow_backwards_off_png, 40, 40),
    PICTURE (arrow_backwards_on_png, 40, 40),
    PICTURE (trigger_icon_png, 40, 40),
    PICTURE (toggle_icon_png, 40, 40),
    PICTURE (relative_icon_png, 40, 40),
    PICTURE (large_knob_shadow_png, 112, 158),
    PICTURE (small_knob_shadow_png, 100, 146),
    PICTURE (edit_macro_1_png, 56, 56),
    PICTURE (edit_macro_2_png, 56, 56),
    PICTURE (edit_macro_3_png, 56, 56),
    PICTURE (edit_macro_4_png, 56, 56),
    PICTURE (play_macro_1_png, 128, 128),
    PICTURE (play_macro_2_png, 128, 128),
    PICTURE (play_macro_3_png, 128, 128),
    PICTURE (play_macro_4_png, 128, 128),
    PICTURE (text_slider_hover_png, 40, 40),
    PICTURE (key_sample_shadow_png, 128, 122),
    PICTURE (keyselect_shadow_png, 340, 1112),
    PICTURE (music_icon_on_png, 50, 50),
    PICTURE (music_icon_off_png, 50, 50),
    PICTURE (tick_icon_png, 40, 40),
    PICTURE (phraseDisplay_idle_png, 40, 40),
    PICTURE (phraseDisplay_hover_png, 40, 40),
    PICTURE (drag_bank_png, 740, 98),
    PICTURE (drag_keyboard_png, 1720, 92),
    PICTURE (arrow_down_png, 20, 22),
    PICTURE (Fav_Inactive_png, 32, 28),
    PICTURE (Fav_InactiveHover_png, 32, 28),
    PICTURE (Fav_Active_png, 32, 28),
    PICTURE (Fav_ActiveHover_png, 32, 28),
    PICTURE (main_background_png, 2448, 1600),
    PICTURE (visualiser_background_png, 1224, 800),
    PICTURE (edit_page_bg_png, 2448, 1386),
    PICTURE (roroze_audio_logo_png, 198, 46),
    PICTURE (verod_vocal_logo_png, 352, 54),
    PICTURE (save_screen_shadow_png, 770, 434),
    PICTURE (preset_window_shadow_png, 1110, 1096),
    PICTURE (module_left_arrow_png, 14, 23),
    PICTURE (module_right_arrow_png, 14, 23),
    PICTURE (sample_combo_shadow_png, 296, 76),
    PICTURE (phrase_mode_shadow_png, 224, 76),
    PICTURE (Sprite_png, 1024, 1024),
    PICTURE (key_1_light_png, 104, 90),
    PICTURE (key_1_dark_png, 104, 90),
    PICTURE (key_2_light_png, 104, 90),
    PICTURE (key_2_dark_png, 104, 90),
    PICTURE (key_3_light_png, 104, 90),
    PICTURE (key_3_dark_png, 104, 90),
    PICTURE (key_4_light_png, 104, 90),
    PICTURE (key_4_dark_png, 104, 90),
    PICTURE (key_5_light_png, 104, 90),
    PICTURE (key_5_dark_png, 104, 90),
    PICTURE (key_6_light_png, 104, 90),
    PICTURE (key_6_dark_png, 104, 90),
    PICTURE (key_7_light_png, 104, 90),
    PICTURE (key_7_dark_png, 104, 90),
    PICTURE (key_8_light_png, 104, 90),
    PICTURE (key_8_dark_png, 104, 90),
    PICTURE (key_9_light_png, 104, 90),
    PICTURE (key_9_dark_png, 104, 90),
    PICTURE (key_10_light_png, 104, 90),
    PICTURE (key_10_dark_png, 104, 90),
    PICTURE (key_11_light_png, 104, 90),
    PICTURE (key_11_dark_png, 104, 90),
    PICTURE (key_12_light_png, 104, 90),
    PICTURE (key_12_dark_png, 104, 90),
    PICTURE (key_13_light_png, 104, 90),
    PICTURE (key_13_dark_png, 104, 90),
    PICTURE (key_14_light_png, 104, 90),
    PICTURE (key_14_dark_png, 104, 90),
    PICTURE (key_half_time_png, 88, 76),
    PICTURE (key_half_time_wh_png, 88, 76),
    PICTURE (key_double_time_png, 88, 76),
    PICTURE (key_double_time_wh_png, 88, 76),
    PICTURE (key_reverse_png, 88, 76),
    PICTURE (key_reverse_wh_png, 88, 76),
    PICTURE (key_oct_down_png, 88, 76),
    PICTURE (key_oct_down_wh_png, 88, 76),
    PICTURE (key_oct_up_png, 88, 76),
    PICTURE (key_oct_up_wh_png, 88, 76),
    PICTURE (key_phrase_a_png, 88, 76),
    PICTURE (key_phrase_a_wh_png, 88, 76),
    PICTURE (key_phrase_b_png, 88, 76),
    PICTURE (key_phrase_b_wh_png, 88, 76),
    PICTURE (key_phrase_c_png, 88, 76),
    PICTURE (key_phrase_c_wh_png, 88, 76),
    PICTURE (key_phrase_d_png, 88, 76),
    PICTURE (key_phrase_d_wh_png, 88, 76),
    PICTURE (key_phrase_e_png, 88, 76),
    PICTURE (key_phrase_e_wh_png, 88, 76),
};

// Kept apart from the PNGs because these are parsed as XML and drawn as vectors, with no pixel
// size of their own to decode.
const Picture kSvgs[] = {
    PICTURE (save_icon_svg, 14, 14),
    PICTURE (save2_icon_svg, 14, 14),
    PICTURE (info_icon_svg, 18, 16),
    PICTURE (info2_icon_svg, 18, 16),
    PICTURE (next_arrow_svg, 6, 8),
    PICTURE (fav_outline_icon_svg, 16, 15),
    PICTURE (fav_filled_icon_svg, 16, 14),
    PICTURE (user_cat_icons_svg, 12, 13),
    PICTURE (favourite_cat_icons_svg, 12, 11),
};
#undef PICTURE

// An unset VEROD_BUILD_DIR falls back to the working directory, which then decides where the
// contact sheet lands. A value that is set is used as it stands, and juce::File expects an
// absolute path.
juce::File buildDirectory()
{
    const char* dir = std::getenv ("VEROD_BUILD_DIR");
    return dir != nullptr ? juce::File (dir) : juce::File::getCurrentWorkingDirectory();
}

// Bytes that can't be decoded give an invalid Image, not an exception, so a caller that depends on
// the result has to check isValid() first.
juce::Image decode (const Picture& picture)
{
    return juce::ImageFileFormat::loadFrom (picture.data, static_cast<size_t> (picture.size));
}

TEST (EmbeddedPictures, EveryPngDecodesAsArgbAtItsSize)
{
    for (const auto& picture : kPngs)
    {
        SCOPED_TRACE (picture.name);
        const auto image = decode (picture);
        // A fatal check leaves the whole test, so pictures after an undecodable one are not
        // reached in that run. The format and size checks below are non-fatal and let the loop go
        // on.
        ASSERT_TRUE (image.isValid());
        // Applies to the full-size backgrounds as well as the icons: a picture re-exported in a
        // format that decodes without alpha fails here even if it looks the same.
        EXPECT_EQ (image.getFormat(), juce::Image::ARGB);
        EXPECT_EQ (image.getWidth(), picture.width);
        EXPECT_EQ (image.getHeight(), picture.height);
    }
}

TEST (EmbeddedPictures, EverySvgParsesAtItsSizeAndDrawsWhite)
{
    for (const auto& picture : kSvgs)
    {
        SCOPED_TRACE (picture.name);
        // The byte count is passed explicitly, so the text doesn't have to end in a zero byte.
        // Malformed XML comes back as a null pointer, caught by the next check.
        const auto xml = juce::parseXML (juce::String::fromUTF8 (picture.data, picture.size));
        ASSERT_NE (xml, nullptr);
        // A missing attribute reads as 0 and so fails against the non-zero sizes in the table; an
        // SVG that carries just a viewBox would not pass.
        EXPECT_EQ (xml->getIntAttribute ("width"), picture.width);
        EXPECT_EQ (xml->getIntAttribute ("height"), picture.height);

        const auto drawable = juce::Drawable::createFromSVG (*xml);
        ASSERT_NE (drawable, nullptr);

        // Recolouring replaces white, so the icon must be drawn in white.
        juce::Image image (juce::Image::ARGB, picture.width * 4, picture.height * 4, true);
        {
            // The inner scope destroys the Graphics before the pixels are read back, since a
            // native drawing context may hold work until it is destroyed.
            juce::Graphics g (image);
            drawable->drawWithin (g, image.getBounds().toFloat(), juce::RectanglePlacement::stretchToFit, 1.0f);
        }
        // Counts pixels that are fully opaque pure white; antialiased edges don't qualify. Drawing
        // at four times the nominal size gives thin shapes room to cover whole pixels: the 6 x 8
        // arrow is tested on 24 x 32.
        int whitePixels = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto pixel = image.getPixelAt (x, y);
                if (pixel.getAlpha() == 255 && pixel.getRed() == 255 && pixel.getGreen() == 255 && pixel.getBlue() == 255)
                    ++whitePixels;
            }
        EXPECT_GT (whitePixels, 0);
    }
}

TEST (EmbeddedPictures, SpriteIsAWhiteDiscFadingFromTopToBottom)
{
    const auto sprite = juce::ImageFileFormat::loadFrom (Assets::Images::Sprite_png, Assets::Images::Sprite_pngSize);
    // The fixed coordinates below, up to 1023, rely on this size. A failed decode also stops here,
    // because an invalid image has width 0.
    ASSERT_EQ (sprite.getWidth(), 1024);
    ASSERT_EQ (sprite.getHeight(), 1024);

    // The four corners and two points on the diagonal. For a disc of radius 512 about (512, 512),
    // (100, 100) lies about 583 from the centre and (900, 900) about 549, so both are just outside
    // the edge.
    for (auto [x, y] : { std::pair { 0, 0 }, { 1023, 0 }, { 0, 1023 }, { 1023, 1023 }, { 100, 100 }, { 900, 900 } })
    {
        SCOPED_TRACE (juce::String (x) + ", " + juce::String (y));
        EXPECT_EQ (sprite.getPixelAt (x, y).getARGB(), 0u) << "outside the disc is transparent black";
    }

    // The decoder premultiplies by the alpha, which costs up to a few levels of colour precision.
    auto isWhite = [] (juce::Colour pixel) {
        return pixel.getRed() >= 252 && pixel.getGreen() >= 252 && pixel.getBlue() >= 252;
    };
    for (int y = 0; y < 1024; ++y)
    {
        const auto pixel = sprite.getPixelAt (512, y);
        // A linear ramp down the centre column: row 0 expects 255, row 512 about 127.4 and row
        // 1023 exactly 0. The tolerance of one level absorbs rounding to whole alpha values.
        const double expected = 255.0 * (1.0 - y / 1023.0);
        ASSERT_NEAR (pixel.getAlpha(), expected, 1.0) << "row " << y;
        // A pixel with zero alpha keeps no colour once premultiplied, so whiteness can't be asked
        // of it; the bottom row is such a case.
        if (pixel.getAlpha() > 0)
        {
            ASSERT_TRUE (isWhite (pixel)) << "row " << y << ": " << pixel.toDisplayString (true);
        }
    }
    // About 377 from the centre, well within the radius. isWhite looks at colour alone, so this
    // shows that the disc has width without fixing its alpha here.
    EXPECT_TRUE (isWhite (sprite.getPixelAt (300, 200))) << "inside the disc off the centre column";
}

TEST (EmbeddedPictures, EditPageLeavesTitlesToTheLabelsAndTheKeyboardStripUncovered)
{
    // 2 pixels a point. The page lies at editor y 68, so the keyboard strip starts at page y 642.
    const auto page = juce::ImageFileFormat::loadFrom (Assets::Images::edit_page_bg_png, Assets::Images::edit_page_bg_pngSize);
    ASSERT_EQ (page.getWidth(), 2448);
    ASSERT_EQ (page.getHeight(), 1386);
    // Takes page points and doubles them to pixels, which lets the probes below use layout
    // coordinates, halves included: x 8.5 reads pixel column 17.
    const auto alphaAt = [&] (float x, float y) { return page.getPixelAt (juce::roundToInt (x * 2), juce::roundToInt (y * 2)).getAlpha(); };

    // The page is 693 points high, so the strip is its last 51 points, pixel rows 1284 to 1385.
    // Even a faint pixel counts, as it would tint whatever the strip shows there.
    int coveredInStrip = 0;
    for (int y = 642 * 2; y < page.getHeight(); ++y)
        for (int x = 0; x < page.getWidth(); ++x)
            coveredInStrip += page.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
    EXPECT_EQ (coveredInStrip, 0) << "pixels over the keyboard strip";

    // Where the section labels draw "SAMPLE EDIT" and "PHRASE PLAYER" the picture is plain surface.
    for (const auto& title : { juce::Rectangle<int> (24, 10, 300, 20), juce::Rectangle<int> (24, 242, 300, 20) })
    {
        SCOPED_TRACE (title.toString());
        // The top-left pixel is the reference for the whole title area, 600 x 40 pixels. The test
        // therefore demands one uniform colour, not a particular one, and a changed surface colour
        // still passes.
        juce::Colour first = page.getPixelAt (title.getX() * 2, title.getY() * 2);
        int differing = 0;
        for (int y = title.getY() * 2; y < title.getBottom() * 2; ++y)
            for (int x = title.getX() * 2; x < title.getRight() * 2; ++x)
                differing += page.getPixelAt (x, y) != first ? 1 : 0;
        EXPECT_EQ (differing, 0);
    }

    struct Probe { const char* what; float x, y; bool drawn; };
    // Positions are in page points. drawn = false demands an alpha of exactly 0, while true
    // accepts any alpha above it, so these rows fix where the picture has content and not how
    // strong it is.
    const Probe probes[] = {
        { "left margin", 3, 300, false },
        { "right margin", 1221, 300, false },
        { "sections' surface", 612, 120, true },
        { "section outline", 8.5f, 120, true },
        { "effects band", 612, 560, true },
        { "below the band", 612, 660, false },
    };
    for (const auto& probe : probes)
        EXPECT_EQ (alphaAt (probe.x, probe.y) > 0, probe.drawn) << probe.what;
}

TEST (EmbeddedPictures, PopUpShadowsHugTheirPanels)
{
    // Each pop-up stretches its shadow over its bounds and paints its panel at
    // (11, 3, w - 26, h - 48): the shadow may show a few points below the panel, never a block
    // further down.
    struct Case { const char* name; const char* data; int size; float width, height; };
    // width and height are the pop-up's bounds in points, not the picture's pixels: the key
    // chooser is 175 x 550 points while its shadow is 340 x 1112 pixels.
    const Case cases[] = {
        { "key chooser", Assets::Images::keyselect_shadow_png, Assets::Images::keyselect_shadow_pngSize, 175, 550 },
        { "preset browser", Assets::Images::preset_window_shadow_png, Assets::Images::preset_window_shadow_pngSize, 555, 548 },
        { "save overlay", Assets::Images::save_screen_shadow_png, Assets::Images::save_screen_shadow_pngSize, 385, 217 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto shadow = juce::ImageFileFormat::loadFrom (c.data, static_cast<size_t> (c.size));
        // The shadow is stretched independently on each axis, so each needs its own factor from
        // points to pixels. For the key chooser they are about 1.943 across and 2.022 down.
        const float sx = (float) shadow.getWidth() / c.width, sy = (float) shadow.getHeight() / c.height;
        // The panel starts at y 3 and is h - 48 high, so it ends at h - 45: 505 points for the key
        // chooser.
        const float panelBottom = c.height - 45.0f;

        int strongestBelow = 0;
        // Scans the full width from 14 points below the panel to the picture's last row and keeps
        // the highest alpha. For the key chooser that begins at point 519, pixel row 1049 of 1112.
        for (int y = juce::roundToInt ((panelBottom + 14.0f) * sy); y < shadow.getHeight(); ++y)
            for (int x = 0; x < shadow.getWidth(); ++x)
                strongestBelow = std::max (strongestBelow, (int) shadow.getPixelAt (x, y).getAlpha());
        EXPECT_LE (strongestBelow, 2) << "shadow more than 14 points below the panel";

        // The opposite bound: a blank picture would satisfy the scan above, so a clearly visible
        // shadow is required 2 points under the panel, midway across.
        const int justBelow = shadow.getPixelAt (juce::roundToInt (c.width * 0.5f * sx), juce::roundToInt ((panelBottom + 2.0f) * sy)).getAlpha();
        EXPECT_GT (justBelow, 20) << "no shadow at the panel's lower edge";
        // The panel's left edge is at x 11, so x 9 is 2 points outside it, sampled at half height.
        const int beside = shadow.getPixelAt (juce::roundToInt (9.0f * sx), juce::roundToInt (c.height * 0.5f * sy)).getAlpha();
        EXPECT_GT (beside, 5) << "no shadow beside the panel";
    }
}

TEST (EmbeddedPictures, WritesAContactSheet)
{
    // Every picture scaled into a labelled cell on a mid-grey ground, for people to look at.
    constexpr int cell = 120, columns = 12;
    // Sizes the grid from both tables, so added pictures get cells by themselves. The row count
    // rounds up: 13 pictures would need (13 + 11) / 12 = 2 rows.
    const int count = static_cast<int> (std::size (kPngs) + std::size (kSvgs));
    juce::Image sheet (juce::Image::RGB, cell * columns, cell * ((count + columns - 1) / columns), true);
    juce::Graphics g (sheet);
    g.fillAll (juce::Colour (0xffb8bcc0));

    int index = 0;
    // Fills the next free cell, left to right and then down: index 13 lands in column 1, row 1, at
    // (120, 120). draw is called before place returns, so the callers' lambdas may safely capture
    // the loop variable and g by reference.
    auto place = [&] (const juce::String& name, const std::function<void (juce::Rectangle<float>)>& draw) {
        juce::Rectangle<int> area ((index % columns) * cell, (index / columns) * cell, cell, cell);
        // Leaves a 108 x 94 picture area ending 100 points down the cell, clear of the label strip
        // that starts at 104. It has to be worked out before removeFromBottom, which shrinks area
        // itself.
        draw (area.reduced (6).withTrimmedBottom (14).toFloat());
        g.setColour (juce::Colours::black);
        g.setFont (9.0f);
        g.drawFittedText (name, area.removeFromBottom (16), juce::Justification::centred, 1, 0.6f);
        ++index;
    };
    for (const auto& picture : kPngs)
        place (picture.name, [&] (juce::Rectangle<float> r) {
            // Large pictures shrink to fit and small ones keep their own size: the 2448 x 1600
            // background becomes about 108 x 71, while the 2 x 15 knob indicator is not enlarged.
            g.drawImage (decode (picture), r, juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize);
        });
    for (const auto& picture : kSvgs)
        place (picture.name, [&] (juce::Rectangle<float> r) {
            // Without onlyReduceInSize the small icons are scaled up towards 48 x 48. One that
            // can't be loaded leaves an empty cell with its name, because place still draws the
            // label and advances.
            if (auto drawable = juce::Drawable::createFromImageData (picture.data, static_cast<size_t> (picture.size)))
                drawable->drawWithin (g, r.withSizeKeepingCentre (48, 48), juce::RectanglePlacement::centred, 1.0f);
        });

    const auto file = buildDirectory().getChildFile ("snapshots/assets/contact-sheet.png");
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    // juce::FileOutputStream opens an existing file at its end, so without the delete a second run
    // would append a new PNG behind the old one.
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (sheet, out));
}
} // namespace
