/*
 * Lays the module panels out from the processor's order array and turns drags and expand clicks
 * into layout changes. A dragged panel calls mouseDrag here, which finds the slot under its centre
 * and has moveModule write a new order; the write comes back as a property change on the state,
 * and updateGUI slides the panels. Expanding takes another path: handleAdvancedModeChanged records
 * the wide module and calls resized, which places the panels at once. Slot n belongs to order
 * entry n, so m_slotRectangles must be rebuilt when the order or a width changes.
 */
#include "UI/Layout/EditFXSection.h"

#include "Plugin/PluginProcessor.h"

namespace Verod::UI::Layout
{
namespace
{
using Verod::UI::Components::BaseEditPanel;

const juce::Identifier k_delayType { "Delay" };
const juce::Identifier k_reverbType { "Reverb" };
const juce::Identifier k_modulationType { "Modulation" };
const juce::Identifier k_processorOrderId { "processor_order" };

// The numbers must match the ExpandedModule enum, since getWidthForType compares them with
// m_expandedModule; an unknown type gives 0, the same as None.
int expandedValueForType(const juce::Identifier& type)
{
    if (type == k_delayType)
        return 1;
    if (type == k_reverbType)
        return 2;
    if (type == k_modulationType)
        return 3;
    return 0;
}
} // namespace

EditFXSection::EditFXSection(Verod::Plugin::PluginAudioProcessor& processor)
    : m_processor(processor), m_globalPanel(processor, "GLOBAL")
{
    addAndMakeVisible(m_globalPanel);
    m_modulePanels.add(new Verod::UI::Components::DelayEditPanel(processor, "DELAY", k_delayType));
    m_modulePanels.add(new Verod::UI::Components::ReverbEditPanel(processor, "REVERB", k_reverbType));
    m_modulePanels.add(new Verod::UI::Components::ModulationEditPanel(processor, "MOD", k_modulationType));
    for (auto* panel : m_modulePanels)
    {
        addAndMakeVisible(panel);
        panel->onAdvancedModeChanged = [this](BaseEditPanel* changed, bool isAdvanced)
        { handleAdvancedModeChanged(changed, isAdvanced); };
    }
    m_processor.getParameterManager().getAPVTS().state.addListener(this);
}

EditFXSection::~EditFXSection()
{
    // First, so that no order change reaches a row being taken apart; the members then go in
    // reverse order: the GLOBAL panel, then the module panels, last created first.
    m_processor.getParameterManager().getAPVTS().state.removeListener(this);
}

// Three closed panels take 3 * 264 = 792 pixels, one expanded and two narrow 584 + 2 * 105 = 794,
// so expanding shifts the GLOBAL panel's left edge by only 2 pixels.
int EditFXSection::getWidthForType(const juce::Identifier& type) const
{
    const int value = expandedValueForType(type);
    if (value == 0)
        return 0;
    if (m_expandedModule == None)
        return NORMAL_MODULE_WIDTH;
    return m_expandedModule == value ? EXPANDED_MODULE_WIDTH : NARROW_MODULE_WIDTH;
}

BaseEditPanel* EditFXSection::getPanelForType(const juce::Identifier& type) const
{
    for (auto* panel : m_modulePanels)
        if (panel->getDspType() == type)
            return panel;
    return nullptr;
}

BaseEditPanel* EditFXSection::panelForEntry(const juce::var& entry) const
{
    const auto name = entry.toString();
    if (name.isEmpty()) // an identifier cannot be empty
        return nullptr;
    return getPanelForType(juce::Identifier(name));
}

juce::Array<juce::Rectangle<int>> EditFXSection::buildSlots(const juce::Array<juce::var>& order,
                                                           juce::Rectangle<int>& area) const
{
    juce::Array<juce::Rectangle<int>> slots;
    for (const auto& entry : order)
    {
        auto* panel = panelForEntry(entry);
        const int width = panel != nullptr ? getWidthForType(panel->getDspType()) : 0;
        // An entry without a panel still gets a slot, of width 0, to keep slot and order indices
        // equal; an empty rectangle contains no point, so a drag cannot land in it.
        slots.add(area.removeFromLeft(width));
    }
    return slots;
}

void EditFXSection::recalculateModuleBounds()
{
    auto area = getLocalBounds();
    // What is left of the area is dropped: reordering does not change the sum of the widths, so
    // the GLOBAL panel can stay.
    m_slotRectangles = buildSlots(m_processor.getDspOrderArray(), area);
}

void EditFXSection::resized()
{
    auto area = getLocalBounds();
    const auto order = m_processor.getDspOrderArray();
    m_slotRectangles = buildSlots(order, area);
    for (int index = 0; index < order.size(); ++index)
    {
        if (auto* panel = panelForEntry(order[index]))
        {
            panel->setBounds(m_slotRectangles[index]);
            // Keeps the panel's resting place in step with the layout; otherwise the next mouse
            // release would slide it back to its former slot.
            panel->setOriginalBounds(m_slotRectangles[index]);
        }
    }
    m_globalPanel.setBounds(area);
}

void EditFXSection::updateGUI()
{
    const auto order = m_processor.getDspOrderArray();
    recalculateModuleBounds();
    for (int index = 0; index < order.size() && index < m_slotRectangles.size(); ++index)
        if (auto* panel = panelForEntry(order[index]))
            panel->setBoundsAnimated(m_slotRectangles[index]);
}

void EditFXSection::moveModule(int source, int target)
{
    auto order = m_processor.getDspOrderArray();
    const int count = order.size();
    const auto inRange = [count](int index) { return index >= 0 && index < count; };
    if (source != target && inRange(source))
    {
        // Swapping the source place with each place from target back toward source leaves the
        // moved entry at target and shifts the ones between by one toward source.
        const int step = target < source ? 1 : -1;
        // With [Delay, Reverb, Modulation], source 0 and target 2, swapping 0 with 2 gives
        // [Modulation, Reverb, Delay], then 0 with 1 gives [Reverb, Modulation, Delay]. Places
        // outside the array are skipped, so a target past an end moves the entry to that end.
        for (int index = target; index != source; index += step)
            if (inRange(index))
                order.swap(source, index);
    }
    m_processor.writeDspOrderArray(order);
}

void EditFXSection::handleAdvancedModeChanged(BaseEditPanel* panel, bool isAdvanced)
{
    auto* delay = getPanelForType(k_delayType);
    auto* reverb = getPanelForType(k_reverbType);
    auto* modulation = getPanelForType(k_modulationType);
    BaseEditPanel* all[] { delay, reverb, modulation };

    if (isAdvanced)
    {
        const int value = panel != nullptr ? expandedValueForType(panel->getDspType()) : 0;
        if (value == 0)
            return;
        m_expandedModule = value;
        // resetAdvancedModeToggle makes no callback, so closing the others does not re-enter this
        // method.
        for (auto* other : all)
            if (other != nullptr && other != panel)
                other->resetAdvancedModeToggle();
    }
    else
    {
        m_expandedModule = None;
        for (auto* other : all)
            if (other != nullptr)
                other->resetAdvancedModeToggle();
    }
    resized();
}

void EditFXSection::mouseDrag(const juce::MouseEvent& event)
{
    // The panel forwards its drags with getEventRelativeTo, which makes the panel itself the event
    // component. Drags that did not start on its handle arrive too and end here, as the panel is
    // not dragging then.
    auto* panel = dynamic_cast<BaseEditPanel*>(event.eventComponent);
    if (panel == nullptr || ! m_modulePanels.contains(panel) || ! panel->isDragging())
        return;

    const auto bounds = panel->getBounds();
    const juce::Point<int> centre { bounds.getX() + bounds.getWidth() / 2, bounds.getY() + bounds.getHeight() / 2 };
    for (int slot = 0; slot < m_slotRectangles.size(); ++slot)
    {
        const auto rectangle = m_slotRectangles[slot];
        if (! rectangle.contains(centre))
            continue;

        int source = -1;
        const auto order = m_processor.getDspOrderArray();
        for (int index = 0; index < order.size(); ++index)
            if (order[index].toString() == panel->getDspType().toString())
            {
                source = index;
                break;
            }
        if (slot == source)
            return;

        // A module takes a slot only once its centre has passed that slot's middle.
        const int middle = rectangle.getX() + rectangle.getWidth() / 2;
        // Example with 264-pixel slots, source 0 and the centre over slot 1 (264 to 528, middle
        // 396): at x 380 the target is 0 and the order stays, at x 400 it is 1 and the two modules
        // change places.
        int target;
        if (centre.x < middle)
            target = slot > source ? slot - 1 : slot;
        else
            target = slot < source ? slot + 1 : slot;
        moveModule(source, target);
    }
}

void EditFXSection::paint(juce::Graphics& g)
{
    g.setColour(juce::Colour(0xFFC0C0C0));
    const float dashes[] { 2.0f, 2.0f };
    for (const auto& entry : m_processor.getDspOrderArray())
    {
        auto* panel = panelForEntry(entry);
        if (panel == nullptr || panel->isDragging() || panel->isAnimating())
            continue;
        const auto bounds = panel->getBounds();
        const float x = static_cast<float>(bounds.getRight());
        const float top = static_cast<float>(bounds.getY() + 2);
        const float bottom = top + static_cast<float>(std::max(0, bounds.getHeight() - 2));
        g.drawDashedLine(juce::Line<float>(x, top, x, bottom), dashes, 2, 1.0f);
    }
}

void EditFXSection::valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier& property)
{
    // The listener also hears the other properties of the state and its children; reacting to
    // those would restart the slides for nothing.
    if (property == k_processorOrderId)
        updateGUI();
}

// Replacing the whole state tree redirects it without a property change, so the order is read
// afresh here.
void EditFXSection::valueTreeRedirected(juce::ValueTree&)
{
    updateGUI();
}
} // namespace Verod::UI::Layout
