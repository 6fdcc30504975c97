/*
 * Shows a rendered sample as a waveform over beat cells and lets the mouse move its start and end
 * points. The constructor fills m_previewBuffer, and the transients, the grid and the waveform
 * paths are all derived from it, so the render has to come first. A drag does not move a handle
 * itself: mouseDrag writes a snapped value to the parameter, and the parameter callback leads to
 * handleAsyncUpdate, which places both handles from the stored values. Resizing rebuilds paths and
 * grid, while a parameter change rebuilds only handles and grid.
 */
#include "UI/Components/SampleDisplayComponent.h"

#include "Core/Sample/Sample.h"
#include "Core/Sample/SampleDataProperties.h"
#include "Core/Sample/SampleRenderContext.h"
#include "Plugin/BankStateHandler.h"
#include "Plugin/PluginProcessor.h"
#include "UI/Style/Stylesheet.h"

#include <cmath>

namespace Verod::UI::Components
{

namespace
{
constexpr float k_handleWidth = 7.0f;
// Extra pixels that count as a hit on either side, so a 7-pixel handle can be caught over 27
// pixels. Drawing ignores it.
constexpr float k_handleReach = 10.0f;
constexpr int k_keysPerBank = 14;

// JUCE takes the corner flags as top left, top right, bottom left, bottom right, hence the
// repeated pair: left rounds both left corners.
juce::Path roundedCell(juce::Rectangle<float> cell, bool left, bool right)
{
    juce::Path path;
    path.addRoundedRectangle(cell.getX(), cell.getY(), cell.getWidth(), cell.getHeight(), 3.0f, 3.0f, left, right, left,
                             right);
    return path;
}
} // namespace

SampleDisplayComponent::SampleDisplayComponent(Verod::Plugin::PluginAudioProcessor& processor,
                                               const SampleParamSet& params,
                                               std::shared_ptr<Verod::Core::Sampler::SampleBank> bank, int keyNumber)
    : m_processor(processor), m_sampleParams(params)
{
    m_keyToMidiNote.max_load_factor(1.0f);
    // The natural notes of two octaves, stored under keys from 0, while keyNumber counts from 1:
    // key 1 is note 48 and key 14 is note 71.
    const std::array<int, 14> notes { 48, 50, 52, 53, 55, 57, 59, 60, 62, 64, 65, 67, 69, 71 };
    for (size_t key = 0; key < notes.size(); ++key)
        m_keyToMidiNote[key] = notes[key];
    // These point to data owned outside the component, which has to outlive it: the destructor
    // still reads the ids.
    m_startParam = &params.getParam(SampleParamSet::SampleStart);
    m_endParam = &params.getParam(SampleParamSet::SampleEnd);
    m_gridParam = &params.getParam(SampleParamSet::Grid);
    m_snapParam = &params.getParam(SampleParamSet::Snap);

    if (bank != nullptr)
    {
        // at() throws for a key number outside 1 to 14; 0 becomes a huge unsigned key and is not
        // found either.
        const int note = m_keyToMidiNote.at(static_cast<std::uint64_t>(keyNumber - 1));
        // The voice itself may be destroyed by the sampler's worker at any moment; the sample it
        // plays, shared, may not.
        const auto sample = m_processor.getSampler().getAssignedSampleSource(note);
        const auto property = Verod::Plugin::BankStateHandler::getIdForKeyIndex(keyNumber - 1);
        // Without a stored property the key number itself serves as the sample id.
        m_sampleId = static_cast<int>(manager().getAPVTS().state.getProperty(property, keyNumber));

        if (sample != nullptr)
        {
            // m_sampleRate still holds its initial 44100 here and is the rate asked for; after the
            // render it is replaced by the rate reported back.
            const auto context = Verod::Core::Sample::SampleRenderContext::constructForPreview(2, m_sampleRate);
            Verod::Core::Sample::SampleDataProperties renderedProperties;
            renderedProperties.SampleRate = 0.0;
            renderedProperties.NumSamples = 0;
            renderedProperties.NumChannels = 0;
            renderedProperties.Bpm = 120.0;
            sample->renderPreview(m_previewBuffer, renderedProperties, context, false);
            m_sampleBpm = renderedProperties.Bpm;
            m_sampleRate = renderedProperties.SampleRate;
        }
    }

    // Has to follow the render, since the analysis reads both the buffer and the rate set above.
    calculateTransientGrid();

    auto& apvts = manager().getAPVTS();
    // Snap gets no listener: snap() reads it afresh on each drag, and nothing drawn depends on it.
    apvts.addParameterListener(m_startParam->id, this);
    apvts.addParameterListener(m_endParam->id, this);
    apvts.addParameterListener(m_gridParam->id, this);

    if (getWidth() > 0 && getHeight() > 0)
    {
        updatePath();
        handleAsyncUpdate();
    }
    handleAsyncUpdate();
}

SampleDisplayComponent::~SampleDisplayComponent()
{
    // The parameter tree keeps raw listener pointers, so each registration made in the constructor
    // is undone here.
    auto& apvts = manager().getAPVTS();
    apvts.removeParameterListener(m_startParam->id, this);
    apvts.removeParameterListener(m_endParam->id, this);
    apvts.removeParameterListener(m_gridParam->id, this);
}

ParameterManager& SampleDisplayComponent::manager() const
{
    return m_processor.getParameterManager();
}

void SampleDisplayComponent::calculateTransientGrid()
{
    // The returned list can be ignored because getTransients reads the same one from the detector.
    m_detector.analyse(m_previewBuffer, m_sampleRate);
}

void SampleDisplayComponent::setReversed(bool reversed)
{
    m_reversed = reversed;
    repaint();
}

juce::String SampleDisplayComponent::getTooltip()
{
    return m_tooltip;
}

void SampleDisplayComponent::parameterChanged(const juce::String&, float)
{
    // Parameter callbacks can arrive on the audio thread, where layout and repainting are not
    // allowed, so the work is posted from there. On the message thread it runs at once, and the
    // handles are current when the callback returns.
    if (juce::MessageManager::existsAndIsCurrentThread())
        handleAsyncUpdate();
    else
        triggerAsyncUpdate();
}

void SampleDisplayComponent::resized()
{
    updatePath();
    handleAsyncUpdate();
}

// Reads the current parameter values instead of being handed the changed one, so several pending
// changes can merge into one call without losing any.
void SampleDisplayComponent::handleAsyncUpdate()
{
    const auto W = static_cast<float>(getWidth());
    const auto H = static_cast<float>(getHeight());
    const float start = manager().getValue(m_startParam->id);
    const float end = manager().getValue(m_endParam->id);
    // The outer edges carry the values, and both bodies lie inside the selection: at width 700, a
    // start of 0.1 covers 70 to 77 and an end of 0.9 covers 623 to 630.
    m_startHandle = { start * W, 0.0f, k_handleWidth, H };
    m_endHandle = { end * W - k_handleWidth, 0.0f, k_handleWidth, H };

    const int index = static_cast<int>(manager().getValue(m_gridParam->id));
    const auto text = m_gridParam->choices[index];
    // Takes the number after the slash, so "1/16" gives 16. Text without a number gives 0, which
    // means no cells.
    const int division = text.containsChar('/') ? text.fromLastOccurrenceOf("/", false, false).getIntValue()
                                                 : text.getIntValue();

    const double bpm = m_sampleBpm.value_or(120.0);
    // Seconds in a bar of four beats: 2.0 at 120 bpm.
    const double bar = 60.0 / bpm * 4.0;
    // A failed render leaves the rate at 0 with an empty buffer: no duration, no grid.
    const double duration = m_sampleRate > 0.0 ? m_previewBuffer.getNumSamples() / m_sampleRate : 0.0;
    // Rounded up so that a partial last cell counts: with 2-second bars and a division of 16, 3
    // seconds make 24 cells and 3.05 seconds make 25.
    m_numGridCells = division > 0 ? static_cast<int>(std::ceil(duration / bar * division)) : 0;

    m_gridCells.clear();
    m_gridLines.clear();
    float x = 0.0f;
    float remaining = W;
    if (m_numGridCells > 0)
    {
        // One pixel of the pitch is kept for the gap: 3 seconds over 480 pixels with cells of
        // 0.125 seconds give a pitch of 20 and a cell of 19, so lines fall at 0, 20, 40. A
        // positive cell count implies a positive duration, so the division holds.
        const auto cellWidth = static_cast<float>((bar / division) * (static_cast<double>(W) / duration) - 1.0);
        for (int i = 0; i < m_numGridCells; ++i)
        {
            // Cut to what is left, so a partial last cell ends at the component's edge.
            const float w = std::min(remaining, cellWidth);
            m_gridCells.emplace_back(x, 0.0f, w, H);
            m_gridLines.push_back(x);
            x += w;
            remaining -= w;
            const float gap = std::min(remaining, 1.0f);
            x += gap;
            remaining -= gap;
        }
    }
    // x plus the remainder comes to the full width, which makes the right edge the last snap line.
    m_gridLines.push_back(x + remaining);
    repaint();
}

void SampleDisplayComponent::updatePath()
{
    const int w = getWidth();
    const int h = getHeight();
    for (auto& path : m_waveformPaths)
        path.clear();
    // Nothing fits in no width, and the column arithmetic below divides by it.
    if (w <= 0)
    {
        // The ranges go too, so getColumnRanges does not report columns of an earlier size.
        for (auto& ranges : m_columnRanges)
            ranges.clear();
        return;
    }

    reduceToColumns(m_previewBuffer, w, m_columnRanges);

    // Stereo gets two lanes, anything else one: at height 100 the centres are 25 and 75, or 50 for
    // a single lane.
    const int laneHeight = m_previewBuffer.getNumChannels() == 2 ? h / 2 : h;
    const float half = static_cast<float>(laneHeight) * 0.5f;
    const std::array<float, 2> centre { half, m_previewBuffer.getNumChannels() == 2 ? laneHeight + half : half };
    const int columns = w < 2 ? 1 : w;
    // Both paths are built even for mono, as reduceToColumns sizes both range lists. The second is
    // then a flat line, which paint leaves out.
    for (size_t ch = 0; ch < 2; ++ch)
    {
        const auto& ranges = m_columnRanges[ch];
        auto& path = m_waveformPaths[ch];
        // The outline follows the maxima from left to right and returns along the minima, giving a
        // closed shape to fill. Values are subtracted because y grows downwards.
        path.startNewSubPath(0.0f, centre[ch] - ranges[0].getEnd() * half);
        for (int j = 1; j < columns; ++j)
            path.lineTo(static_cast<float>(j), centre[ch] - ranges[static_cast<size_t>(j)].getEnd() * half);
        for (int j = columns - 1; j >= 0; --j)
            path.lineTo(static_cast<float>(j), centre[ch] - ranges[static_cast<size_t>(j)].getStart() * half);
        path.closeSubPath();
    }
}

void SampleDisplayComponent::reduceToColumns(const juce::AudioBuffer<float>& buffer, int width,
                                             std::array<std::vector<juce::Range<float>>, 2>& ranges)
{
    for (auto& channel : ranges)
        channel.assign(static_cast<size_t>(std::max(0, width)) + 1, juce::Range<float>(0.0f, 0.0f));
    const int n = buffer.getNumSamples();
    const int channels = std::min(2, buffer.getNumChannels());
    for (int ch = 0; ch < channels; ++ch)
    {
        const float* data = buffer.getReadPointer(ch);
        auto& columns = ranges[static_cast<size_t>(ch)];
        for (int i = 0; i < n; ++i)
        {
            // Widened to 64 bits because 3,000,000 samples times 1,000 pixels exceeds an int. The
            // last sample lands in column width - 1 at most, so the extra entry stays at zero; so
            // do columns no sample falls into when there are fewer samples than pixels.
            auto& range = columns[static_cast<size_t>(static_cast<std::int64_t>(i) * width / n)];
            range = { std::min(range.getStart(), data[i]), std::max(range.getEnd(), data[i]) };
        }
    }
}

void SampleDisplayComponent::paint(juce::Graphics& g)
{
    namespace Style = Verod::UI::Stylesheet;
    if (m_numGridCells > 0 && !m_gridCells.empty())
    {
        g.setColour(Style::LIGHT_GREY);
        // The emptiness check above keeps this unsigned subtraction from wrapping.
        const size_t last = m_gridCells.size() - 1;
        for (size_t i = 0; i < m_gridCells.size(); ++i)
        {
            if (i == 0)
                g.fillPath(roundedCell(m_gridCells[i], true, false));
            else if (i == last)
                g.fillPath(roundedCell(m_gridCells[i], false, true));
            else
                g.fillRect(m_gridCells[i]);
        }
    }

    const int channels = std::min(2, m_previewBuffer.getNumChannels());
    const auto drawOutlines = [&](juce::Colour colour) {
        g.setColour(colour);
        for (int ch = 0; ch < channels; ++ch)
        {
            g.fillPath(m_waveformPaths[static_cast<size_t>(ch)]);
            g.strokePath(m_waveformPaths[static_cast<size_t>(ch)], juce::PathStrokeType(0.5f));
        }
    };
    // The waveform is drawn twice: faintly over the full width, then in full colour between the
    // handles only, so audio outside the selection looks faded.
    drawOutlines(Style::SECONDARY.withAlpha(0.5f));
    {
        // The clip has to be restored before the handles and tint below are drawn, which the end
        // of this block does.
        juce::Graphics::ScopedSaveState state(g);
        g.excludeClipRegion(juce::Rectangle<int>(juce::Point<int>(0, 0),
                                                 juce::Point<int>(static_cast<int>(m_startHandle.getX()),
                                                                  static_cast<int>(m_startHandle.getBottom()))));
        g.excludeClipRegion(juce::Rectangle<int>(juce::Point<int>(static_cast<int>(m_endHandle.getRight()),
                                                                  static_cast<int>(m_endHandle.getY())),
                                                 juce::Point<int>(getWidth(), getHeight())));
        drawOutlines(Style::SECONDARY);
    }

    g.setColour(Style::BLUE);
    const auto& s = m_startHandle;
    g.fillRect(juce::Rectangle<float>(s.getX(), s.getY(), 1.0f, s.getHeight()));
    // The flag points into the selection from the line that marks the exact point; the end flag
    // mirrors it.
    juce::Path startFlag;
    startFlag.addTriangle(s.getX(), s.getY(), s.getX() + s.getWidth(), s.getY() + 6.0f, s.getX(), s.getY() + 12.0f);
    g.fillPath(startFlag);

    const auto& e = m_endHandle;
    g.fillRect(juce::Rectangle<float>(e.getRight() - 1.0f, e.getY(), 1.0f, e.getHeight()));
    juce::Path endFlag;
    endFlag.addTriangle(e.getRight(), e.getY(), e.getX(), e.getY() + 6.0f, e.getRight(), e.getY() + 12.0f);
    g.fillPath(endFlag);

    const int tintX = juce::roundToInt(s.getX());
    const int tintWidth = juce::roundToInt(e.getX()) + juce::roundToInt(e.getWidth()) - tintX;
    // The start may lie beyond the end, which makes the width negative and leaves nothing to tint.
    if (tintWidth > 0)
    {
        g.setColour(Style::SECONDARY.withAlpha(0.1f));
        g.fillRect(tintX, 0, tintWidth, getHeight());
    }
}

// Returns 0 for the start handle, 1 for the end handle and -1 for neither.
int SampleDisplayComponent::getHandleIndexForMouse(juce::Point<float> position) const
{
    const auto inside = [&](juce::Rectangle<float> handle) {
        const auto area = handle.withLeft(handle.getX() - k_handleReach).withRight(handle.getRight() + k_handleReach);
        return area.getX() <= position.x && position.x < area.getRight() && area.getY() <= position.y
               && position.y < area.getBottom();
    };
    const bool inStart = inside(m_startHandle);
    const bool inEnd = inside(m_endHandle);
    if (!inStart && !inEnd)
        return -1;
    if (inStart != inEnd)
        return inStart ? 0 : 1;

    // Both are in reach, so the nearer centre wins and a tie goes to the start. Positions outside
    // both centres are settled first: with both handles on one point, the end's centre lies 7
    // pixels left of the start's, and this picks the handle that can be pulled outwards on that
    // side.
    const float sc = m_startHandle.getCentreX();
    const float ec = m_endHandle.getCentreX();
    if (position.x < sc && position.x < ec)
        return 0;
    if (position.x > sc && position.x > ec)
        return 1;
    return std::abs(ec - position.x) < std::abs(sc - position.x) ? 1 : 0;
}

void SampleDisplayComponent::mouseMove(const juce::MouseEvent& e)
{
    // Ids count from 1 across all banks: 14 is bank 1 sample 14, and 15 is bank 2 sample 1.
    const int bank = (m_sampleId - 1) / k_keysPerBank + 1;
    const int sample = (m_sampleId - 1) % k_keysPerBank + 1;
    m_tooltip = "Waveform Display : Bank " + juce::String(bank) + " Sample " + juce::String(sample) + "\n";
    const int handle = getHandleIndexForMouse(e.position);
    if (handle >= 0)
    {
        m_tooltip = handle == 0 ? "Sample Starting Point : Set the start point of the sample."
                                : "Sample End Point : Set the end point of the sample.";
        setMouseCursor(juce::MouseCursor::PointingHandCursor);
    }
    else
    {
        setMouseCursor(juce::MouseCursor::NormalCursor);
    }
}

void SampleDisplayComponent::mouseDown(const juce::MouseEvent& e)
{
    const int handle = getHandleIndexForMouse(e.position);
    m_isDragging = handle != -1;
    if (!m_isDragging)
        return;
    m_isDraggingStart = handle == 0;
    // Measured from the edge that carries the value, so the handle does not jump to the pointer:
    // pressing at 75 on a start at 70 stores -5, which mouseDrag adds back.
    const float handleX = m_isDraggingStart ? m_startHandle.getX() : m_endHandle.getRight();
    m_dragOffset = { handleX - e.position.x, 0.0f };
    // draggedParam depends on m_isDraggingStart, so that is set first. The gesture stays open
    // until mouseUp ends it.
    manager().beginChangeGesture(draggedParam().id);
}

// Takes pixels and returns a fraction of the width. Mode 0 uses the grid, mode 1 the transients,
// and other modes leave the position as it is. Grid lines are stored in pixels but transients as
// fractions, hence the different comparisons.
float SampleDisplayComponent::snap(float x, float width) const
{
    const int mode = static_cast<int>(manager().getValue(m_snapParam->id));
    const float value = x / width;
    if (mode == 0)
    {
        if (m_gridLines.empty())
            return value;
        for (size_t i = 1; i < m_gridLines.size(); ++i)
        {
            const float before = m_gridLines[i - 1];
            const float after = m_gridLines[i];
            // The nearer line wins, and a tie goes to the later one: between 0 and 20, x = 12
            // snaps to 20, or about 0.042 of a width of 480.
            if (before <= x && x <= after)
                return (x - before < after - x ? before : after) / width;
        }
        // Catches an x beyond the last line, which rounding in the running sum can leave just
        // short of the width.
        return m_gridLines.back() / width;
    }
    if (mode == 1)
    {
        const auto& t = getTransients();
        if (t.size() < 2)
            return value;
        // Outside the transients the sample's own ends act as targets: with transients at 0.2 and
        // 0.5, a value of 0.1 goes to 0 and 0.8 goes to 1.
        if (value < t.front())
            return 0.0f;
        for (size_t i = 1; i < t.size(); ++i)
            if (t[i - 1] <= value && value <= t[i])
                return value - t[i - 1] < t[i] - value ? t[i - 1] : t[i];
        return 1.0f;
    }
    return value;
}

void SampleDisplayComponent::mouseDrag(const juce::MouseEvent& e)
{
    if (!m_isDragging)
        return;
    const auto W = static_cast<float>(getWidth());
    // snap() divides by the width.
    if (W <= 0.0f)
        return;
    const float x = juce::jlimit(0.0f, W, e.position.x + m_dragOffset.x);
    manager().setNormValue(draggedParam().id, snap(x, W), true);
}

void SampleDisplayComponent::mouseUp(const juce::MouseEvent&)
{
    if (!m_isDragging)
        return;
    // m_isDraggingStart is left alone, so the gesture below closes on the parameter it was opened
    // for.
    m_isDragging = false;
    m_dragOffset = {};
    manager().endChangeGesture(draggedParam().id);
}

} // namespace Verod::UI::Components
