// The main editor's OpenGL frame: runs on the framework's OpenGL thread, except the pacing of
// the visualiser's frames, which runs on the message thread.
#include "UI/Layout/MainEditorComponent.h"

#include "Plugin/PluginProcessor.h"
#include "UI/Rendering/Renderer.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>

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

constexpr std::int64_t k_visualiserFramePeriod = 1'000'000'000 / 60;
// Every size of the window leaves the frame's buffers of the previous size freed in the C
// library's arenas, where they stay resident: once a resize has settled for this long they are
// handed back, once, rather than on every step of a drag.
constexpr std::int64_t k_resizeSettleTime = 500'000'000;

// The sprites' largest scales the background hole steps through: the idle swing stays within
// the first, a loud sound reaches the last. A larger scale leaves the hole the whole frame.
constexpr std::array<float, 3> k_backgroundHoleScales { 0.25f, 0.5f, 0.9f };
constexpr std::size_t k_wholeFrameHole = k_backgroundHoleScales.size();
// A hole larger than the sprites need shrinks only after this long, so that a sound's swell and
// decay do not repaint the components' layer at every step.
constexpr std::int64_t k_backgroundHoleShrinkDelay = 2'000'000'000;
// Sprite edges sample their texture between texels: the hole keeps this margin around them.
constexpr int k_backgroundHoleMargin = 2;
const juce::Rectangle<int> k_designArea { 0, 0, 1224, 800 };

void trimHeap()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}
} // namespace

void MainEditorComponent::setScale(float scale)
{
    if (m_scale.exchange(scale, std::memory_order_relaxed) != scale)
        m_handBackFreedMemoryAt = steadyNanoseconds() + k_resizeSettleTime;
}

void MainEditorComponent::handBackFreedMemory()
{
    if (m_openGLContext.isAttached())
        m_openGLContext.executeOnGLThread([](juce::OpenGLContext&) { trimHeap(); }, false);
    else
        trimHeap();
}

void MainEditorComponent::setVisualiserAllowed(bool allowed)
{
    if (m_renderVisualiser.exchange(allowed, std::memory_order_relaxed) != allowed)
        m_openGLContext.triggerRepaint();
}

void MainEditorComponent::onDisplayRefresh()
{
    if (m_handBackFreedMemoryAt != 0 && steadyNanoseconds() >= m_handBackFreedMemoryAt)
    {
        m_handBackFreedMemoryAt = 0;
        handBackFreedMemory();
    }
    if (! (m_renderVisualiser.load(std::memory_order_relaxed) && m_visualiserEnabled.load(std::memory_order_relaxed)))
        return;
    const auto now = steadyNanoseconds();
    if (now < m_nextVisualiserFrame)
        return;
    if (! m_visualiserFeed.needsFrame(m_processor.getLatestVolume(), m_processor.getOpacity(), now))
        return;
    // Refreshes a little faster than 60 a second still give 60 frames on average, and a refresh
    // that comes late does not earn a burst of frames afterwards.
    m_nextVisualiserFrame = std::max(m_nextVisualiserFrame, now - k_visualiserFramePeriod / 2) + k_visualiserFramePeriod;
    m_openGLContext.triggerRepaint();
}

void MainEditorComponent::releaseEditPagePicture()
{
    if (m_editSection == nullptr)
        return;
    auto picture = std::make_shared<juce::Image>(m_editSection->releaseBackground());
    // The framework's OpenGL image cache drops a picture's texture only when the picture is freed
    // with the context current; freed here, the texture (as large as the picture) would stay in
    // that cache, counted against its budget, until newer pictures pushed it out. Once a block
    // this large has been freed the C library keeps later ones in its arenas instead of mapping
    // them, so the freed pages are handed back explicitly or they would stay resident.
    if (picture->isValid() && m_openGLContext.isAttached())
        m_openGLContext.executeOnGLThread([picture](juce::OpenGLContext&)
                                          {
                                              *picture = juce::Image();
                                              trimHeap();
                                          },
                                          false);
}

void MainEditorComponent::newOpenGLContextCreated()
{
    m_visualiserFeed.restart();
    // A new context paints a new layer, whole, before its first frame is shown.
    m_backgroundHole = k_designArea;
    m_backgroundHoleStep = k_wholeFrameHole;
    m_backgroundHoleShrinksAt = 0;
    m_renderer.reset();
    m_renderer = std::make_unique<Verod::UI::Rendering::Renderer>(m_processor, &loadGLFunction);
}

void MainEditorComponent::openGLContextClosing()
{
    m_composedBackground.release();
    m_renderer.reset();
}

bool MainEditorComponent::composeBackground(int width, int height, float frameScale)
{
    const bool showStatic = m_background.isShowingStaticBackground();
    if (m_composedBackground.isValid() && m_composedBackground.getWidth() == width
        && m_composedBackground.getHeight() == height && m_composedStatic == showStatic)
        return true;
    m_composedBackground.release();
    if (! m_composedBackground.initialise(m_openGLContext, width, height))
        return false;
    const auto frameTarget = juce::OpenGLFrameBuffer::getCurrentFrameBufferTarget();
    m_composedBackground.clear(m_clearColour);
    if (auto context = juce::createOpenGLGraphicsContext(m_openGLContext, m_composedBackground))
    {
        juce::Graphics g(*context);
        g.addTransform(juce::AffineTransform::scale(frameScale));
        m_background.paintEntireComponent(g, false);
    }
    juce::gl::glBindFramebuffer(juce::gl::GL_FRAMEBUFFER, frameTarget);
    m_composedStatic = showStatic;
    return true;
}

