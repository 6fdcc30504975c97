#pragma once

#include <juce_opengl/juce_opengl.h>

#include <functional>
#include <utility>

namespace Verod::UI::Layout
{
// Stands in for a component's cached image while an OpenGL frame paints the component itself:
// a repaint of the component or of anything inside it goes to onRepaint, in the component's
// coordinates, instead of up to the window. Painted by the frame's own context it draws nothing
// (the frame paints the component where it wants it); painted anywhere else, as for a snapshot,
// it paints the component as usual. Message thread, or a thread holding the message manager's
// lock.
class RepaintCollector : public juce::CachedComponentImage
{
public:
    RepaintCollector(juce::Component& component, juce::OpenGLContext& frameContext,
                     std::function<void(juce::Rectangle<int>)> onRepaint)
        : m_component(component), m_frameContext(frameContext), m_onRepaint(std::move(onRepaint))
    {
    }

    void paint(juce::Graphics& g) override
    {
        if (juce::OpenGLContext::getCurrentContext() != &m_frameContext)
            m_component.paintEntireComponent(g, false);
    }

    bool invalidateAll() override { return invalidate(m_component.getLocalBounds()); }

    bool invalidate(const juce::Rectangle<int>& area) override
    {
        m_onRepaint(area);
        return false;
    }

    void releaseResources() override {}

private:
    juce::Component& m_component;
    juce::OpenGLContext& m_frameContext;
    std::function<void(juce::Rectangle<int>)> m_onRepaint;
};
} // namespace Verod::UI::Layout
