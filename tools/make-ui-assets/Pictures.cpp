/*
 * Paints a named picture into a fresh transparent image. drawPicture first handles two families by
 * prefix, reading the variant out of the name; other names are looked up in the painters table,
 * whose entries are closures over the drawing functions above it. Shapes drawn on the 20 x 20 grid
 * go through strokeOnGrid and fillOnGrid, while the larger pictures work in picture pixels or in
 * page points scaled to the picture. The typefaces and the table live in function-local statics,
 * made on first use and shared by later calls.
 */
#include "Pictures.h"

#include "UI/Style/Stylesheet.h"
#include "VerodFontData.h"

#include <cmath>
#include <functional>
#include <map>

namespace Verod::Tools
{
namespace
{
namespace Palette = Verod::UI::Stylesheet;
using juce::Colour;
using juce::Graphics;
using juce::Path;
using juce::Rectangle;

// These two tint the icons that come in pairs such as randomize_on and randomize_off: the same
// drawing, a different colour.
const Colour kIconIdle = Palette::DARK_GREY;
const Colour kIconLit = Palette::PRIMARY;
// Opaque here; the shadows below lower it with withAlpha, to values between 0.2 and 0.35.
const Colour kShadow = juce::Colour (0xff101418);

// Makes the typeface from the embedded data at the first request and reuses it for other heights.
// The cache is keyed by the data's address, not its contents, so a caller has to pass the same
// static array each time. The map is shared and has no lock, so it expects one thread at a time.
juce::Font face (const char* data, int size, float height)
{
    static std::map<const char*, juce::Typeface::Ptr> typefaces;
    auto& typeface = typefaces[data];
    // For a new key, operator[] has just inserted a null pointer, which is what marks the typeface
    // as not made yet.
    if (typeface == nullptr)
        typeface = juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
    return juce::Font (typeface).withHeight (height);
}

juce::Font nexaExtraBold (float height) { return face (Assets::Fonts::NexaExtraBold_ttf, Assets::Fonts::NexaExtraBold_ttfSize, height); }
juce::Font nexaHeavy (float height) { return face (Assets::Fonts::NexaHeavy_ttf, Assets::Fonts::NexaHeavy_ttfSize, height); }
juce::Font interSemiBold (float height) { return face (Assets::Fonts::InterSemiBold_ttf, Assets::Fonts::InterSemiBold_ttfSize, height); }

// Every icon is designed on a 20 x 20 grid and scaled into the picture.
juce::AffineTransform gridToPicture (Rectangle<float> area)
{
    // The shorter side sets the scale, so the grid stays square and is centred along the longer
    // side. For a 40 x 20 area at the origin, side is 20, the scale 1 and the shift (10, 0), which
    // takes grid point (10, 10) to (20, 10), the middle of the area.
    const float side = juce::jmin (area.getWidth(), area.getHeight());
    // Scaling comes first, so the shift is in picture pixels and not in grid units.
    return juce::AffineTransform::scale (side / 20.0f)
        .translated (area.getCentreX() - side * 0.5f, area.getCentreY() - side * 0.5f);
}

// The path is taken by value because it is transformed here; the caller's own path keeps its grid
// coordinates. As the path is moved to picture space before it is stroked, its width has to be
// converted as well.
void strokeOnGrid (Graphics& g, Path p, Rectangle<float> area, float width, Colour colour)
{
    const auto t = gridToPicture (area);
    // The determinant is the factor by which areas grow, so its square root is the factor for
    // lengths. In a 40-pixel square the scale is 2 and the determinant 4, and a width of 1.6
    // becomes 3.2 pixels.
    const float scale = std::sqrt (std::abs (t.getDeterminant()));
    p.applyTransform (t);
    g.setColour (colour);
    g.strokePath (p, juce::PathStrokeType (width * scale, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

// Leaves its colour set on g, as strokeOnGrid does, so whatever is drawn next has to set its own.
void fillOnGrid (Graphics& g, Path p, Rectangle<float> area, Colour colour)
{
    p.applyTransform (gridToPicture (area));
    g.setColour (colour);
    g.fillPath (p);
}

// A soft shadow: a rounded shape of near-black blurred outwards.
void softShadow (Graphics& g, Rectangle<float> body, float corner, float blur, float alpha)
{
    Path shape;
    shape.addRoundedRectangle (body, corner);
    // DropShadow takes its radius in whole pixels and asserts that it is above zero, so blur has
    // to round to 1 or more. drawForPath paints the blurred shape on the inside too, so a body
    // that belongs on top has to be painted afterwards.
    juce::DropShadow (kShadow.withAlpha (alpha), juce::roundToInt (blur), {}).drawForPath (g, shape);
}

// The margin serves twice: as the space left around the shape and as the blur radius, so the
// shadow fades out towards the picture's edge. With round set, the shape becomes a circle and the
// given corner is not used.
void shadowPicture (Graphics& g, Rectangle<float> area, float margin, float corner, float alpha, bool round = false)
{
    auto body = area.reduced (margin);
    // The negative trim raises the top edge and the shift lowers the whole body again, so in the
    // end only the bottom edge moves. With a height of 50 and a margin of 10 the body goes from
    // 10..40 to 7..40 and then to 10..43.
    body = body.withTrimmedTop (-margin * 0.3f).translated (0.0f, margin * 0.3f);
    if (round)
    {
        // A square whose corner radius is half its side is a circle; it stays centred in the
        // extended body.
        const float side = juce::jmin (body.getWidth(), body.getHeight());
        body = body.withSizeKeepingCentre (side, side);
        corner = side * 0.5f;
    }
    softShadow (g, body, corner, margin, alpha);
}

// At angle 0 the head points up and larger angles turn it clockwise, so half pi points right. The
// point placed on `tip` is not the apex but lies inside the triangle: the apex is `size` beyond it
// and the base 0.6 of `size` behind it.
Path arrowHead (juce::Point<float> tip, float angle, float size)
{
    Path p;
    p.addTriangle (0.0f, -size, size * 0.9f, size * 0.6f, -size * 0.9f, size * 0.6f);
    // The rotation has to come before the translation; the other way round the head would swing
    // about the grid's origin.
    p.applyTransform (juce::AffineTransform::rotation (angle).translated (tip));
    return p;
}

// Both ends are in grid units. The shaft stops at `to` while the head reaches 2.6 units further,
// so `to` needs at least that distance from the edge of the grid if the head is to stay within it.
void arrowLine (Graphics& g, Rectangle<float> area, juce::Point<float> from, juce::Point<float> to, Colour colour)
{
    Path shaft;
    shaft.startNewSubPath (from);
    shaft.lineTo (to);
    strokeOnGrid (g, shaft, area, 1.6f, colour);
    // atan2 measures from the x axis, but arrowHead points up at zero, hence the quarter turn. For
    // a line to the right atan2 gives 0 and the head gets half pi, which is right.
    const float angle = std::atan2 (to.y - from.y, to.x - from.x) + juce::MathConstants<float>::halfPi;
    fillOnGrid (g, arrowHead (to, angle, 2.6f), area, colour);
}

// --- icons ------------------------------------------------------------------------------

void drawPower (Graphics& g, Rectangle<float> area, Colour colour)
{
    Path ring;
    // Arc angles start at the top and run clockwise, so going from 0.7 to 2 pi - 0.7 leaves 1.4
    // radians, about 80 degrees, open at the top where the bar stands. The last argument starts a
    // new sub-path, so that no line leads into the arc.
    ring.addCentredArc (10, 10.8f, 6.2f, 6.2f, 0, 0.7f, juce::MathConstants<float>::twoPi - 0.7f, true);
    Path bar;
    bar.startNewSubPath (10, 2.8f);
    bar.lineTo (10, 9.5f);
    strokeOnGrid (g, ring, area, 1.8f, colour);
    strokeOnGrid (g, bar, area, 1.8f, colour);
}

void drawCaret (Graphics& g, Rectangle<float> area, bool left, Colour colour)
{
    Path p;
    // The two directions mirror each other about x = 10: the open ends sit at 12.5 and the point
    // at 7.5 for left, the reverse for right.
    const float x0 = left ? 12.5f : 7.5f, x1 = left ? 7.5f : 12.5f;
    p.startNewSubPath (x0, 4.5f);
    p.lineTo (x1, 10);
    p.lineTo (x0, 15.5f);
    strokeOnGrid (g, p, area, 2.0f, colour);
}

void drawBank (Graphics& g, Rectangle<float> area, Colour colour)
{
    for (int i = 0; i < 3; ++i)
    {
        Path p;
        // Each bar is 2 units narrower than the one above and starts 1 unit further in, which
        // keeps them centred: left edges 3, 4, 5 and widths 14, 12, 10. The opacity falls to 0.75
        // and 0.5 of the colour's own alpha.
        p.addRoundedRectangle (3.0f + (float) i * 1.0f, 4.0f + (float) i * 4.5f, 14.0f - (float) i * 2.0f, 3.2f, 1.2f);
        fillOnGrid (g, p, area, colour.withMultipliedAlpha (1.0f - 0.25f * (float) i));
    }
}

void drawDice (Graphics& g, Rectangle<float> area, Colour colour)
{
    Path body;
    body.addRoundedRectangle (3.5f, 3.5f, 13, 13, 3);
    strokeOnGrid (g, body, area, 1.6f, colour);
    Path pips;
    // The pairs are the pips' centres; addEllipse wants the upper left corner, so half the width
    // of 2.4 is taken off.
    for (auto [x, y] : { std::pair { 7.0f, 7.0f }, { 13.0f, 7.0f }, { 10.0f, 10.0f }, { 7.0f, 13.0f }, { 13.0f, 13.0f } })
        pips.addEllipse (x - 1.2f, y - 1.2f, 2.4f, 2.4f);
    fillOnGrid (g, pips, area, colour);
}

void drawShuffle (Graphics& g, Rectangle<float> area, Colour colour)
{
    Path a, b;
    a.startNewSubPath (3, 6);
    a.cubicTo (9, 6, 10, 14, 15, 14);
    b.startNewSubPath (3, 14);
    b.cubicTo (9, 14, 10, 6, 15, 6);
    strokeOnGrid (g, a, area, 1.6f, colour);
    strokeOnGrid (g, b, area, 1.6f, colour);
    // The curves end at x = 15. A head placed at 17 with size 2.4 reaches back to 17 - 1.44 =
    // 15.56, and the line's rounded end, 0.8 units long, covers the distance between them.
    fillOnGrid (g, arrowHead ({ 17, 6 }, juce::MathConstants<float>::halfPi, 2.4f), area, colour);
    fillOnGrid (g, arrowHead ({ 17, 14 }, juce::MathConstants<float>::halfPi, 2.4f), area, colour);
}

// One colour serves both the scale and the knob; the pointer has its own, since it lies on the
// knob and would vanish in the same tint.
void drawDial (Graphics& g, Rectangle<float> area, Colour ring, Colour pointer)
{
    Path arc;
    // From -2.4 to 2.4 radians about the top, which leaves about 1.48 radians, or 85 degrees, open
    // at the bottom.
    arc.addCentredArc (10, 10, 7, 7, 0, -2.4f, 2.4f, true);
    strokeOnGrid (g, arc, area, 1.6f, ring);
    Path knob;
    knob.addEllipse (6, 6, 8, 8);
    fillOnGrid (g, knob, area, ring);
    // Has to follow the knob, whose fill would cover most of it.
    Path tick;
    tick.startNewSubPath (10, 10);
    tick.lineTo (12.6f, 7.4f);
    strokeOnGrid (g, tick, area, 1.4f, pointer);
}

// Runs clockwise from the bottom point, up the left half to the notch at (10, 4.6) and down the
// right half. The halves mirror each other about x = 10, with control points such as 3 and 17 or
// 9.3 and 10.7, so a change on one side needs its counterpart on the other.
Path heartPath()
{
    Path p;
    p.startNewSubPath (10, 17);
    p.cubicTo (3, 12, 1.5f, 9, 1.5f, 6.5f);
    p.cubicTo (1.5f, 3.5f, 4, 2, 6, 2);
    p.cubicTo (8, 2, 9.3f, 3.2f, 10, 4.6f);
    p.cubicTo (10.7f, 3.2f, 12, 2, 14, 2);
    p.cubicTo (16, 2, 18.5f, 3.5f, 18.5f, 6.5f);
    p.cubicTo (18.5f, 9, 17, 12, 10, 17);
    p.closeSubPath();
    return p;
}

// A stroke is centred on its path, so the outlined heart comes out 0.75 units larger all round
// than the filled one.
void drawHeart (Graphics& g, Rectangle<float> area, Colour colour, bool filled)
{
    if (filled)
        fillOnGrid (g, heartPath(), area, colour);
    else
        strokeOnGrid (g, heartPath(), area, 1.5f, colour);
}

void drawChevronsUpDown (Graphics& g, Rectangle<float> area, Colour colour)
{
    Path up, down;
    up.startNewSubPath (6.5f, 8.5f);
    up.lineTo (10, 5);
    up.lineTo (13.5f, 8.5f);
    down.startNewSubPath (6.5f, 11.5f);
    down.lineTo (10, 15);
    down.lineTo (13.5f, 11.5f);
    strokeOnGrid (g, up, area, 1.6f, colour);
    strokeOnGrid (g, down, area, 1.6f, colour);
}

void drawGrip (Graphics& g, Rectangle<float> area, Colour colour, int rows, int columns)
{
    Path dots;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
        {
            // Dots are 4 units apart and centred on (10, 10): three columns give x = 6, 10, 14 and
            // two give 8, 12. Five in a row still fit, from 2 to 18; a sixth would leave the grid.
            const float x = 10.0f + ((float) c - (float) (columns - 1) * 0.5f) * 4.0f;
            const float y = 10.0f + ((float) r - (float) (rows - 1) * 0.5f) * 4.0f;
            dots.addEllipse (x - 1.1f, y - 1.1f, 2.2f, 2.2f);
        }
    fillOnGrid (g, dots, area, colour);
}

void drawLink (Graphics& g, Rectangle<float> area, Colour colour)
{
    Path a, b, bar;
    // A corner of 3 is half the height of 6, so both links have fully round ends. They overlap
    // between x = 9.5 and 10.5.
    a.addRoundedRectangle (2.5f, 7, 8, 6, 3);
    b.addRoundedRectangle (9.5f, 7, 8, 6, 3);
    strokeOnGrid (g, a, area, 1.5f, colour);
    strokeOnGrid (g, b, area, 1.5f, colour);
}

void drawKeyboardIcon (Graphics& g, Rectangle<float> area, Colour colour)
{
    Path body;
    body.addRoundedRectangle (2.5f, 4.5f, 15, 11, 1.5f);
    strokeOnGrid (g, body, area, 1.4f, colour);
    Path keys;
    for (float x : { 6.5f, 10.0f, 13.5f })
    {
        keys.startNewSubPath (x, 4.5f);
        keys.lineTo (x, 15.5f);
    }
    strokeOnGrid (g, keys, area, 1.0f, colour);
    Path black;
    // These are left edges: with a width of 2 the black keys are centred on the dividing lines at
    // 6.5 and 13.5, and the middle line stays bare.
    for (float x : { 5.5f, 12.5f })
        black.addRectangle (x, 4.5f, 2.0f, 6.0f);
    fillOnGrid (g, black, area, colour);
}

void drawLoopArrows (Graphics& g, Rectangle<float> area, Colour colour)
{
    Path loop;
    // Leaves a gap of 0.7 radians around the top, from 0.2 before it to 0.5 after it.
    loop.addCentredArc (10, 10, 6, 6, 0, 0.5f, juce::MathConstants<float>::twoPi - 0.2f, true);
    strokeOnGrid (g, loop, area, 1.6f, colour);
    // The head sits just past the arc's start, about 6.1 units from the centre and so nearly on
    // the circle. Its angle of 2.0 points right and slightly down, along the clockwise run; moving
    // the start of the arc means moving and turning the head too.
    fillOnGrid (g, arrowHead ({ 13.7f, 5.1f }, 2.0f, 2.4f), area, colour);
}

// The lines are 5 units apart and a head reaches 0.9 x 2.6 = 2.34 units to the side, so it clears
// the tail of the other arrow.
void drawPendulum (Graphics& g, Rectangle<float> area, Colour colour)
{
    arrowLine (g, area, { 4, 7.5f }, { 16, 7.5f }, colour);
    arrowLine (g, area, { 16, 12.5f }, { 4, 12.5f }, colour);
}

// Both directions use the same two end points in opposite order. With the head's extra 2.6 units
// the arrow ends at x = 19.1 or at 0.9, just inside the grid.
void drawStraightArrow (Graphics& g, Rectangle<float> area, bool forward, Colour colour)
{
    if (forward)
        arrowLine (g, area, { 3.5f, 10 }, { 16.5f, 10 }, colour);
    else
        arrowLine (g, area, { 16.5f, 10 }, { 3.5f, 10 }, colour);
}

void drawTick (Graphics& g, Rectangle<float> area, Colour colour)
{
    Path p;
    p.startNewSubPath (4.5f, 10.5f);
    p.lineTo (8.5f, 14.5f);
    p.lineTo (15.5f, 5.5f);
    strokeOnGrid (g, p, area, 2.0f, colour);
}

void drawPlusCircle (Graphics& g, Rectangle<float> area, Colour colour)
{
    Path ring, plus;
    ring.addEllipse (3, 3, 14, 14);
    plus.startNewSubPath (10, 6.5f);
    plus.lineTo (10, 13.5f);
    // Starting another sub-path lifts the pen; a plain lineTo would join the two strokes with a
    // diagonal.
    plus.startNewSubPath (6.5f, 10);
    plus.lineTo (13.5f, 10);
    strokeOnGrid (g, ring, area, 1.3f, colour);
    strokeOnGrid (g, plus, area, 1.5f, colour);
}

void drawTrigger (Graphics& g, Rectangle<float> area, Colour colour)
{
    // A held key: a press bar with a down arrow.
    arrowLine (g, area, { 10, 3 }, { 10, 12 }, colour);
    // The arrow's head ends at y = 12 + 2.6 = 14.6, so it just meets the bar, whose top is at
    // 14.5.
    Path bar;
    bar.addRoundedRectangle (4, 14.5f, 12, 2.2f, 1.0f);
    fillOnGrid (g, bar, area, colour);
}

void drawToggle (Graphics& g, Rectangle<float> area, Colour colour)
{
    Path body, knob;
    body.addRoundedRectangle (2.5f, 6, 15, 8, 4);
    knob.addEllipse (10.5f, 7.5f, 5, 5);
    strokeOnGrid (g, body, area, 1.5f, colour);
    fillOnGrid (g, knob, area, colour);
}

void drawRelative (Graphics& g, Rectangle<float> area, Colour colour)
{
    Path wave;
    wave.startNewSubPath (3, 13);
    wave.lineTo (7, 7);
    wave.lineTo (11, 13);
    wave.lineTo (15, 7);
    wave.lineTo (17, 10);
    strokeOnGrid (g, wave, area, 1.6f, colour);
}

void drawMusic (Graphics& g, Rectangle<float> area, Colour colour)
{
    Path stems, heads;
    // One unbroken line makes the left stem, the slanted beam and the right stem.
    stems.startNewSubPath (8, 14.5f);
    stems.lineTo (8, 4.5f);
    stems.lineTo (16, 3);
    stems.lineTo (16, 13);
    strokeOnGrid (g, stems, area, 1.5f, colour);
    // Each head reaches half a unit past its stem, 4 + 4.5 = 8.5 against 8 and 12 + 4.5 = 16.5
    // against 16, so that the two join without a gap.
    heads.addEllipse (4, 12.5f, 4.5f, 3.6f);
    heads.addEllipse (12, 11, 4.5f, 3.6f);
    fillOnGrid (g, heads, area, colour);
}

// The cases only build the path; the stroke after the switch draws it, so a new shape has to work
// as lines and not as a filled area. Numbers other than 1 to 3 get the bars, including the 0 that
// comes from a name without a number.
void drawMacroIcon (Graphics& g, Rectangle<float> area, int which, Colour colour)
{
    Path p;
    switch (which)
    {
        case 1: // a sine
            p.startNewSubPath (3, 10);
            // Steps of half a unit take x from 3 to 17 over one full turn. The sine is subtracted
            // because y grows downwards: at i = 7 the point is (6.5, 5), the crest.
            for (int i = 0; i <= 28; ++i)
                p.lineTo (3.0f + (float) i * 0.5f, 10.0f - 5.0f * std::sin ((float) i / 28.0f * juce::MathConstants<float>::twoPi));
            break;
        case 2: // a filter slope
            p.startNewSubPath (3, 8);
            p.lineTo (11, 8);
            p.quadraticTo (14, 8, 17, 15);
            break;
        case 3: // a spark
            p.startNewSubPath (10, 3);
            p.lineTo (10, 17);
            p.startNewSubPath (3, 10);
            p.lineTo (17, 10);
            p.startNewSubPath (5, 5);
            p.lineTo (15, 15);
            p.startNewSubPath (15, 5);
            p.lineTo (5, 15);
            break;
        default: // rising bars
            // All four stand on y = 16 and rise by 3 units each: tops at 13, 10, 7 and 4, at x =
            // 5, 8.5, 12 and 15.5.
            for (int i = 0; i < 4; ++i)
            {
                p.startNewSubPath (5.0f + (float) i * 3.5f, 16);
                p.lineTo (5.0f + (float) i * 3.5f, 13.0f - (float) i * 3.0f);
            }
            break;
    }
    strokeOnGrid (g, p, area, 1.7f, colour);
}

// Works in picture pixels instead of on the grid, so the shape stretches over a picture that is
// not square. A name other than the three tested gets the stepped line, which is how "random"
// reaches it.
void drawModShape (Graphics& g, Rectangle<float> area, const juce::String& shape)
{
    Path p;
    // The inset has to hold half the stroke, which is a twentieth of the height, so 2 pixels are
    // enough for pictures up to 40 pixels high.
    const auto r = area.reduced (2.0f);
    if (shape == "sine")
    {
        p.startNewSubPath (r.getX(), r.getCentreY());
        for (int i = 1; i <= 40; ++i)
        {
            const float t = (float) i / 40.0f;
            // Half the height is the amplitude, so the curve touches the top and bottom of r. The
            // path already starts at t = 0, hence the loop from 1.
            p.lineTo (r.getX() + t * r.getWidth(), r.getCentreY() - 0.5f * r.getHeight() * std::sin (t * juce::MathConstants<float>::twoPi));
        }
    }
    else if (shape == "triup")
    {
        p.startNewSubPath (r.getBottomLeft());
        p.lineTo (r.getRight(), r.getY());
        p.lineTo (r.getBottomRight());
    }
    else if (shape == "tridown")
    {
        p.startNewSubPath (r.getX(), r.getY());
        p.lineTo (r.getBottomLeft());
        p.lineTo (r.getTopRight());
    }
    else
    {
        // Fractions of the height measured from the top, so 0.1 is the highest step and 0.9 the
        // lowest. They are fixed, which gives the same picture on every run.
        const float steps[] = { 0.3f, 0.9f, 0.1f, 0.6f, 0.2f, 0.75f };
        p.startNewSubPath (r.getX(), r.getY() + steps[0] * r.getHeight());
        for (int i = 0; i < 6; ++i)
        {
            const float x0 = r.getX() + (float) i / 6.0f * r.getWidth();
            const float x1 = r.getX() + (float) (i + 1) / 6.0f * r.getWidth();
            const float y = r.getY() + steps[i] * r.getHeight();
            // The first line is the riser from the previous level, the second the step itself. For
            // i = 0 the riser has no length, because the path starts at that very point.
            p.lineTo (x0, y);
            p.lineTo (x1, y);
        }
    }
    g.setColour (Palette::LABEL_COLOUR);
    g.strokePath (p, juce::PathStrokeType (area.getHeight() / 10.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

// --- larger pictures ----------------------------------------------------------------------

void drawKnob (Graphics& g, Rectangle<float> area, Colour top, Colour bottom)
{
    // The inset makes room for the shadow: in a picture 100 pixels wide it is 8 pixels, against a
    // blur of 6 and a drop of 1.
    const auto body = area.reduced (area.getWidth() * 0.08f);
    Path disc;
    disc.addEllipse (body);
    // Painted before the disc because the shadow also covers the disc's inside.
    juce::DropShadow (kShadow.withAlpha (0.25f), juce::roundToInt (area.getWidth() * 0.06f), { 0, 1 }).drawForPath (g, disc);
    g.setGradientFill (juce::ColourGradient (top, body.getCentreX(), body.getY(), bottom, body.getCentreX(), body.getBottom(), false));
    g.fillPath (disc);
    g.setColour (Palette::MEDIUM_GREY.withAlpha (0.6f));
    g.strokePath (disc, juce::PathStrokeType (1.0f));
}

// The knob widgets draw their shadow picture centred in a box 67 pixels high that starts a few
// pixels below the knob area, so the disc sits in the picture's upper part.
void drawKnobShadow (Graphics& g, Rectangle<float> area, float diameterFraction, float centreFraction)
{
    // Paints a shadow without a disc. Both fractions are shares of the picture's height, and the
    // centre is measured from y = 0 without area.getY(), so the area has to start at the top of
    // the picture, as the one from drawPicture does.
    const float diameter = area.getHeight() * diameterFraction;
    const juce::Point<float> centre (area.getCentreX(), area.getHeight() * centreFraction);
    Path disc;
    // The shadow sits a little below the knob's centre. With fractions 0.43 and 0.25 and a height
    // of 100, the diameter is 43, the centre moves from y = 25 to about 27.6, and the blur is 8
    // pixels.
    disc.addEllipse (Rectangle<float> (diameter, diameter).withCentre (centre.translated (0.0f, diameter * 0.06f)));
    juce::DropShadow (kShadow.withAlpha (0.35f), juce::roundToInt (diameter * 0.18f), {}).drawForPath (g, disc);
}

void drawSwitch (Graphics& g, Rectangle<float> area, bool on, bool hover, bool alternative)
{
    // A vertical slide switch: the knob sits at the top while on.
    const auto track = area.reduced (area.getWidth() * 0.2f, area.getHeight() * 0.12f);
    // Half the width gives fully round ends as long as the track is taller than it is wide.
    const float corner = track.getWidth() * 0.5f;
    // The alternative grey matters only while the switch is off; an on switch looks the same with
    // or without it.
    Colour trackColour = on ? Palette::SECONDARY : (alternative ? Palette::MEDIUM_GREY : Palette::LIGHT_GREY);
    if (hover)
        trackColour = on ? trackColour.brighter (0.2f) : trackColour.darker (0.08f);
    g.setColour (trackColour);
    g.fillRoundedRectangle (track, corner);
    // Leaves 4 pixels of track around the knob. A picture 40 pixels wide has a track of 24 and a
    // knob of 16; a track of 8 pixels or less would leave no knob at all.
    const float d = track.getWidth() - 8.0f;
    const float y = on ? track.getY() + 4.0f : track.getBottom() - 4.0f - d;
    Path knob;
    knob.addEllipse (track.getX() + 4.0f, y, d, d);
    juce::DropShadow (kShadow.withAlpha (0.3f), 6, { 0, 2 }).drawForPath (g, knob);
    g.setColour (juce::Colours::white);
    g.fillPath (knob);
}

void drawTooltipCard (Graphics& g, Rectangle<float> area)
{
    // The card stays clear of the 45-pixel text insets (90 pixels here, the picture being drawn at 2x).
    const auto card = area.reduced (28.0f);
    // The shadow's shape is 6 pixels lower than the card, so more of it shows below than above.
    softShadow (g, card.translated (0, 6), 16.0f, 24, 0.22f);
    g.setColour (juce::Colours::white);
    g.fillRoundedRectangle (card, 16.0f);
    g.setColour (Palette::LIGHT_GREY);
    // An outline is centred on its path, so the half-pixel inset keeps the 1-pixel line inside the
    // card's edge.
    g.drawRoundedRectangle (card.reduced (0.5f), 16.0f, 1.0f);
}

// Paints only the word and leaves the rest transparent; the two states differ in the colour of the
// letters.
void drawEditButton (Graphics& g, Rectangle<float> area, bool on)
{
    g.setColour (on ? juce::Colours::white : Palette::PRIMARY);
    g.setFont (nexaExtraBold (area.getHeight() * 0.42f).withExtraKerningFactor (0.08f));
    g.drawText ("EDIT", area, juce::Justification::centred);
}

void drawBackground (Graphics& g, Rectangle<float> area)
{
    // Both gradient points share the same x, so the colour changes from top to bottom only.
    g.setGradientFill (juce::ColourGradient (Palette::WHITE_GREY, area.getX(), area.getY(), Palette::LIGHT_GREY.darker (0.04f),
                                             area.getX(), area.getBottom(), false));
    g.fillRect (area);
    // A faint large circle keeps the surface from looking flat.
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.5f), area.getCentreX(), area.getHeight() * 0.35f,
                                             juce::Colours::white.withAlpha (0.0f), area.getCentreX() + area.getWidth() * 0.45f,
                                             area.getHeight() * 0.35f, true));
    // Filling the whole area does no harm: the radial gradient reaches zero alpha at 45% of the
    // width from its centre and stays there. The centre's height is measured without area.getY(),
    // so the area has to start at y = 0.
    g.fillRect (area);
}

// The picture shown while the visualiser is stopped: the surface the running visualiser draws
// its sprites on, the main background at half opacity over the frame's clear colour (ff83c6b9),
// so that every control reads against it as it does while the sprites run.
void drawStillVisualiser (Graphics& g, Rectangle<float> area)
{
    g.setColour (juce::Colour (0xff83c6b9));
    g.fillRect (area);
    // The background has two layers, so it is finished in an image of its own and then blended
    // once. Painted straight onto the clear colour at half opacity, each layer would blend
    // separately and the mix would come out different.
    juce::Image surface (juce::Image::ARGB, (int) area.getWidth(), (int) area.getHeight(), true, juce::SoftwareImageType());
    {
        // The inner scope ends the drawing on the surface before it is used as a source.
        Graphics s (surface);
        // The surface has its own coordinates, and drawBackground places its circle from y = 0, so
        // the area's position is dropped here and applied in drawImageAt.
        drawBackground (s, area.withZeroOrigin());
    }
    g.setOpacity (0.5f);
    g.drawImageAt (surface, (int) area.getX(), (int) area.getY());
    // The opacity stays on g, so it is set back for whatever is drawn next.
    g.setOpacity (1.0f);
}

void drawEditPage (Graphics& g, Rectangle<float> area)
{
    // Drawn at twice the page's 1224 x 693 points; the rectangles are those of the page's sections.
    // The titles are the sections' own labels. Everything outside the sections stays transparent:
    // the page's lower end lies over the keyboard strip, whose controls must show through.
    const auto toPicture = juce::AffineTransform::scale (area.getWidth() / 1224.0f, area.getHeight() / 693.0f);
    // A single factor for corners, line widths and dashes, taken from the width. It suits both
    // directions only while the picture keeps the page's proportions; at 2448 pixels wide it is 2.
    const float s = area.getWidth() / 1224.0f;
    const Rectangle<float> sections (8, 1, 1208, 464);
    // The effects band ends where the keyboard strip begins (page y 642, editor y 710).
    const Rectangle<float> effects (8, 465, 1208, 177);

    // The sections' surface hides the perform view underneath (macro knobs, visualiser).
    g.setColour (juce::Colours::white);
    g.fillRoundedRectangle (sections.transformedBy (toPicture), 6.0f * s);
    g.setColour (Palette::LIGHT_GREY);
    // The band starts at 465 = 1 + 464, exactly where the sections end, so the two neither overlap
    // nor leave a gap.
    g.fillRoundedRectangle (effects.transformedBy (toPicture), 6.0f * s);
    g.setColour (Palette::MEDIUM_GREY);
    // The inset is half a point before scaling, half the line's width, so the outline stays inside
    // the white surface.
    g.drawRoundedRectangle (sections.reduced (0.5f).transformedBy (toPicture), 6.0f * s, s);
    // A dash and a gap of 4 points each; the 2 in the call below is the number of entries here.
    const float dash[] = { 4.0f * s, 4.0f * s };
    // Halves the sections' height: 1 + 464 / 2 = 233. The ends stay 12 points inside the sections'
    // sides. The line is multiplied by s directly instead of going through toPicture, so it too
    // relies on the page's proportions.
    g.drawDashedLine ({ 20.0f * s, 233.0f * s, 1204.0f * s, 233.0f * s }, dash, 2, s);
}

// The shadow behind a pop-up panel. The key chooser, the preset browser and the save overlay all
// paint their panel at (11, 3, w - 26, h - 48) of their bounds and stretch this picture over the
// bounds, so the shadow hugs that panel: a short drop below it, nothing further down.
void drawPanelShadow (Graphics& g, Rectangle<float> area, float pointWidth, float pointHeight)
{
    // pointWidth and pointHeight are the pop-up's bounds in points, whatever the picture's size in
    // pixels. Their proportions should match the picture's, because the corner and the blur are
    // scaled by the width alone.
    const auto toPicture = juce::AffineTransform::scale (area.getWidth() / pointWidth, area.getHeight() / pointHeight);
    const float s = area.getWidth() / pointWidth;
    // For bounds of 175 x 550 this is a panel of 149 x 502 points at (11, 3), with its lower edge
    // at 505.
    const Rectangle<float> panel (11.0f, 3.0f, pointWidth - 26.0f, pointHeight - 48.0f);
    // With the 3-point drop and the 8-point blur the shadow ends about 11 points below the panel,
    // well within the 45 points that are left there.
    softShadow (g, panel.translated (0.0f, 3.0f).transformedBy (toPicture), 8.0f * s, 8.0f * s, 0.3f);
}

void drawLogo (Graphics& g, Rectangle<float> area, const juce::String& text)
{
    g.setColour (Palette::PRIMARY);
    g.setFont (nexaHeavy (area.getHeight() * 0.62f).withExtraKerningFactor (0.05f));
    // Keeps the text on one line and may squeeze the letters to half their width to make it fit.
    g.drawFittedText (text, area.toNearestInt(), juce::Justification::centred, 1, 0.5f);
}

void drawDragStrip (Graphics& g, Rectangle<float> area, int cells)
{
    // A translucent picture of a row of keys, shown under the pointer while a drag runs.
    const auto row = area.reduced (6.0f);
    // The inset and the blur are both 6 pixels, so the shadow fades out near the picture's edge.
    // The row above it is translucent, so a little of the shadow shows through.
    softShadow (g, row, 10.0f, 6, 0.2f);
    g.setColour (juce::Colours::white.withAlpha (0.85f));
    g.fillRoundedRectangle (row, 10.0f);
    const float w = row.getWidth() / (float) cells;
    Path triangles;
    for (int i = 0; i < cells; ++i)
    {
        // Trimming 12% from each side of a cell leaves a gap of about a quarter of a cell between
        // neighbouring triangles.
        const auto cell = Rectangle<float> (row.getX() + (float) i * w, row.getY(), w, row.getHeight()).reduced (w * 0.12f, row.getHeight() * 0.2f);
        // Even cells point up and odd ones down, starting with an upward one on the left.
        if (i % 2 == 0)
            triangles.addTriangle (cell.getBottomLeft(), cell.getBottomRight(), { cell.getCentreX(), cell.getY() });
        else
            triangles.addTriangle (cell.getTopLeft(), cell.getTopRight(), { cell.getCentreX(), cell.getBottom() });
    }
    g.setColour (Palette::PRIMARY.withAlpha (0.55f));
    g.fillPath (triangles);
}

void drawKeyIcon (Graphics& g, Rectangle<float> area, const juce::String& key, bool active)
{
    // The name alone decides: digits only means a white key, and anything else, such as "reverse",
    // a black one.
    const bool black = ! key.containsOnly ("0123456789");
    // White keys show their number; black keys show what the modifier does.
    const Colour colour = black ? (active ? juce::Colours::white : Palette::KEY_LABEL_COLOUR)
                                : (active ? Palette::PRIMARY : Palette::KEY_LABEL_COLOUR);
    if (! black)
    {
        g.setColour (colour);
        g.setFont (nexaExtraBold (area.getHeight() * 0.42f));
        // Dropping the top quarter moves the middle of the text box to 62.5% of the height, so the
        // number sits below the picture's centre.
        g.drawText (key, area.withTrimmedTop (area.getHeight() * 0.25f), juce::Justification::centred);
        return;
    }

    // A square of 55% of the height, moved up so that it spans about 10% to 66% of it. A name that
    // matches none of the branches below draws nothing and raises no error, so the picture stays
    // transparent.
    const auto box = area.withSizeKeepingCentre (area.getHeight() * 0.55f, area.getHeight() * 0.55f).translated (0, -area.getHeight() * 0.12f);
    if (key.startsWith ("phrase_"))
    {
        g.setColour (colour);
        g.setFont (nexaExtraBold (area.getHeight() * 0.42f));
        // Only the last character is shown: "phrase_a" gives "A", and a suffix of two characters
        // would lose its first.
        g.drawText (key.getLastCharacters (1).toUpperCase(), box, juce::Justification::centred);
    }
    else if (key == "half_time" || key == "double_time")
    {
        g.setColour (colour);
        g.setFont (interSemiBold (area.getHeight() * 0.3f));
        g.drawText (key == "half_time" ? "1/2" : "x2", box, juce::Justification::centred);
    }
    else if (key == "reverse")
        drawStraightArrow (g, box, false, colour);
    else if (key == "oct_down" || key == "oct_up")
    {
        const bool up = key == "oct_up";
        // y grows downwards, so up runs from 16 to 4. The head then ends at 1.4, and at 18.6 for
        // down.
        arrowLine (g, box, { 10, up ? 16.0f : 4.0f }, { 10, up ? 4.0f : 16.0f }, colour);
    }
}

using Painter = std::function<void (Graphics&, Rectangle<float>)>;

// Turns a drawing function that takes a colour into a Painter by fixing the colour and the inset.
// The inset is a share of each side, so 0.1 leaves 80% of the width and height. Functions with
// further arguments are wrapped in a lambda first, as in the table below.
Painter icon (std::function<void (Graphics&, Rectangle<float>, Colour)> draw, Colour colour, float inset = 0.1f)
{
    // Captured by value, because the closure is kept in the table long after this call has
    // returned.
    return [draw, colour, inset] (Graphics& g, Rectangle<float> area) {
        draw (g, area.reduced (area.getWidth() * inset, area.getHeight() * inset), colour);
    };
}

// marginFraction is a share of the picture's shorter side, but corner is in pixels and does not
// grow with the picture. A fraction of 0.2 in a picture of 100 x 40 gives a margin of 8.
Painter shadow (float marginFraction, float corner, float alpha, bool round = false)
{
    return [=] (Graphics& g, Rectangle<float> area) {
        const float margin = juce::jmin (area.getWidth(), area.getHeight()) * marginFraction;
        shadowPicture (g, area, margin, corner, alpha, round);
    };
}

// Names are matched exactly, including upper and lower case. A new picture needs an entry here
// unless its name starts with one of the prefixes that drawPicture handles itself. If a name is
// entered twice, one of the two is dropped without notice.
const std::map<juce::String, Painter>& painters()
{
    using namespace std::placeholders;
    static const std::map<juce::String, Painter> table {
        { "White_Knob", [] (Graphics& g, Rectangle<float> a) { drawKnob (g, a, juce::Colours::white, Palette::WHITE_GREY.darker (0.04f)); } },
        { "Grey_Knob", [] (Graphics& g, Rectangle<float> a) { drawKnob (g, a, Palette::LIGHT_GREY, Palette::MEDIUM_GREY); } },
        { "White_Knob_Indicator", [] (Graphics& g, Rectangle<float> a) { g.setColour (Palette::KNOB_FILL); g.fillRoundedRectangle (a.withTrimmedBottom (a.getHeight() * 0.45f), 1.0f); } },
        { "slider_handle_shadow", shadow (0.3f, 8.0f, 0.3f, true) },
        { "tooltip_shadow", [] (Graphics& g, Rectangle<float> a) { drawTooltipCard (g, a); } },
        { "left_caret", icon ([] (Graphics& g, Rectangle<float> a, Colour c) { drawCaret (g, a, true, c); }, juce::Colours::white) },
        { "right_caret", icon ([] (Graphics& g, Rectangle<float> a, Colour c) { drawCaret (g, a, false, c); }, juce::Colours::white) },
        { "btn_edit", [] (Graphics& g, Rectangle<float> a) { drawEditButton (g, a, false); } },
        { "btn_edit_on", [] (Graphics& g, Rectangle<float> a) { drawEditButton (g, a, true); } },
        { "bank_icon", icon (drawBank, kIconIdle) },
        { "randomize_on", icon (drawDice, kIconLit) },
        { "randomize_off", icon (drawDice, kIconIdle) },
        { "custom_dial", icon ([] (Graphics& g, Rectangle<float> a, Colour c) { drawDial (g, a, c, juce::Colours::white); }, kIconIdle) },
        { "custom_dial_on", icon ([] (Graphics& g, Rectangle<float> a, Colour c) { drawDial (g, a, c, juce::Colours::white); }, kIconLit) },
        { "btn_favourite", icon ([] (Graphics& g, Rectangle<float> a, Colour c) { drawHeart (g, a, c, false); }, kIconIdle, 0.2f) },
        { "edit_fx_power", icon (drawPower, kIconLit, 0.2f) },
        { "edit_fx_power_off", icon (drawPower, Palette::MEDIUM_GREY, 0.2f) },
        { "edit_fx_adv", icon ([] (Graphics& g, Rectangle<float> a, Colour c) { drawGrip (g, a, c, 1, 3); }, kIconIdle, 0.25f) },
        { "edit_fx_adv_close", icon (drawTick, kIconLit, 0.25f) },
        { "phrase_back", icon ([] (Graphics& g, Rectangle<float> a, Colour c) { drawStraightArrow (g, a, false, c); }, kIconIdle, 0.2f) },
        { "phrase_fwd", icon ([] (Graphics& g, Rectangle<float> a, Colour c) { drawStraightArrow (g, a, true, c); }, kIconIdle, 0.2f) },
        { "phrase_backfwd", icon (drawPendulum, kIconIdle, 0.2f) },
        { "phrase_loop", icon (drawLoopArrows, kIconIdle, 0.2f) },
        { "phrase_random_on", icon (drawShuffle, kIconLit) },
        { "phrase_random_off", icon (drawShuffle, kIconIdle) },
        { "drag_icon", icon ([] (Graphics& g, Rectangle<float> a, Colour c) { drawGrip (g, a, c, 3, 2); }, kIconIdle) },
        { "delay_link_icon", icon (drawLink, Palette::MEDIUM_GREY, 0.18f) },
        { "delay_link_icon_on", icon (drawLink, kIconLit, 0.18f) },
        { "drag_drop_grip", icon ([] (Graphics& g, Rectangle<float> a, Colour c) { drawGrip (g, a, c, 3, 3); }, kIconIdle) },
        { "keyboard", icon (drawKeyboardIcon, kIconLit, 0.0f) },
        { "keyboard_off", icon (drawKeyboardIcon, Palette::MEDIUM_GREY, 0.0f) },
        { "arrow_loop_on", icon (drawLoopArrows, kIconLit, 0.05f) },
        { "arrow_loop_off", icon (drawLoopArrows, Palette::MEDIUM_GREY, 0.05f) },
        { "arrow_pendulum_on", icon (drawPendulum, kIconLit, 0.05f) },
        { "arrow_pendulum_off", icon (drawPendulum, Palette::MEDIUM_GREY, 0.05f) },
        { "two_state_button_shadow", shadow (0.2f, 10.0f, 0.22f) },
        { "switch_off_default", [] (Graphics& g, Rectangle<float> a) { drawSwitch (g, a, false, false, false); } },
        { "switch_off_default2", [] (Graphics& g, Rectangle<float> a) { drawSwitch (g, a, false, false, true); } },
        { "switch_off_hover", [] (Graphics& g, Rectangle<float> a) { drawSwitch (g, a, false, true, false); } },
        { "switch_off_hover2", [] (Graphics& g, Rectangle<float> a) { drawSwitch (g, a, false, true, true); } },
        { "switch_on_default", [] (Graphics& g, Rectangle<float> a) { drawSwitch (g, a, true, false, false); } },
        { "switch_on_hover", [] (Graphics& g, Rectangle<float> a) { drawSwitch (g, a, true, true, false); } },
        { "power_icon_off", icon (drawPower, Palette::BUTTON_OFF_TXT, 0.15f) },
        { "power_icon_on", icon (drawPower, Palette::BUTTON_ON_TXT, 0.15f) },
        { "power_icon_sel", icon (drawPower, Palette::BUTTON_SEL_TXT, 0.15f) },
        { "hor_combo_small_shadow", shadow (0.22f, 8.0f, 0.22f) },
        { "hor_combo_large_shadow", shadow (0.22f, 8.0f, 0.22f) },
        { "mod_sine_icon", [] (Graphics& g, Rectangle<float> a) { drawModShape (g, a, "sine"); } },
        { "mod_triup_icon", [] (Graphics& g, Rectangle<float> a) { drawModShape (g, a, "triup"); } },
        { "mod_tridown_icon", [] (Graphics& g, Rectangle<float> a) { drawModShape (g, a, "tridown"); } },
        { "mod_random_icon", [] (Graphics& g, Rectangle<float> a) { drawModShape (g, a, "random"); } },
        { "arrow_forward_off", icon ([] (Graphics& g, Rectangle<float> a, Colour c) { drawStraightArrow (g, a, true, c); }, Palette::MEDIUM_GREY) },
        { "arrow_forward_on", icon ([] (Graphics& g, Rectangle<float> a, Colour c) { drawStraightArrow (g, a, true, c); }, kIconLit) },
        { "arrow_backwards_off", icon ([] (Graphics& g, Rectangle<float> a, Colour c) { drawStraightArrow (g, a, false, c); }, Palette::MEDIUM_GREY) },
        { "arrow_backwards_on", icon ([] (Graphics& g, Rectangle<float> a, Colour c) { drawStraightArrow (g, a, false, c); }, kIconLit) },
        { "trigger_icon", icon (drawTrigger, Palette::SECONDARY) },
        { "toggle_icon", icon (drawToggle, Palette::SECONDARY) },
        { "relative_icon", icon (drawRelative, Palette::SECONDARY) },
        { "large_knob_shadow", [] (Graphics& g, Rectangle<float> a) { drawKnobShadow (g, a, 0.43f, 0.25f); } },
        { "small_knob_shadow", [] (Graphics& g, Rectangle<float> a) { drawKnobShadow (g, a, 0.36f, 0.23f); } },
        { "text_slider_hover", icon (drawChevronsUpDown, Palette::MEDIUM_GREY) },
        { "key_sample_shadow", shadow (0.15f, 12.0f, 0.25f) },
        { "keyselect_shadow", [] (Graphics& g, Rectangle<float> a) { drawPanelShadow (g, a, 175.0f, 550.0f); } },
        { "music_icon_on", icon (drawMusic, kIconLit, 0.15f) },
        { "music_icon_off", icon (drawMusic, kIconIdle, 0.15f) },
        { "tick_icon", icon (drawTick, Palette::SECONDARY) },
        { "phraseDisplay_idle", icon (drawPlusCircle, Palette::MEDIUM_GREY) },
        { "phraseDisplay_hover", icon (drawPlusCircle, Palette::SECONDARY) },
        { "drag_bank", [] (Graphics& g, Rectangle<float> a) { drawDragStrip (g, a, 14); } },
        { "drag_keyboard", [] (Graphics& g, Rectangle<float> a) { drawDragStrip (g, a, 24); } },
        { "arrow_down", [] (Graphics& g, Rectangle<float> a) {
              Path p;
              p.addTriangle (a.getX() + a.getWidth() * 0.2f, a.getY() + a.getHeight() * 0.35f, a.getRight() - a.getWidth() * 0.2f,
                             a.getY() + a.getHeight() * 0.35f, a.getCentreX(), a.getY() + a.getHeight() * 0.68f);
              g.setColour (Palette::COMBO_ARROW_FILL);
              // Returns a rounded copy of the triangle; the radius is in pixels, so it stays the
              // same in a larger picture.
              g.fillPath (p.createPathWithRoundedCorners (2.0f));
          } },
        { "Fav_Inactive", [] (Graphics& g, Rectangle<float> a) { drawHeart (g, a.reduced (2), Palette::PRIMARY.withAlpha (0.5f), false); } },
        { "Fav_InactiveHover", [] (Graphics& g, Rectangle<float> a) { drawHeart (g, a.reduced (2), Palette::PRIMARY.withAlpha (0.5f), true); } },
        { "Fav_Active", [] (Graphics& g, Rectangle<float> a) { drawHeart (g, a.reduced (2), Palette::PRIMARY, true); } },
        { "Fav_ActiveHover", [] (Graphics& g, Rectangle<float> a) { drawHeart (g, a.reduced (2), Palette::PRIMARY.withAlpha (0.9f), true); } },
        { "main_background", [] (Graphics& g, Rectangle<float> a) { drawBackground (g, a); } },
        { "visualiser_background", [] (Graphics& g, Rectangle<float> a) { drawStillVisualiser (g, a); } },
        { "edit_page_bg", [] (Graphics& g, Rectangle<float> a) { drawEditPage (g, a); } },
        { "roroze_audio_logo", [] (Graphics& g, Rectangle<float> a) { drawLogo (g, a, "ROROZE AUDIO"); } },
        { "verod_vocal_logo", [] (Graphics& g, Rectangle<float> a) { drawLogo (g, a, "VEROD VIDUV RERODO"); } },
        { "save_screen_shadow", [] (Graphics& g, Rectangle<float> a) { drawPanelShadow (g, a, 385.0f, 217.0f); } },
        { "preset_window_shadow", [] (Graphics& g, Rectangle<float> a) { drawPanelShadow (g, a, 555.0f, 548.0f); } },
        { "module_left_arrow", [] (Graphics& g, Rectangle<float> a) { drawCaret (g, a, true, Palette::DARK_GREY); } },
        { "module_right_arrow", [] (Graphics& g, Rectangle<float> a) { drawCaret (g, a, false, Palette::DARK_GREY); } },
        { "sample_combo_shadow", shadow (0.2f, 8.0f, 0.22f) },
        { "phrase_mode_shadow", shadow (0.2f, 8.0f, 0.22f) },
    };
    return table;
}
} // namespace

// An unknown name gives a null image, which the caller can test with isValid. width and height are
// in pixels and have to be positive, as readCatalogue makes sure for the entries it returns.
juce::Image drawPicture (const juce::String& name, int width, int height)
{
    // The pixels are cleared first, so whatever a painter leaves untouched stays transparent. The
    // software image type has JUCE's own renderer do the drawing instead of the platform's.
    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    const Rectangle<float> area (0.0f, 0.0f, (float) width, (float) height);

    Graphics g (image);
    if (name.startsWith ("key_"))
    {
        // Splits the rest into the key and its variant: "key_oct_up_dark" becomes "oct_up" with
        // active set, and "key_5_light" becomes "5" without it. A name with no such suffix is kept
        // whole and counts as not active.
        auto key = name.fromFirstOccurrenceOf ("key_", false, false);
        bool active = false;
        for (auto suffix : { "_light", "_dark", "_wh" })
            if (key.endsWith (suffix))
            {
                // "_dark" and "_wh" both mean active; only "_light" is the resting state.
                active = juce::String (suffix) != "_light";
                key = key.dropLastCharacters ((int) std::strlen (suffix));
            }
        drawKeyIcon (g, area, key, active);
        return image;
    }
    if (name.startsWith ("edit_macro_") || name.startsWith ("play_macro_"))
    {
        // Gives 0 if the name does not end in digits, which drawMacroIcon answers with its default
        // shape.
        const int which = name.getTrailingIntValue();
        // The inset is 12% of the width on all four sides. Only the colour tells the two families
        // apart: "play_macro_2" and "edit_macro_2" share the filter slope.
        drawMacroIcon (g, area.reduced (area.getWidth() * 0.12f), which, name.startsWith ("play") ? Palette::MACRO_KNOB_FILL : Palette::LABEL_COLOUR);
        return image;
    }

    // Tested against end() instead of using operator[], which the const table does not offer and
    // which would hide an unknown name.
    const auto found = painters().find (name);
    if (found == painters().end())
        return {};
    found->second (g, area);
    return image;
}
} // namespace Verod::Tools
