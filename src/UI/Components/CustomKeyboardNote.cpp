/*
 * Draws the single keys and samples of an on-screen keyboard, turns pointer movement into drag
 * callbacks, and draws the dot that marks a selected key. Setters store flags, and paint reads
 * them to choose between the main-key and the bank-note look. One triangle path, refitted to the
 * current bounds by resized and the painters, serves both drawing and hit testing. For a draggable
 * white bank note, a press runs through click, drag start, moves, drag end and release, and
 * mouseUp puts the note back at its recorded bounds while the banks are shown.
 */
#include "UI/Components/CustomKeyboardNote.h"

#include "UI/Style/Stylesheet.h"
#include "VerodImageData.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace Verod::UI::Components
{

namespace
{
// The normal image is for a resting key; the active one is for a key that is pressed or sounding,
// and in edit mode also for one under the pointer.
struct IconPair
{
    const char* normal;
    const char* active;
};

// Image names by MIDI note, 48..71.
const std::map<int, IconPair>& iconTable()
{
    static const std::map<int, IconPair> table {
        { 48, { "key_1_light_png", "key_1_dark_png" } },        { 49, { "key_half_time_png", "key_half_time_wh_png" } },
        { 50, { "key_2_light_png", "key_2_dark_png" } },        { 51, { "key_double_time_png", "key_double_time_wh_png" } },
        { 52, { "key_3_light_png", "key_3_dark_png" } },        { 53, { "key_4_light_png", "key_4_dark_png" } },
        { 54, { "key_reverse_png", "key_reverse_wh_png" } },    { 55, { "key_5_light_png", "key_5_dark_png" } },
        { 56, { "key_oct_down_png", "key_oct_down_wh_png" } },  { 57, { "key_6_light_png", "key_6_dark_png" } },
        { 58, { "key_oct_up_png", "key_oct_up_wh_png" } },      { 59, { "key_7_light_png", "key_7_dark_png" } },
        { 60, { "key_8_light_png", "key_8_dark_png" } },        { 61, { "key_phrase_a_png", "key_phrase_a_wh_png" } },
        { 62, { "key_9_light_png", "key_9_dark_png" } },        { 63, { "key_phrase_b_png", "key_phrase_b_wh_png" } },
        { 64, { "key_10_light_png", "key_10_dark_png" } },      { 65, { "key_11_light_png", "key_11_dark_png" } },
        { 66, { "key_phrase_c_png", "key_phrase_c_wh_png" } },  { 67, { "key_12_light_png", "key_12_dark_png" } },
        { 68, { "key_phrase_d_png", "key_phrase_d_wh_png" } },  { 69, { "key_13_light_png", "key_13_dark_png" } },
        { 70, { "key_phrase_e_png", "key_phrase_e_wh_png" } },  { 71, { "key_14_light_png", "key_14_dark_png" } },
    };
    return table;
}

// An unknown name gives an invalid image instead of a failure. The image cache lets keys that use
// the same resource share one decoded image.
juce::Image imageNamed(const char* name)
{
    int size = 0;
    const char* data = Assets::Images::getNamedResource(name, size);
    return data != nullptr ? juce::ImageCache::getFromMemory(data, size) : juce::Image();
}

// Fixed local coordinates that do not scale with the key; paintBankNote uses an area of the same
// size placed 11 pixels lower.
const juce::Rectangle<float> k_whiteIconArea { 0.0f, 11.0f, 60.0f, 46.0f };
} // namespace

KeyboardNote::KeyboardNote(int midiNote, int sampleId)
    : m_midiNote(midiNote), m_sampleId(sampleId), m_isBlack(juce::MidiMessage::isMidiNoteBlack(midiNote))
{
    setRepaintsOnMouseActivity(true);
    // The sizeof expressions give the byte length of the path data only while both triangles are
    // declared as arrays; a pointer would yield its own size.
    if (m_isBlack)
        m_outline.loadPathFromData(Verod::UI::Stylesheet::BlackNoteTriangle, sizeof(Verod::UI::Stylesheet::BlackNoteTriangle));
    else
        m_outline.loadPathFromData(Verod::UI::Stylesheet::WhiteNoteTriangle, sizeof(Verod::UI::Stylesheet::WhiteNoteTriangle));
    loadIcon();
    m_shadow = juce::ImageCache::getFromMemory(Assets::Images::key_sample_shadow_png, Assets::Images::key_sample_shadow_pngSize);
}

KeyboardNote::~KeyboardNote()
{
    stopTimer();
}

// A note without a table entry keeps invalid icons, which is why the painters test isValid before
// drawing them.
void KeyboardNote::loadIcon()
{
    const auto it = iconTable().find(m_midiNote);
    if (it == iconTable().end())
        return;
    m_icon = imageNamed(it->second.normal);
    m_iconActive = imageNamed(it->second.active);
}

// Defined here and not in the header, so it can be used only inside this source file.
template <typename Callback>
void KeyboardNote::tell(Callback&& callback)
{
    // A listener may delete this key: the rest are then skipped.
    juce::Component::BailOutChecker checker(this);
    m_dragListeners.callChecked(checker, [&](Listener& l) { callback(l); });
}

// The list does not own its listeners, so each must be removed before it is destroyed. Adding the
// same one twice has no further effect.
void KeyboardNote::addDragListener(Listener* listener)
{
    if (listener != nullptr)
        m_dragListeners.add(listener);
}

void KeyboardNote::removeDragListener(Listener* listener)
{
    m_dragListeners.remove(listener);
}

void KeyboardNote::setMidiNoteOn()
{
    m_isNoteOn = true;
    repaint();
}

void KeyboardNote::setMidiNoteOff()
{
    m_isNoteOn = false;
    repaint();
}

// The mark is a flash: the timer clears it after about a second. Assigning again during that
// second restarts the wait.
void KeyboardNote::setAssigned(bool assigned)
{
    m_isAssigned = assigned;
    repaint();
    if (assigned)
        startTimerHz(1);
}

// One tick is enough, so the timer always stops here, even if setAssigned(false) has already
// cleared the mark.
void KeyboardNote::timerCallback()
{
    if (m_isAssigned)
    {
        m_isAssigned = false;
        repaint();
    }
    stopTimer();
}

void KeyboardNote::setLatched(bool latched)
{
    m_isLatched = latched;
    repaint();
}

void KeyboardNote::setShowBanks(bool show)
{
    m_showBanks = show;
    repaint();
}

void KeyboardNote::setDraggable(bool draggable)
{
    m_isDraggable = draggable;
    repaint();
}

void KeyboardNote::setDragSelected(bool selected)
{
    m_isDragSelected = selected;
    repaint();
}

void KeyboardNote::setMouseOver(bool over)
{
    m_isMouseOver = over;
    if (over && m_isDraggable && m_isBankNote)
        setMouseCursor(juce::MouseCursor::DraggingHandCursor);
    repaint();
}

// Exactly zero means that nothing is playing and resets the fill at once, without smoothing. Other
// values move the fill a fifth of the way to the target per call: from 0 with position 0.5 it goes
// to 0.1, then 0.18. A position of -0.25 has the target 0.75.
void KeyboardNote::setPlaybackPosition(float position)
{
    if (position == 0.0f)
    {
        if (m_playbackPosition != 0.0f)
        {
            m_playbackPosition = 0.0f;
            repaint();
        }
        return;
    }
    const float target = position < 0.0f ? 1.0f + position : position;
    const float smoothed = 0.8f * m_playbackPosition + 0.2f * target;
    if (smoothed != m_playbackPosition)
    {
        m_playbackPosition = smoothed;
        repaint();
    }
}

// The height follows from the width, not from the key's own height. A main white key 60 wide gets
// a triangle at x 5, y 13, 50 wide and 41.5 high; as a bank note it starts at y 23. The clamps to
// zero keep a very small key from producing a negative size.
juce::Rectangle<float> KeyboardNote::getTriangleArea() const
{
    const auto b = getLocalBounds();
    const auto r = (m_isBlack ? juce::Rectangle<int>(b.getX() + 9, b.getY() + 10, std::max(0, b.getWidth() - 18), std::max(0, b.getHeight() - 14))
                              : juce::Rectangle<int>(b.getX() + 5, b.getY() + 3, std::max(0, b.getWidth() - 10), std::max(0, b.getHeight() - 6)))
                       .toFloat();
    const float heightPerWidth = m_isBlack ? 0.84f : 0.83f;
    float top = r.getY();
    if (m_isBankNote)
        top += m_isBlack ? 10.0f : 20.0f;
    else if (!m_isBlack)
        top += 10.0f;
    return { r.getX(), top, r.getWidth(), heightPerWidth * r.getWidth() };
}

// Scales the stored path in place without keeping its proportions, so repeated calls settle on the
// same area. Painters call it again because setIsBankNote shifts the triangle without causing a
// resize.
void KeyboardNote::fitOutline()
{
    const auto area = getTriangleArea();
    m_outline.scaleToFit(area.getX(), area.getY(), area.getWidth(), area.getHeight(), false);
}

// Works on a copy, so a query leaves the path used by hitTest untouched.
bool KeyboardNote::triangleContains(juce::Point<float> localPoint) const
{
    auto outline = m_outline;
    const auto area = getTriangleArea();
    outline.scaleToFit(area.getX(), area.getY(), area.getWidth(), area.getHeight(), false);
    return outline.contains(localPoint);
}

// Only the triangle takes the mouse, so clicks in the empty corners reach whatever lies behind. It
// uses the path as last fitted by resized or a painter.
bool KeyboardNote::hitTest(int x, int y)
{
    return m_outline.contains(static_cast<float>(x), static_cast<float>(y));
}

void KeyboardNote::resized()
{
    // JUCE calls resized when the size changes, not on a plain move, so dragging does not
    // overwrite this position. A layout that only moves the key has to update it through
    // getOriginalBounds.
    m_homeBounds = getBoundsInParent();
    m_dashedOutline.clear();
    // The drop-target look strokes this around the triangle as paint fits it. A key of no size
    // has no triangle to stroke.
    if (getTriangleArea().isEmpty())
        return;
    fitOutline();
    const float dashes[] { 2.5f, 2.0f };
    juce::PathStrokeType(0.5f).createDashedStroke(m_dashedOutline, m_outline, dashes, 2, juce::AffineTransform(), 1.0f);
}

void KeyboardNote::paint(juce::Graphics& g)
{
    const auto b = getLocalBounds();
    const auto r = m_isBlack ? juce::Rectangle<int>(b.getX() + 9, b.getY() + 10, std::max(0, b.getWidth() - 18), std::max(0, b.getHeight() - 14))
                             : juce::Rectangle<int>(b.getX() + 5, b.getY() + 3, std::max(0, b.getWidth() - 10), std::max(0, b.getHeight() - 6));
    if (m_isBankNote)
        paintBankNote(g, r);
    else
        paintMainNote(g, r);
}

void KeyboardNote::paintMainNote(juce::Graphics& g, juce::Rectangle<int> r)
{
    namespace Style = Verod::UI::Stylesheet;
    const bool over = isMouseOver();
    const bool buttonDown = isMouseButtonDown();

    if (m_isBlack)
    {
        // A sounding or latched key is fully opaque, as is a pressed one; otherwise hovering gives
        // 0.35 and rest 0.2.
        float alpha = 1.0f;
        if (!m_isNoteOn && !m_isLatched)
            alpha = buttonDown ? 1.0f : (over ? 0.35f : 0.2f);
        fitOutline();
        if (m_showBanks)
        {
            g.setColour(Style::BLACK_NOTE_COLOUR_DRAG_STROKE.withMultipliedAlpha(alpha));
            g.strokePath(m_outline, juce::PathStrokeType(1.0f));
        }
        else
        {
            g.setColour(Style::BLACK_NOTE_COLOUR.withMultipliedAlpha(alpha));
            g.fillPath(m_outline);
        }
        if (m_icon.isValid() && m_iconActive.isValid())
        {
            // Images are drawn with the current colour's opacity, so without this the icon would
            // fade along with a resting triangle.
            g.setOpacity(1.0f);
            const auto area = juce::Rectangle<int>(r.getX(), r.getY(), r.getWidth(), r.getHeight() - r.getHeight() / 2).toFloat();
            g.drawImage(buttonDown ? m_iconActive : m_icon, area, juce::RectanglePlacement::centred);
            if (m_isNoteOn || m_isLatched)
                g.drawImage(m_iconActive, area, juce::RectanglePlacement::centred);
        }
        return;
    }

    // This look replaces all others and returns before the refit, so it relies on the outline and
    // dashes prepared by resized.
    if (m_isDragSelected)
    {
        g.setColour(Style::WHITE_NOTE_COLOUR_DRAG_FILL.withAlpha(0.2f));
        g.fillPath(m_outline);
        g.setColour(Style::WHITE_NOTE_COLOUR_DRAG_STROKE);
        g.strokePath(m_dashedOutline, juce::PathStrokeType(0.5f));
        if (m_icon.isValid())
            g.drawImage(m_icon, k_whiteIconArea, juce::RectanglePlacement::centred);
        return;
    }
    // The shadow goes down first so that the triangle covers it, and it disappears while the key
    // sounds or shows progress.
    if (!m_isNoteOn && m_playbackPosition == 0.0f)
    {
        const auto b = getLocalBounds();
        g.drawImage(m_shadow, juce::Rectangle<int>(0, -3, b.getWidth(), std::min(b.getHeight(), 90)).toFloat(),
                    juce::RectanglePlacement::centred);
    }
    fitOutline();
    if (m_showBanks)
    {
        g.setColour(Style::WHITE_NOTE_COLOUR);
        g.fillPath(m_outline);
    }
    else
    {
        // Stroked before the fill, which hides the inner half of the line and leaves about one
        // pixel of glow outside the triangle.
        if (m_isNoteOn)
        {
            g.setColour(Style::BLACK_NOTE_COLOUR.withAlpha(0.1f));
            g.strokePath(m_outline, juce::PathStrokeType(2.0f));
        }
        g.setColour(Style::WHITE_NOTE_COLOUR.withAlpha(1.0f));
        g.fillPath(m_outline);
    }
    if (m_playbackPosition > 0.0f)
    {
        // The saved state confines the clip to this block; otherwise the icon below would be cut
        // to the triangle too. At position 0.5 a 50-pixel-wide area is filled for 25 pixels from
        // the left.
        juce::Graphics::ScopedSaveState state(g);
        g.reduceClipRegion(m_outline);
        g.setColour(Style::MEDIUM_GREY);
        g.fillRect(r.getX(), r.getY(), juce::roundToInt(static_cast<float>(r.getWidth()) * m_playbackPosition), r.getHeight());
    }
    if (m_icon.isValid() && m_iconActive.isValid())
    {
        g.setOpacity(1.0f);
        // With banks shown the plain icon is always visible, and in edit mode some icon always is.
        // Otherwise it appears only under the pointer, and a sounding key adds the active icon on
        // top.
        const juce::Image* icon = nullptr;
        if (m_showBanks)
            icon = &m_icon;
        else if (m_isEditMode)
            icon = over || buttonDown ? &m_iconActive : &m_icon;
        else if (over)
            icon = buttonDown ? &m_iconActive : &m_icon;
        if (icon != nullptr)
            g.drawImage(*icon, k_whiteIconArea, juce::RectanglePlacement::centred);
        if (m_isNoteOn && !m_showBanks)
            g.drawImage(m_iconActive, k_whiteIconArea, juce::RectanglePlacement::centred);
    }
}

void KeyboardNote::paintBankNote(juce::Graphics& g, juce::Rectangle<int>)
{
    namespace Style = Verod::UI::Stylesheet;
    if (m_isBlack)
    {
        fitOutline();
        g.setColour(Style::BLACK_NOTE_COLOUR_DRAG_STROKE.withAlpha(0.2f));
        g.strokePath(m_outline, juce::PathStrokeType(1.0f));
        return;
    }
    fitOutline();
    g.setColour(m_isAssigned ? Style::MEDIUM_GREY : juce::Colours::white.withAlpha(0.75f));
    g.fillPath(m_outline);
    // Hover comes from the flag set through setMouseOver, not from the component's own isMouseOver
    // as on main keys.
    if (m_icon.isValid() && m_iconActive.isValid() && m_isMouseOver && !m_isDragging)
        g.drawImage(isMouseButtonDown() ? m_iconActive : m_icon, juce::Rectangle<float>(0.0f, 22.0f, 60.0f, 46.0f),
                    juce::RectanglePlacement::centred);
}

void KeyboardNote::mouseDown(const juce::MouseEvent& e)
{
    if (!m_isBlack && m_isBankNote && m_isDraggable)
    {
        tell([this](Listener& l) { l.onBankNoteClicked(this); });
        // Records where the note was grabbed, which dragComponent needs to keep that point under
        // the pointer.
        m_dragger.startDraggingComponent(this, e);
    }
}

void KeyboardNote::mouseDrag(const juce::MouseEvent& e)
{
    setMouseCursor(m_isBlack ? juce::MouseCursor::NormalCursor : juce::MouseCursor::DraggingHandCursor);
    if (m_isBlack || !m_isBankNote || !m_isDraggable || e.getDistanceFromDragStart() < 6)
        return;
    // Movement under 6 pixels still counts as a click. The flag makes the start callback fire once
    // per drag, ahead of the first move.
    if (!m_isDragging)
        tell([this](Listener& l) { l.onNoteDragStarted(this); });
    m_isDragging = true;
    m_dragger.dragComponent(this, e, nullptr);
    tell([this](Listener& l) { l.onNoteDragMoved(this); });
}

void KeyboardNote::mouseUp(const juce::MouseEvent&)
{
    // Listeners may delete this note during a callback, so the pointer is tested before members
    // are touched again.
    juce::Component::SafePointer<KeyboardNote> safe(this);
    if (m_showBanks)
    {
        if (m_isDragging)
        {
            m_isDragging = false;
            // Reported before the note returns home, so listeners can still read where it was
            // dropped.
            tell([this](Listener& l) { l.onNoteDragEnded(this); });
            if (safe == nullptr)
                return;
        }
        setBounds(m_homeBounds);
    }
    if (!m_isBlack && m_isBankNote && m_isDraggable)
    {
        tell([this](Listener& l) { l.onBankNoteReleased(this); });
        if (safe == nullptr)
            return;
    }
    setMouseCursor(juce::MouseCursor::NormalCursor);
}

SelectedKeyIndicator::SelectedKeyIndicator(int index, bool forWhiteKeys) : m_index(index), m_forWhiteKeys(forWhiteKeys)
{
}

// The index counts white-key slots for both kinds of dot; a phrase dot sits at the right edge of
// its slot, where the black key lies. With a width of 840, slot 7 puts a white-key dot's centre at
// 420 + 30 + 5.5 = 455.5 and a phrase dot's at 485.5. The 5.5 shift moves the two halves of the
// strip apart, and the 3 turns a centre into the left edge of a 6-pixel dot.
void SelectedKeyIndicator::paint(juce::Graphics& g)
{
    const int step = getWidth() / 14;
    const int half = getWidth() / 28;
    // An index outside the fourteen slots draws nothing, which hides the dot.
    if (m_index < 0 || m_index > 13)
        return;
    const int i = m_index;
    const float x = static_cast<float>(step * i) + (i < 7 ? -5.5f : 5.5f) + static_cast<float>(m_forWhiteKeys ? half : step) - 3.0f;
    const float y = static_cast<float>(getHeight() / 2 - 3);
    g.setColour(m_forWhiteKeys ? juce::Colours::white : Verod::UI::Stylesheet::BLACK_NOTE_COLOUR);
    g.fillEllipse(x, y, 6.0f, 6.0f);
}

} // namespace Verod::UI::Components
