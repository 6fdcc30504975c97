#pragma once

#include "UI/Layout/EditPanel.h"
#include "UI/Layout/GlobalEditPanel.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace Verod::Plugin
{
class PluginAudioProcessor;
}

namespace Verod::UI::Layout
{
// The effects row of the edit page: the Delay, Reverb and Modulation panels side by side in the
// order the effect slots run, and the GLOBAL panel in the rest of the row. Dragging a panel by
// its handle reorders the effects while the drag goes on; one panel at a time may be expanded.
//
// The row is the editor's only writer of "processor_order" and follows every change of it (its
// own, a preset or state load), sliding the panels to their new slots. Message thread only.
class EditFXSection : public juce::Component, public juce::ValueTree::Listener
{
public:
    static constexpr int NORMAL_MODULE_WIDTH = 264;
    static constexpr int EXPANDED_MODULE_WIDTH = 584;
    static constexpr int NARROW_MODULE_WIDTH = 105;

    explicit EditFXSection(Verod::Plugin::PluginAudioProcessor& processor);
    ~EditFXSection() override;

    int getWidthForType(const juce::Identifier& type) const;
    // Rebuilds the slot rectangles only.
    void recalculateModuleBounds();
    // Rebuilds the slots and slides every module panel to its slot.
    void updateGUI();
    // Moves the order entry at source to target, shifting those between toward source, and
    // writes the order (an unchanged order notifies nobody).
    void moveModule(int source, int target);
    void handleAdvancedModeChanged(Verod::UI::Components::BaseEditPanel* panel, bool isAdvanced);

    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeRedirected(juce::ValueTree& tree) override;

    Verod::UI::Components::BaseEditPanel* getPanelForType(const juce::Identifier& type) const;
    Verod::UI::Components::GlobalEditPanel& getGlobalPanel() { return m_globalPanel; }
    const juce::Array<juce::Rectangle<int>>& getSlotRectangles() const { return m_slotRectangles; }

private:
    enum ExpandedModule
    {
        None = 0,
        Delay = 1,
        Reverb = 2,
        Modulation = 3
    };

    Verod::UI::Components::BaseEditPanel* panelForEntry(const juce::var& entry) const;
    // Slots for the order in the given area; what the area has left over is returned in it.
    juce::Array<juce::Rectangle<int>> buildSlots(const juce::Array<juce::var>& order, juce::Rectangle<int>& area) const;

    Verod::Plugin::PluginAudioProcessor& m_processor;
    int m_expandedModule = None;
    juce::Array<juce::Rectangle<int>> m_slotRectangles;
    juce::OwnedArray<Verod::UI::Components::BaseEditPanel> m_modulePanels;
    Verod::UI::Components::GlobalEditPanel m_globalPanel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(EditFXSection)
};
} // namespace Verod::UI::Layout
