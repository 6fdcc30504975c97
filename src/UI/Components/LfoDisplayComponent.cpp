/*
 * Draws one modulation curve and lets the mouse edit its nodes. Edits go through the
 * PhraseStateHandler: dragging, double-clicking, randomising and the menu call it, and m_nodes
 * takes on new values in the listener callbacks and in stateWasReset. Those end in sortAndUpdate,
 * which orders the nodes and works out their squares on screen for painting and hit tests.
 * Positions and values are fractions of the curve area, with values rising upwards. The end nodes
 * can change value but can be neither moved sideways nor removed here.
 */
#include "UI/Components/LfoDisplayComponent.h"

#include "Core/Phrase/Phrase.h"
#include "Plugin/Constants.h"
#include "UI/Style/Stylesheet.h"
#include "UI/Widgets/EditorMenuParent.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>

namespace Verod::UI::Components
{

namespace
{
constexpr float k_dotSize = 7.0f;
// Added on every side, so a 7-pixel square can be grabbed within 35 by 35 pixels.
constexpr float k_grabReach = 14.0f;
constexpr float k_nudge = 0.0001f;
constexpr int k_fixedNodes = 2; // ids 0 and 1 are the curve's ends

// The tolerance grows with the larger number, and the first test catches differences too small for
// a relative one. Near 0.5 it is about 0.00000006, so two positions one k_nudge apart count as
// different.
bool nearlyEqual(float a, float b)
{
    const float difference = std::abs(a - b);
    return difference < std::numeric_limits<float>::min()
           || difference <= std::max(std::abs(a), std::abs(b)) * std::numeric_limits<float>::epsilon();
}

float randomDraw()
{
    return static_cast<float>(std::rand()) * std::ldexp(1.0f, -31);
}

juce::Rectangle<float> squareAt(float x, float y)
{
    return juce::Rectangle<float>(k_dotSize, k_dotSize).withCentre({ x, y });
}
} // namespace

LfoDisplayComponent::LfoDisplayComponent(Verod::Plugin::PhraseStateHandler& phraseStateHandler)
    : m_phraseStateHandler(phraseStateHandler), m_lfoId(Verod::Plugin::Constants::VOL_LFO_ID)
{
    m_phraseStateHandler.addListener(this);
}

LfoDisplayComponent::~LfoDisplayComponent()
{
    m_phraseStateHandler.removeListener(this);
}

// Guards the callbacks: a notice about another LFO or phrase must not touch m_nodes, where ids are
// looked up without either.
bool LfoDisplayComponent::isOurs(const juce::Identifier& lfoId, int phraseIndex) const
{
    return lfoId == m_lfoId && phraseIndex == m_phraseIndex;
}

// The pointer goes into m_nodes and is invalid after the next insertion, removal or sort. Null if
// the id is not shown.
LfoDisplayComponent::NodePositionInfo* LfoDisplayComponent::findNode(int nodeId)
{
    const auto it = std::find_if(m_nodes.begin(), m_nodes.end(), [nodeId](const auto& n) { return n.id == nodeId; });
    return it != m_nodes.end() ? &*it : nullptr;
}

// The order has to be by rising x, because valueAt, the curve handles and mouseDrag all take the
// following element as the right-hand neighbour. Call this after every change to m_nodes.
void LfoDisplayComponent::sortAndUpdate()
{
    std::stable_sort(m_nodes.begin(), m_nodes.end());
    updateNodePositions();
}

void LfoDisplayComponent::setPhraseIndex(int phraseIndex)
{
    m_phraseIndex = phraseIndex;
    // The nodes held so far belong to the old phrase, so they are all read again.
    stateWasReset();
}

void LfoDisplayComponent::setLfoIdentifier(juce::Identifier lfoId)
{
    m_lfoId = lfoId;
    stateWasReset();
}

void LfoDisplayComponent::lfoNodeAdded(juce::Identifier lfoId, int phraseIndex, int nodeId, float pos, float val,
                                       float curve)
{
    if (!isOurs(lfoId, phraseIndex))
        return;
    // The two empty rectangles are the node's square and its curve handle, filled in by
    // updateNodePositions.
    m_nodes.push_back({ {}, {}, pos, val, curve, nodeId });
    sortAndUpdate();
}

void LfoDisplayComponent::lfoNodeRemoved(juce::Identifier lfoId, int phraseIndex, int nodeId)
{
    if (!isOurs(lfoId, phraseIndex))
        return;
    const auto it = std::find_if(m_nodes.begin(), m_nodes.end(), [nodeId](const auto& n) { return n.id == nodeId; });
    if (it != m_nodes.end())
        m_nodes.erase(it);
    sortAndUpdate();
}

void LfoDisplayComponent::lfoNodeChanged(juce::Identifier lfoId, int phraseIndex, int nodeId, float pos, float val,
                                         float curve)
{
    if (!isOurs(lfoId, phraseIndex))
        return;
    if (auto* node = findNode(nodeId))
    {
        node->x = pos;
        node->y = val;
        node->curve = curve;
    }
    // A changed position can carry a node past its neighbour, so the order is restored before
    // anything is drawn.
    sortAndUpdate();
}

void LfoDisplayComponent::stateWasReset()
{
    m_nodes.clear();
    for (const int id : m_phraseStateHandler.getActiveNodeIds(m_lfoId, m_phraseIndex))
    {
        float pos = 0.0f, val = 0.0f, curve = 0.5f;
        // An id whose values cannot be read is left out of the display.
        if (m_phraseStateHandler.getLfoNodeValues(m_lfoId, m_phraseIndex, id, pos, val, curve))
            m_nodes.push_back({ {}, {}, pos, val, curve, id });
    }
    sortAndUpdate();
}

// Needs m_nodes in order. Without nodes the curve is 0, with one it is flat, and from the last
// node onwards it keeps that node's value.
float LfoDisplayComponent::valueAt(float x) const
{
    if (m_nodes.empty())
        return 0.0f;
    if (m_nodes.size() == 1)
        return m_nodes.front().y;
    if (x >= m_nodes.back().x)
        return m_nodes.back().y;

    size_t k = 0;
    // Finds the segment holding x and stops at the last but one node, so k + 1 exists. With nodes
    // at 0, 0.25 and 1 and x = 0.5, k moves to 1 and t is 0.25 / 0.75, a third of the way.
    while (k + 2 < m_nodes.size() && x >= m_nodes[k + 1].x)
        ++k;
    const auto& a = m_nodes[k];
    const auto& b = m_nodes[k + 1];
    const double width = static_cast<double>(b.x) - static_cast<double>(a.x);
    // Two nodes at the same position would divide by zero, so the right-hand value is taken
    // instead.
    const double t = width > 0.0 ? (static_cast<double>(x) - static_cast<double>(a.x)) / width : 1.0;
    return static_cast<float>(Verod::Core::Phrase::Phrase::calcYNormForCurve(a.y, b.y, t, a.curve));
}

void LfoDisplayComponent::updateNodePositions()
{
    const auto area = m_curveArea;
    for (size_t i = 0; i < m_nodes.size(); ++i)
    {
        auto& node = m_nodes[i];
        // Screen y grows downwards, hence the subtraction: in an area 100 high with its bottom at
        // 107, a value of 0.25 is centred at 82.
        node.nodeBounds = squareAt(area.getX() + area.getWidth() * node.x, area.getBottom() - area.getHeight() * node.y);
        if (i + 1 < m_nodes.size())
        {
            // The handle sits on the curve itself, halfway between the two nodes, so it moves with
            // the bend it controls.
            const float middle = node.x + (m_nodes[i + 1].x - node.x) / 2.0f;
            node.curveHandleBounds = squareAt(area.getX() + area.getWidth() * middle,
                                              area.getBottom() - area.getHeight() * valueAt(middle));
        }
        else
        {
            // The last node has no segment to its right. Painting and hit tests recognise this by
            // the empty rectangle.
            node.curveHandleBounds = {};
        }
    }
    repaint();
}

void LfoDisplayComponent::resized()
{
    const auto bounds = getLocalBounds().toFloat();
    // The margin leaves room for nodes at the edges, whose squares reach 3.5 pixels beyond the
    // curve area. In a tiny component it shrinks to half the size.
    auto area = bounds.reduced(std::min(7.0f, bounds.getWidth() / 2), std::min(7.0f, bounds.getHeight() / 2));
    m_curveArea = area;
    m_gridCells.clear();
    // Sets one pixel aside per cell for the gap after it: an area 160 wide with 16 cells gives
    // (160 - 16) / 16 = 9 pixels each.
    const float cellWidth = (area.getWidth() - m_numGridCells) / static_cast<float>(m_numGridCells);
    for (int i = 0; i < m_numGridCells; ++i)
    {
        m_gridCells.push_back(area.removeFromLeft(std::min(cellWidth, area.getWidth())));
        area.removeFromLeft(std::min(1.0f, area.getWidth()));
    }
}

void LfoDisplayComponent::paint(juce::Graphics& g)
{
    namespace Style = Verod::UI::Stylesheet;
    g.setColour(Style::LIGHT_GREY);
    for (size_t i = 0; i < m_gridCells.size(); ++i)
    {
        const auto& cell = m_gridCells[i];
        const bool first = i == 0;
        const bool last = i + 1 == m_gridCells.size();
        if (first || last)
        {
            juce::Path path;
            // The flags run top left, top right, bottom left, bottom right, so the grid is rounded
            // at its outer corners; a single cell would get all four.
            path.addRoundedRectangle(cell.getX(), cell.getY(), cell.getWidth(), cell.getHeight(), 3.0f, 3.0f, first,
                                     last, first, last);
            g.fillPath(path);
        }
        else
        {
            g.fillRect(cell);
        }
    }

    const auto area = m_curveArea;
    // x below is divided by this width.
    if (area.getWidth() > 0.0f)
    {
        juce::Path curve;
        bool first = true;
        // Takes one sample per pixel across the area, so the bends are drawn from the same valueAt
        // that places the handles.
        for (float px = std::floor(area.getX()); px <= area.getRight(); px += 1.0f)
        {
            const float x = (px - area.getX()) / area.getWidth();
            const juce::Point<float> point(px, area.getBottom() - area.getHeight() * valueAt(x));
            if (first)
                curve.startNewSubPath(point);
            else
                curve.lineTo(point);
            first = false;
        }
        // The copy is closed along the bottom for filling, while the open original is stroked, so
        // no line is drawn down the sides or along the base.
        juce::Path fill(curve);
        fill.lineTo(area.getBottomRight());
        fill.lineTo(area.getBottomLeft());
        fill.closeSubPath();
        g.setColour(Style::BLUE.withAlpha(0.2f));
        g.fillPath(fill);
        g.setColour(Style::BLUE);
        g.strokePath(curve, juce::PathStrokeType(1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    for (const auto& node : m_nodes)
    {
        g.setColour(Style::BLUE);
        g.fillEllipse(node.nodeBounds);
        g.setColour(juce::Colours::white);
        g.fillEllipse(node.nodeBounds.reduced(1.0f));
        // The colours are swapped against the node, white outside and blue inside, to tell the two
        // kinds of target apart.
        if (!node.curveHandleBounds.isEmpty())
        {
            g.fillRect(node.curveHandleBounds);
            g.setColour(Style::BLUE);
            g.fillRect(node.curveHandleBounds.reduced(1.0f));
        }
    }
}

void LfoDisplayComponent::mouseMove(const juce::MouseEvent& e)
{
    juce::Component::mouseMove(e);
}

void LfoDisplayComponent::mouseExit(const juce::MouseEvent& e)
{
    juce::Component::mouseExit(e);
}

void LfoDisplayComponent::mouseDown(const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
    {
        showMenu();
        return;
    }

    // The enlarged targets overlap easily, so the nearest centre wins. On a tie the first one
    // tested stays, which puts a node before its own handle.
    float best = std::numeric_limits<float>::max();
    bool found = false;
    for (const auto& node : m_nodes)
    {
        const std::array<std::pair<juce::Rectangle<float>, bool>, 2> targets { std::pair { node.nodeBounds, false },
                                                                              std::pair { node.curveHandleBounds, true } };
        for (const auto& [bounds, isHandle] : targets)
        {
            // Has to come before the enlargement: an empty rectangle at the origin would grow to
            // 28 by 28 pixels and catch presses in the top left corner.
            if (isHandle && bounds.isEmpty())
                continue;
            if (!bounds.expanded(k_grabReach).contains(e.position))
                continue;
            const float distance = bounds.getCentre().getDistanceFrom(e.position);
            if (distance < best)
            {
                best = distance;
                found = true;
                m_draggedNodeId = node.id;
                m_isDraggingCurveHandle = isHandle;
                // Remembers where the target was gripped, so it does not jump to the pointer:
                // pressed 5 pixels right of its centre, it stays 5 pixels left of the pointer.
                m_dragOffset = bounds.getCentre() - e.position;
            }
        }
    }
    m_isDragging = found;
}

// Moves x off any position held by another node, as two nodes at one place would leave a segment
// without width. The step goes towards the middle and so stays within range: 0 becomes 0.0001 and
// 1 becomes 0.9999.
float LfoDisplayComponent::separatedPosition(float x, int ownId) const
{
    for (bool moved = true; moved;)
    {
        moved = false;
        for (const auto& node : m_nodes)
        {
            if (node.id != ownId && nearlyEqual(x, node.x))
            {
                x += x < 0.5f ? k_nudge : -k_nudge;
                moved = true;
                // The new place may coincide with a node already passed, so the search starts
                // over.
                break;
            }
        }
    }
    return x;
}

void LfoDisplayComponent::mouseDrag(const juce::MouseEvent& e)
{
    if (!m_isDragging)
        return;
    const auto area = m_curveArea;
    if (area.getWidth() <= 0.0f || area.getHeight() <= 0.0f)
        return;
    const float xn = juce::jlimit(0.0f, 1.0f, (e.position.x + m_dragOffset.x - area.getX()) / area.getWidth());
    // Not limited yet, because a node and a curve handle limit it in different ways below.
    const float yn = (area.getBottom() - (e.position.y + m_dragOffset.y)) / area.getHeight();

    // Looked up by id on each move, since dragging past a neighbour changes the node's index.
    const auto it = std::find_if(m_nodes.begin(), m_nodes.end(), [this](const auto& n) { return n.id == m_draggedNodeId; });
    if (it == m_nodes.end())
        return;
    // A copy, because the handler's notice may reorder m_nodes while these values are still
    // needed.
    const auto node = *it;

    if (!m_isDraggingCurveHandle)
    {
        const float value = juce::jlimit(0.0f, 1.0f, yn);
        // The end nodes keep their x and can be dragged up and down only.
        const float x = node.id < k_fixedNodes ? node.x : separatedPosition(xn, node.id);
        m_phraseStateHandler.setLfoNodeValues(m_lfoId, m_phraseIndex, node.id, x, value, node.curve);
        return;
    }

    const auto next = std::next(it);
    if (next == m_nodes.end())
        return;
    const float a = node.y;
    const float b = next->y;
    float curve = 0.5f;
    // Between equal values there is no height to measure the bend against, and dividing by it
    // would fail, so the neutral 0.5 is used.
    if (!nearlyEqual(a, b))
    {
        const float low = std::min(a, b);
        const float high = std::max(a, b);
        // The pointer's height between the two values gives the bend, turned round for a rising
        // segment. From 0.2 to 0.8 with the pointer at 0.65 it is 0.45 / 0.6 = 0.75, stored as
        // 0.25; falling from 0.8 to 0.2 it stays 0.75.
        curve = juce::jlimit(0.0f, 1.0f, (yn - low) / (high - low));
        if (b > a)
            curve = 1.0f - curve;
    }
    m_phraseStateHandler.setLfoNodeValues(m_lfoId, m_phraseIndex, node.id, node.x, node.y, curve);
}

void LfoDisplayComponent::mouseUp(const juce::MouseEvent&)
{
    // This flag is what ends the drag, as 0 is also the id of an end node.
    m_isDragging = false;
    m_draggedNodeId = 0;
}

void LfoDisplayComponent::mouseDoubleClick(const juce::MouseEvent& e)
{
    // Takes the first node within reach from the left, not the nearest. An inner node is removed;
    // an end node goes back to its default value and a neutral curve.
    for (const auto& node : m_nodes)
    {
        if (!node.nodeBounds.expanded(k_grabReach).contains(e.position))
            continue;
        if (node.id >= k_fixedNodes)
            m_phraseStateHandler.removeLfoNode(m_lfoId, m_phraseIndex, node.id);
        else
            m_phraseStateHandler.setLfoNodeValues(m_lfoId, m_phraseIndex, node.id, node.x,
                                                  m_phraseStateHandler.getDefNormVal(m_lfoId), 0.5f);
        // Leaves at once, because the call above may have changed m_nodes and ended the validity
        // of the loop.
        return;
    }

    const auto area = m_curveArea;
    if (area.getWidth() <= 0.0f || area.getHeight() <= 0.0f)
        return;
    const float x = juce::jlimit(0.0f, 1.0f, (e.position.x - area.getX()) / area.getWidth());
    const float y = juce::jlimit(0.0f, 1.0f, (area.getBottom() - e.position.y) / area.getHeight());
    // No node has the id -1, so the new position is compared with all of them.
    m_phraseStateHandler.addLfoNode(m_lfoId, m_phraseIndex, separatedPosition(x, -1), y);
}

void LfoDisplayComponent::randomizeLfoSettings()
{
    // Removal notices erase from m_nodes, so the ids are collected before any is removed.
    std::vector<int> inner;
    for (const auto& node : m_nodes)
        if (node.id >= k_fixedNodes)
            inner.push_back(node.id);
    for (const int id : inner)
        m_phraseStateHandler.removeLfoNode(m_lfoId, m_phraseIndex, id);

    std::srand(static_cast<unsigned>(std::time(nullptr)));
    std::vector<float> free;
    // The fifteen places from 1/16 to 15/16 leave out 0 and 1, where a curve begins and ends.
    for (int k = 1; k <= 15; ++k)
        free.push_back(static_cast<float>(k) / 16.0f);

    // Gives 4 to 10 nodes, fewer than the fifteen places, so the supply does not run out.
    const int count = std::rand() % 7 + 4;
    for (int i = 0; i < count && !free.empty(); ++i)
    {
        const float y = randomDraw();
        const auto index = static_cast<size_t>(std::rand()) % free.size();
        const float x = free[index];
        // Each place is used once, so no two new nodes share a position.
        free.erase(free.begin() + static_cast<std::ptrdiff_t>(index));
        const int id = m_phraseStateHandler.addLfoNode(m_lfoId, m_phraseIndex, x, y);
        const float curve = randomDraw();
        // Adding a node takes no curve, so that is set in a second call. A negative id means no
        // node was added.
        if (id >= 0)
            m_phraseStateHandler.setLfoNodeValues(m_lfoId, m_phraseIndex, id, x, y, curve);
    }
}

void LfoDisplayComponent::showMenu()
{
    juce::PopupMenu menu;
    menu.setLookAndFeel(&getLookAndFeel());
    menu.addItem(CopyItem, "Copy Modulation Settings");
    menu.addItem(PasteItem, "Paste Modulation Settings");
    menu.addItem(ResetItem, "Reset Modulation");

    // The menu closes later: what it acts on is fixed now, and the editor may be gone by then.
    const int phrase = m_phraseIndex;
    const auto lfo = m_lfoId;
    juce::Component::SafePointer<LfoDisplayComponent> safe(this);
    // Inside the editor, so the menu is drawn at the editor's scale by its look-and-feel.
    const auto options = juce::PopupMenu::Options().withMousePosition().withParentComponent(Verod::UI::findEditorMenuParent(*this));
    // A menu closed without a choice returns 0, which falls to the default case and does nothing.
    menu.showMenuAsync(options, [safe, phrase, lfo](int result) {
        if (safe == nullptr)
            return;
        auto& handler = safe->m_phraseStateHandler;
        switch (result)
        {
            case CopyItem:
                handler.copyModulation(phrase, lfo);
                break;
            case PasteItem:
                handler.pasteModulation(phrase, lfo);
                break;
            case ResetItem:
                handler.resetModulation(phrase, lfo);
                break;
            default:
                break;
        }
    });
}

} // namespace Verod::UI::Components
