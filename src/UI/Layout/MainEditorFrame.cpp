// The main editor's OpenGL frame: runs on the framework's OpenGL thread.
#include "UI/Layout/MainEditorComponent.h"

#include "Plugin/PluginProcessor.h"
#include "UI/Rendering/Renderer.h"

#include <chrono>

namespace Verod::UI::Layout
{
namespace
{
Verod::UI::Rendering::Renderer::GLFunction loadGLFunction(const char* name)
{
    return reinterpret_cast<Verod::UI::Rendering::Renderer::GLFunction>(juce::OpenGLHelpers::getExtensionFunction(name));
}

std::int64_t steadyNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
} // namespace

void MainEditorComponent::newOpenGLContextCreated()
{
    m_renderer.reset();
    m_renderer = std::make_unique<Verod::UI::Rendering::Renderer>(m_processor, &loadGLFunction);
}

void MainEditorComponent::openGLContextClosing()
{
    m_renderer.reset();
}

void MainEditorComponent::renderOpenGL()
{
    if (m_renderer == nullptr)
    {
        juce::OpenGLHelpers::clear(m_clearColour);
        return;
    }
    const auto now = steadyNanoseconds();
    m_visualiserFeed.feed(m_renderer->getParameters(), m_processor.getLatestVolume(), m_processor.getOpacity(), now);

    const float frameScale = getScale() * static_cast<float>(m_openGLContext.getRenderingScale());
    juce::OpenGLHelpers::clear(m_clearColour);
    m_renderer->bindVAO();
    if (auto context = juce::createOpenGLGraphicsContext(m_openGLContext, juce::roundToInt(1224.0f * frameScale),
                                                         juce::roundToInt(800.0f * frameScale)))
    {
        juce::Graphics g(*context);
        g.addTransform(juce::AffineTransform::scale(frameScale));
        m_background.paintEntireComponent(g, false);
    }
    m_renderer->unbindVAO();
    if (m_renderVisualiser.load(std::memory_order_relaxed) && m_visualiserEnabled.load(std::memory_order_relaxed))
        m_renderer->render(1224, 800);
}
} // namespace Verod::UI::Layout
