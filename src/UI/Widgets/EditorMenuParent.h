#pragma once

#include "Plugin/Constants.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace Verod::UI
{
// The component of the editor that holds its views, below the component's top-level window, or
// null when the component is not inside an editor. The stand-alone app's window nests the editor
// a few levels down, so the search goes through every level. Menus open inside it: drawn at the
// editor's scale by its look-and-feel rather than as desktop windows of their own, and painted
// with the views wherever the editor paints them.
inline juce::Component* findEditorMenuParent(juce::Component& component)
{
    auto* top = component.getTopLevelComponent();
    if (top == nullptr)
        return nullptr;
    juce::Array<juce::Component*> pending { top };
    for (int i = 0; i < pending.size(); ++i)
    {
        auto* candidate = pending.getUnchecked(i);
        if (candidate->getComponentID() == Verod::Plugin::Constants::EDITOR_MENU_PARENT_ID)
            return candidate;
        pending.addArray(candidate->getChildren());
    }
    return nullptr;
}
} // namespace Verod::UI
