#pragma once

#include "Plugin/PhraseStateHandler.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace Verod::UI::Components
{

// Breakpoint editor of one LFO curve of one phrase. The nodes live in the phrase state handler;
// this keeps only a sorted, drawable copy and redraws from the handler's notifications. Every
// edit is a call on the handler. Message thread only.
class LfoDisplayComponent : public juce::Component, public Verod::Plugin::PhraseStateHandler::Listener
{
public:
    struct NodePositionInfo
    {
        juce::Rectangle<float> nodeBounds;
        juce::Rectangle<float> curveHandleBounds;
        float x = 0.0f;
        float y = 0.0f;
        float curve = 0.5f;
        int id = 0;

        bool operator<(const NodePositionInfo& other) const { return x < other.x; }
    };

    explicit LfoDisplayComponent(Verod::Plugin::PhraseStateHandler& phraseStateHandler);
    ~LfoDisplayComponent() override;

    void mouseMove(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    void lfoNodeAdded(juce::Identifier lfoId, int phraseIndex, int nodeId, float pos, float val, float curve) override;
    void lfoNodeRemoved(juce::Identifier lfoId, int phraseIndex, int nodeId) override;
    void lfoNodeChanged(juce::Identifier lfoId, int phraseIndex, int nodeId, float pos, float val, float curve) override;
    void stateWasReset() override;

    void setPhraseIndex(int phraseIndex);
    void setLfoIdentifier(juce::Identifier lfoId);
    void randomizeLfoSettings();
    void updateNodePositions();

    // The curve's value at a position 0..1, from the drawable copy.
    float valueAt(float x) const;
    const std::vector<NodePositionInfo>& getNodes() const noexcept { return m_nodes; }
    juce::Rectangle<float> getCurveArea() const noexcept { return m_curveArea; }

private:
    enum MenuItem
    {
        CopyItem = 1,
        PasteItem,
        ResetItem
    };

    bool isOurs(const juce::Identifier& lfoId, int phraseIndex) const;
    NodePositionInfo* findNode(int nodeId);
    // Moves x off every other node's position by 0.0001 steps toward the middle, so no segment
    // ever has zero width.
    float separatedPosition(float x, int ownId) const;
    void sortAndUpdate();
    void showMenu();

    Verod::Plugin::PhraseStateHandler& m_phraseStateHandler;
    int m_phraseIndex = 0;
    juce::Identifier m_lfoId;
    int m_numGridCells = 16;
    std::vector<juce::Rectangle<float>> m_gridCells;
    juce::Rectangle<float> m_curveArea;
    std::vector<NodePositionInfo> m_nodes;
    bool m_isDragging = false;
    int m_draggedNodeId = 0;
    bool m_isDraggingCurveHandle = false;
    juce::Point<float> m_dragOffset;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LfoDisplayComponent)
};

} // namespace Verod::UI::Components
