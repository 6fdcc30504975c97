/*
 * Draws two level bars with clip lights and turns horizontal drags into changes of one parameter.
 * Each repaint tick enters timerCallback, which pulls both peaks from the source, moves the holds,
 * clip flags and ballistics on, and asks for a paint only if the resulting picture differs from
 * the last one painted. The mouse handlers keep no gain of their own: they read and write it
 * through the parameter manager, and the next tick notices the new value. resized must have run
 * before a drag has any effect.
 */
#include "UI/Components/OutputMeterSlider.h"

#include "UI/Style/Stylesheet.h"

#include <cmath>

namespace Verod::UI::Components
{

namespace
{
constexpr float k_barWidth = 78.0f;
constexpr float k_barHeight = 3.0f;
// 78 + 2 + 16 = 96; the literals 80 and 16 in resized have to change together with this and
// k_barWidth.
constexpr int k_groupWidth = 96; // bar, 2-pixel gap, clip light
constexpr float k_fineDragFactor = 0.2f;
} // namespace

// The rate counts calls of process, not audio samples. Both coefficients depend on it, so both are
// recomputed, and the setters may be called in any order.
void MeterBallistics::setRate(double updatesPerSecond)
{
    rate = updatesPerSecond;
    attackCoefficient = coefficientFor(attackMs);
    releaseCoefficient = coefficientFor(releaseMs);
}

void MeterBallistics::setAttackMs(double ms)
{
    attackMs = ms;
    attackCoefficient = coefficientFor(ms);
}

void MeterBallistics::setReleaseMs(double ms)
{
    releaseMs = ms;
    releaseCoefficient = coefficientFor(ms);
}

// Gives the share of the remaining distance covered by one update. For 200 ms at 60 updates per
// second, that is 12 updates: 1 - exp(-4.605 / 12) is about 0.32, and after 12 such steps about 1
// % of the distance is left.
double MeterBallistics::coefficientFor(double ms) const
{
    // A coefficient of 1 makes process jump straight to the target. A negative time put through
    // the formula would give a negative coefficient and push the value away from the target.
    if (ms <= 0.0)
        return 1.0;
    return 1.0 - std::exp(expFactor / (ms * 0.001 * rate));
}

double MeterBallistics::process(double target)
{
    if (target > value)
        value += (target - value) * attackCoefficient;
    else if (target < value)
        value += (target - value) * releaseCoefficient;
    return value;
}

OutputMeterSlider::OutputMeterSlider(Verod::Plugin::Meter::MeterSource& source,
                                     const ParameterManager::ParamData& outputParam, ParameterManager& manager)
    : m_levelColour(Stylesheet::PRIMARY), m_source(source), m_manager(manager), m_outputParam(outputParam)
{
    m_range = juce::NormalisableRange<float>(-60.0f, 0.0f, 0.01f);
    setLookAndFeel(&m_lookAndFeel);
    // Puts -18 dB at the middle of the bar, where a linear -60..0 scale would put it at 0.7, so
    // the loud end gets more of the length.
    m_range.setSkewForCentre(-18.0f);
    m_repaintTicker.start();

    // Not opaque: the strip leaves most of its pixels unpainted, so what lies behind must show.
    setPaintingIsUnclipped(true);

    for (auto& ballistics : m_ballistics)
    {
        // process runs once per repaint tick, so the struct's default audio rate would make the
        // release far too slow.
        ballistics.setRate(m_refreshHz);
        ballistics.setAttackMs(0.0);
        ballistics.setReleaseMs(200.0);
    }
}

OutputMeterSlider::~OutputMeterSlider()
{
    // m_lookAndFeel is a member and is destroyed before the Component base, so the component must
    // let go of it first.
    setLookAndFeel(nullptr);
    m_repaintTicker.stop();
    // RepaintTimer is left out because m_repaintTicker drives it, not MultiTimer.
    for (int id = LeftHoldTimer; id <= RightClipTimer; ++id)
        stopTimer(id);
}

void OutputMeterSlider::timerCallback(int timerID)
{
    switch (timerID)
    {
        case RepaintTimer:
            sampleLevels();
            // Sampling comes before the comparison. In silence an expired hold of -1 is thus
            // raised back to 0 before the pictures are compared, and the expiry causes no repaint.
            if (currentPicture() != m_painted)
                repaint();
            break;
        case LeftHoldTimer:
        case RightHoldTimer:
            // -1 lies below every proportion, so the next sample sets a new hold even when the
            // level is 0. MultiTimer repeats by itself, hence the stopTimer that follows.
            m_peakHold[timerID == LeftHoldTimer ? 0 : 1] = -1.0f;
            stopTimer(timerID);
            break;
        case LeftClipTimer:
        case RightClipTimer:
            m_clip[timerID == LeftClipTimer ? 0 : 1] = false;
            stopTimer(timerID);
            break;
        default:
            break;
    }
}

void OutputMeterSlider::resized()
{
    const int w = std::max(0, getWidth() - 10);
    const int h = std::max(0, getHeight());
    // The bars and the gain marker share the top 24 pixels at most; the value text gets what is
    // left below. In a strip of 24 the bars start at y = 8 and y = 13, with 2 pixels between them.
    const int s = std::min(h, 24);
    m_textStrip = { 5, 0, w, s };
    m_valueArea = { 5, s, w, h - s };

    const int barX = 5 + (w - k_groupWidth) / 2;
    const int barY = (s - 8) / 2;
    for (size_t ch = 0; ch < 2; ++ch)
    {
        const auto y = static_cast<float>(barY + 5 * static_cast<int>(ch));
        m_levelBar[ch] = { static_cast<float>(barX), y, k_barWidth, k_barHeight };
        m_clipLight[ch] = { static_cast<float>(barX + 80), y, 16.0f, k_barHeight };
    }
}

float OutputMeterSlider::levelToProportion(float value) const
{
    const float magnitude = std::abs(value);
    // Zero has no logarithm and is mapped to the bottom of the scale. A value of 0.126 is about
    // -18 dB and gives about 0.5; a magnitude of 1 or more gives exactly 1, which sampleLevels
    // relies on to detect clipping.
    const float db = magnitude > 0.0f ? juce::jlimit(-60.0f, 0.0f, 20.0f * std::log10(magnitude)) : -60.0f;
    return juce::jlimit(0.0f, 1.0f, m_range.convertTo0to1(db));
}

// Paints the part of a group-wide rounded shape that lies inside clip. Bar and clip light
// therefore have round corners only at the group's outer ends and straight edges where they face
// each other.
void OutputMeterSlider::fillClipped(juce::Graphics& g, const juce::Path& shape, juce::Rectangle<float> clip,
                                    juce::Colour colour) const
{
    juce::Graphics::ScopedSaveState state(g);
    g.reduceClipRegion(clip.toNearestInt());
    g.setColour(colour);
    g.fillPath(shape);
}

void OutputMeterSlider::sampleLevels()
{
    // A disabled meter is fed zeros rather than frozen, so its bars fall with the normal release.
    const bool enabled = isEnabled();
    const std::array<float, 2> proportion { levelToProportion(enabled ? m_source.getLeftPeak() : 0.0f),
                                            levelToProportion(enabled ? m_source.getRightPeak() : 0.0f) };

    for (size_t ch = 0; ch < 2; ++ch)
    {
        // Only a higher peak restarts the hold time; an equal one lets it run out.
        if (proportion[ch] > m_peakHold[ch])
        {
            m_peakHold[ch] = proportion[ch];
            startTimer(ch == 0 ? LeftHoldTimer : RightHoldTimer, m_holdMs);
        }
    }
    for (size_t ch = 0; ch < 2; ++ch)
    {
        if (proportion[ch] >= 1.0f)
        {
            m_clip[ch] = true;
            // Starting a running timer again restarts its interval, so the light goes out m_holdMs
            // after the last full-scale sample, not the first.
            startTimer(ch == 0 ? LeftClipTimer : RightClipTimer, m_holdMs);
        }
    }
    for (size_t ch = 0; ch < 2; ++ch)
        m_shownLevel[ch] = static_cast<float>(m_ballistics[ch].process(proportion[ch]));
}

OutputMeterSlider::Picture OutputMeterSlider::currentPicture() const
{
    Picture picture;
    for (size_t ch = 0; ch < 2; ++ch)
    {
        // The exponential release only creeps toward its target. Rounding ends the repaints once
        // the change is too small to see: 0.0004 * 1024 rounds to 0.
        picture.level[ch] = juce::roundToInt(m_shownLevel[ch] * 1024.0f);
        picture.hold[ch] = m_peakHold[ch];
        picture.clip[ch] = m_clip[ch];
    }
    picture.gain = m_manager.getValue(m_outputParam.id);
    picture.hovered = isMouseOverOrDragging(false);
    return picture;
}

void OutputMeterSlider::paint(juce::Graphics& g)
{
    // Recorded at the start of every paint, including those not asked for by the tick, so the next
    // comparison is against what is really on screen.
    m_painted = currentPicture();
    const auto& shown = m_shownLevel;

    std::array<juce::Path, 2> shapes;
    for (size_t ch = 0; ch < 2; ++ch)
        shapes[ch].addRoundedRectangle(m_levelBar[ch].withWidth(static_cast<float>(k_groupWidth)), m_cornerSize);

    for (size_t ch = 0; ch < 2; ++ch)
    {
        fillClipped(g, shapes[ch], m_clipLight[ch], Stylesheet::SMALL_METER_BG);
        fillClipped(g, shapes[ch], m_levelBar[ch], Stylesheet::SMALL_METER_BG);
    }

    for (size_t ch = 0; ch < 2; ++ch)
    {
        const auto& bar = m_levelBar[ch];
        fillClipped(g, shapes[ch], bar.withWidth(std::max(0.0f, shown[ch] * k_barWidth)), m_levelColour);
        // Both 0 and the expired value -1 draw no mark.
        if (m_peakHold[ch] > 0.0f)
        {
            const juce::Rectangle<float> mark(bar.getX() + k_barWidth * m_peakHold[ch], bar.getY(), 2.0f, k_barHeight);
            fillClipped(g, shapes[ch], bar.getIntersection(mark), m_levelColour);
        }
        if (m_clip[ch])
            fillClipped(g, shapes[ch], m_clipLight[ch], Stylesheet::CLIP_LIGHT);
    }

    // Gain marker: the output parameter's own normalisation across the bar's width.
    const bool hovered = isMouseOverOrDragging(false);
    const float gain = m_manager.getNormalizedValue(m_outputParam.id);
    const auto strip = m_textStrip.toFloat();
    const float x = strip.getX() + std::trunc(m_levelBar[0].getWidth()) * gain;
    const float width = hovered ? 10.0f : 6.0f;
    const float height = hovered ? 7.0f : 5.0f;
    const float stripHeight = strip.getHeight();
    // The marker band takes the lowest 7 pixels of a full strip: 24 - min(24 - 7, 7) = 17. A strip
    // of 10 leaves it 3, and one of 7 or less leaves it none.
    const float bandY = strip.getY() + stripHeight - std::min(stripHeight - std::min(stripHeight, 7.0f), 7.0f);

    g.setColour(Stylesheet::PRIMARY);
    juce::Path up;
    up.addTriangle(x, bandY, x - width / 2, bandY + height, x + width / 2, bandY + height);
    g.fillPath(up);
    if (!hovered)
        return;

    juce::Path down;
    down.addTriangle(x, strip.getY() + height, x - width / 2, strip.getY(), x + width / 2, strip.getY());
    g.fillPath(down);

    const auto text = m_outputParam.floatToText(m_manager.getValue(m_outputParam.id), 100);
    g.setFont(Stylesheet::getNexaRegular().withPointHeight(14.0f).withExtraKerningFactor(0.02f));
    g.setColour(Stylesheet::PRIMARY.withAlpha(0.75f));
    g.drawFittedText(text, m_valueArea, juce::Justification::centred, 1, 0.0f);
}

void OutputMeterSlider::mouseDown(const juce::MouseEvent& e)
{
    m_lastDragX = e.position.x;
}

void OutputMeterSlider::mouseDrag(const juce::MouseEvent& e)
{
    m_fineDrag = e.mods.isShiftDown();
    const float dx = e.position.x - m_lastDragX;
    // The drag works on the movement since the last event, so pressing or releasing shift midway
    // changes the speed without a jump.
    m_lastDragX = e.position.x;
    if (m_levelBar[0].getWidth() <= 0.0f) // not laid out yet: no scale for the step
        return;
    float step = dx * (1.0f / m_levelBar[0].getWidth());
    if (m_fineDrag)
        step *= k_fineDragFactor;
    // 39 pixels are half of the 78-pixel bar and move the gain by 0.5, or by 0.1 with shift.
    // Clamping at each event forgets any overshoot, so the gain moves again as soon as the drag
    // turns back.
    const float gain = juce::jlimit(0.0f, 1.0f, m_manager.getNormalizedValue(m_outputParam.id) + step);
    m_manager.setNormValue(m_outputParam.id, gain, true);
}

void OutputMeterSlider::mouseDoubleClick(const juce::MouseEvent&)
{
    m_manager.resetParamToDefault(m_outputParam.id);
}

} // namespace Verod::UI::Components
