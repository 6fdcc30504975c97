#pragma once

#include "Plugin/Constants.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace Verod::UI
{
// The main editor component below the component's top-level window, or null when the component
// is not inside an editor. The stand-alone app's window nests the editor a few levels down, so
// the search goes through every level. Menus open inside it: drawn at the editor's scale by its
// look-and-feel rather than as desktop windows of their own.
inline juce::Component* findEditorMenuParent(juce::Component& component)
{
    auto* top = component.getTopLevelComponent();
    if (top == nullptr)
        return nullptr;
    juce::Array<juce::Component*> pending { top };
    for (int i = 0; i < pending.size(); ++i)
    {
        auto* candidate = pending.getUnchecked(i);
        if (candidate->getComponentID() == Verod::Plugin::Constants::EDITOR_COMPONENT_ID)
            return candidate;
        pending.addArray(candidate->getChildren());
    }
    return nullptr;
}
} // namespace Verod::UI