void MainEditorComponent::sampleComponentLayerByNearestTexel()
{
    using namespace juce::gl;
    // The framework paints the tree into its layer's frame buffer, bound here, and then draws
    // that layer over every frame texel for texel. Its texture filters linearly, which at
    // texel centres gives the same colours as the nearest texel at about twice the software
    // renderer's cost, over the whole window in every frame.
    GLint frameBuffer = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &frameBuffer);
    if (frameBuffer == 0)
        return;
    GLint attachmentType = GL_NONE;
    glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &attachmentType);
    if (attachmentType != GL_TEXTURE)
        return;
    GLint layerTexture = 0, boundTexture = 0;
    glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &layerTexture);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &boundTexture);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(layerTexture));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // The framework keeps track of its own bindings: it finds the one it left.
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(boundTexture));
}

void MainEditorComponent::fitBackgroundHole(std::int64_t now)
{
    const auto& parameters = m_renderer->getParameters();
    float largestScale = parameters.minScale;
    for (const float scale : parameters.scales)
        largestScale = std::max(largestScale, scale);
    std::size_t step = 0;
    while (step < k_wholeFrameHole && largestScale > k_backgroundHoleScales[step])
        ++step;

    if (step == m_backgroundHoleStep)
    {
        m_backgroundHoleShrinksAt = 0;
        return;
    }
    if (step < m_backgroundHoleStep)
    {
        if (m_backgroundHoleShrinksAt == 0)
            m_backgroundHoleShrinksAt = now + k_backgroundHoleShrinkDelay;
        if (now < m_backgroundHoleShrinksAt)
            return;
    }
    // The layer is repainted in this very frame, after this call and before it is drawn over the
    // frame: the framework paints it with the message manager locked, as it is here.
    if (! juce::MessageManager::existsAndIsLockedByCurrentThread())
        return;
    m_backgroundHoleStep = step;
    m_backgroundHoleShrinksAt = 0;
    auto hole = k_designArea;
    if (step < k_wholeFrameHole)
    {
        const auto width = k_designArea.getWidth(), height = k_designArea.getHeight();
        const auto bounds = m_renderer->getSpriteBounds(k_backgroundHoleScales[step], width, height);
        const auto toX = [width](float x) { return (x + 1.0f) * 0.5f * static_cast<float>(width); };
        const auto toY = [height](float y) { return (1.0f - y) * 0.5f * static_cast<float>(height); };
        hole = juce::Rectangle<float>::leftTopRightBottom(toX(bounds[0]), toY(bounds[3]), toX(bounds[2]), toY(bounds[1]))
                   .getSmallestIntegerContainer()
                   .expanded(k_backgroundHoleMargin)
                   .getIntersection(k_designArea);
    }
    if (hole != m_backgroundHole)
    {
        m_backgroundHole = hole;
        repaint();
    }
}

juce::Rectangle<int> MainEditorComponent::backgroundHoleInPixels(int width, int height, float frameScale) const
{
    const auto scaled = m_backgroundHole.toFloat() * frameScale;
    const auto pixels = scaled.getSmallestIntegerContainer();
    return juce::Rectangle<int>(pixels.getX(), height - pixels.getBottom(), pixels.getWidth(), pixels.getHeight())
        .getIntersection({ 0, 0, width, height });
}

void MainEditorComponent::renderOpenGL()
{
    using namespace juce::gl;
    m_framesDrawn.fetch_add(1, std::memory_order_relaxed);
    if (m_renderer == nullptr)
    {
        juce::OpenGLHelpers::clear(m_clearColour);
        return;
    }
    const auto now = steadyNanoseconds();
    m_visualiserFeed.feed(m_renderer->getParameters(), m_processor.getLatestVolume(), m_processor.getOpacity(), now);

    const float frameScale = getScale() * static_cast<float>(m_openGLContext.getRenderingScale());
    const int width = juce::roundToInt(1224.0f * frameScale);
    const int height = juce::roundToInt(800.0f * frameScale);
    fitBackgroundHole(now);
    m_renderer->bindVAO();
    // The background over the clear colour is the same picture in every frame at one size:
    // it is composed once and copied into the hole, which costs the software renderer a small
    // part of painting the scaled picture again. The layer covers the rest of the frame.
    if (composeBackground(width, height, frameScale))
    {
        const auto hole = backgroundHoleInPixels(width, height, frameScale);
        const auto frameTarget = juce::OpenGLFrameBuffer::getCurrentFrameBufferTarget();
        glBindFramebuffer(GL_READ_FRAMEBUFFER, m_composedBackground.getFrameBufferID());
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, frameTarget);
        glBlitFramebuffer(hole.getX(), hole.getY(), hole.getRight(), hole.getBottom(), hole.getX(), hole.getY(),
                          hole.getRight(), hole.getBottom(), GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glBindFramebuffer(GL_FRAMEBUFFER, frameTarget);
    }
    else
    {
        juce::OpenGLHelpers::clear(m_clearColour);
        if (auto context = juce::createOpenGLGraphicsContext(m_openGLContext, width, height))
        {
            juce::Graphics g(*context);
            g.addTransform(juce::AffineTransform::scale(frameScale));
            m_background.paintEntireComponent(g, false);
        }
    }
    m_renderer->unbindVAO();
    if (m_renderVisualiser.load(std::memory_order_relaxed) && m_visualiserEnabled.load(std::memory_order_relaxed))
        m_renderer->render(1224, 800);
}
} // namespace Verod::UI::Layout
