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
#include <utility>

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

// Every size of the window leaves the frame's buffers of the previous size freed in the C
// library's arenas, where they stay resident: once a resize has settled for this long they are
// handed back, once, rather than on every step of a drag.
constexpr std::int64_t k_resizeSettleTime = 500'000'000;
// A new composition of the background holds its picture until the window has kept its size this
// long: decoding the picture costs a few tenths of a second, so a session of resizing decodes it
// once, not at every size it rests at.
constexpr std::int64_t k_backgroundPictureKeepTime = 4'000'000'000;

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
// A frame drawn in part draws at most this many rectangles; more are drawn as the one that
// bounds them.
constexpr int k_mostFrameParts = 8;

// The smallest rectangle of whole pixels, y down, holding these normalised device coordinates
// {left, bottom, right, top} in an area of this size.
juce::Rectangle<int> pixelsOfNormalisedBounds(const std::array<float, 4>& bounds, int width, int height)
{
    const auto toX = [width](float x) { return (x + 1.0f) * 0.5f * static_cast<float>(width); };
    const auto toY = [height](float y) { return (1.0f - y) * 0.5f * static_cast<float>(height); };
    return juce::Rectangle<float>::leftTopRightBottom(toX(bounds[0]), toY(bounds[3]), toX(bounds[2]), toY(bounds[1]))
        .getSmallestIntegerContainer();
}

// The same rectangle counted from the other edge of an area of this height: OpenGL's pixels run
// up, the components' down.
juce::Rectangle<int> flipped(juce::Rectangle<int> area, int height)
{
    return { area.getX(), height - area.getBottom(), area.getWidth(), area.getHeight() };
}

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
    ++m_memoryHandBacks;
    if (m_openGLContext.isAttached())
    {
        // The next frame runs what its thread has queued to free first, then the hand-back.
        m_handBackDue.store(true, std::memory_order_relaxed);
        requestFrame();
    }
    else
        trimHeap();
}

void MainEditorComponent::handBackIfDue(bool viewsLocked)
{
    // The views are locked while the background is painted: nothing paints it meanwhile.
    if (! viewsLocked)
        return;
    if (std::exchange(m_releaseBackgroundPicture, false) && m_composedBackground.isValid())
    {
        m_background.releaseMainPicture();
        m_backgroundPictureReleased.store(true, std::memory_order_relaxed);
    }
    if (! m_handBackDue.exchange(false, std::memory_order_relaxed))
        return;
    // The composed background holds all of the picture the frame shows; with the context current
    // the framework's texture of the picture goes with it.
    if (m_backgroundPictureDue.exchange(false, std::memory_order_relaxed) && m_composedBackground.isValid())
        m_background.releaseMainPicture();
    trimHeap();
}

void MainEditorComponent::setVisualiserAllowed(bool allowed)
{
    if (m_renderVisualiser.exchange(allowed, std::memory_order_relaxed) != allowed)
        requestFrame();
}

void MainEditorComponent::addLayerDamage(juce::Rectangle<int> area)
{
    m_layerDamage.addWithoutMerging(area.getIntersection(getLocalBounds()));
    requestFrame();
}

void MainEditorComponent::drawNextFrameWhole()
{
    m_drawNextFrameWhole.store(true, std::memory_order_relaxed);
    requestFrame();
}

void MainEditorComponent::requestFrame()
{
    if (! m_openGLContext.isAttached())
        return;
    m_framePacer.request();
    // The clock ticks at the full rate for a while, so a frame the pacing holds back comes on
    // the next tick and the views' next changes are paced alike.
    m_displayClock->wake();
    // The frame takes the message manager's lock before it paints: repaints later in this
    // message's handling still reach it.
    if (m_framePacer.takeFrameDue(steadyNanoseconds()))
        m_openGLContext.triggerRepaint();
}

void MainEditorComponent::onDisplayRefresh()
{
    auto now = steadyNanoseconds();
    // A background composed anew leaves its picture held as well, until the size has been kept a
    // while; then the next hand-back lets it go.
    if (m_backgroundComposed.exchange(false, std::memory_order_relaxed))
        m_releaseBackgroundPictureAt = now + k_backgroundPictureKeepTime;
    // A picture the frame has let go on its own is handed back with the next hand-back.
    if (m_backgroundPictureReleased.exchange(false, std::memory_order_relaxed) && m_handBackFreedMemoryAt == 0)
        m_handBackFreedMemoryAt = now;
    if (m_releaseBackgroundPictureAt != 0 && now >= m_releaseBackgroundPictureAt)
    {
        m_releaseBackgroundPictureAt = 0;
        m_backgroundPictureDue.store(true, std::memory_order_relaxed);
        if (m_handBackFreedMemoryAt == 0)
            m_handBackFreedMemoryAt = now;
    }
    // Every page the trim hands back flushes the address translations of each core the audio
    // thread and the render workers run on: it waits until no voice is playing.
    if (m_handBackFreedMemoryAt != 0 && now >= m_handBackFreedMemoryAt && ! m_processor.getSampler().hasSoundingVoices())
    {
        m_handBackFreedMemoryAt = 0;
        handBackFreedMemory();
    }
    now = steadyNanoseconds();
    if (m_renderVisualiser.load(std::memory_order_relaxed) && m_visualiserEnabled.load(std::memory_order_relaxed)
        && m_visualiserFeed.needsFrame(m_processor.getLatestVolume(), m_processor.getOpacity(), now))
    {
        m_framePacer.request();
        m_displayClock->wake();
    }
    if (m_openGLContext.isAttached() && m_framePacer.takeFrameDue(now))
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
    // them, so the freed pages are handed back explicitly, once no voice plays, or they would
    // stay resident. A hand-back already due after a resize runs after this freeing, on the same
    // thread, and covers it.
    if (picture->isValid() && m_openGLContext.isAttached())
    {
        m_openGLContext.executeOnGLThread([picture](juce::OpenGLContext&) { *picture = juce::Image(); }, false);
        if (m_handBackFreedMemoryAt == 0)
            m_handBackFreedMemoryAt = steadyNanoseconds();
    }
}

void MainEditorComponent::newOpenGLContextCreated()
{
    m_visualiserFeed.restart();
    m_backBufferStamp = {};
    m_drawnSpriteArea = {};
    m_drawnSpriteAlpha = -1.0f;
    m_frameworkLayerDrawn = true;
    // A new context paints a new layer, whole, before its first frame is shown.
    m_backgroundHole = k_designArea;
    m_backgroundHoleStep = k_wholeFrameHole;
    m_backgroundHoleShrinksAt = 0;
    m_renderer.reset();
    m_renderer = std::make_unique<Verod::UI::Rendering::Renderer>(m_processor, &loadGLFunction);
}

void MainEditorComponent::openGLContextClosing()
{
    // The buffers belong to the context: a new one makes them again and paints them whole. The
    // picture goes with the context current, and its texture with it.
    m_frameOverlayArea = {};
    m_componentLayer.release();
    m_composedBackground.release();
    m_background.releaseMainPicture();
    m_renderer.reset();
}

bool MainEditorComponent::composeBackground(int width, int height, float frameScale, bool& recomposed)
{
    const bool showStatic = m_background.isShowingStaticBackground();
    if (m_composedBackground.isValid() && m_composedBackground.getWidth() == width
        && m_composedBackground.getHeight() == height && m_composedStatic == showStatic)
        return true;
    // The first composition of a context lets its picture go at the end of the frame; one for a
    // new size keeps it while the window may be resized further.
    const bool newSize = m_composedBackground.isValid();
    m_composedBackground.release();
    recomposed = true;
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
    if (newSize)
        m_backgroundComposed.store(true, std::memory_order_relaxed);
    else
        m_releaseBackgroundPicture = true;
    return true;
}

bool MainEditorComponent::paintComponentLayer(int width, int height, juce::Rectangle<int> hole, bool backgroundComposed,
                                              juce::RectangleList<int>& repainted)
{
    using namespace juce::gl;
    if (! m_componentLayer.isValid() || m_componentLayer.getWidth() != width || m_componentLayer.getHeight() != height)
    {
        m_componentLayer.release();
        if (! m_componentLayer.initialise(m_openGLContext, width, height))
            return false;
        // Drawn texel for texel over the frame: the nearest texel gives the same colours as a
        // linear filter at texel centres, at about half the software renderer's cost.
        glBindTexture(GL_TEXTURE_2D, m_componentLayer.getTextureID());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glBindTexture(GL_TEXTURE_2D, 0);
        m_layerDamage = getLocalBounds();
    }
    if (m_layerDamage.isEmpty())
        return true;

    const auto transform = juce::AffineTransform::scale(static_cast<float>(width) / static_cast<float>(k_designArea.getWidth()),
                                                        static_cast<float>(height) / static_cast<float>(k_designArea.getHeight()));
    juce::RectangleList<int> damage;
    for (const auto& area : m_layerDamage)
        damage.add(area.toFloat().transformedBy(transform).getSmallestIntegerContainer().getIntersection({ 0, 0, width, height }));
    m_layerDamage.clear();
    repainted.add(damage);

    const auto frameTarget = juce::OpenGLFrameBuffer::getCurrentFrameBufferTarget();
    m_componentLayer.makeCurrentRenderingTarget();
    if (backgroundComposed)
        glBindFramebuffer(GL_READ_FRAMEBUFFER, m_composedBackground.getFrameBufferID());
    glClearColor(0, 0, 0, 0);
    glEnable(GL_SCISSOR_TEST);
    for (const auto& area : damage)
    {
        const auto fromBottom = flipped(area, height);
        glScissor(fromBottom.getX(), fromBottom.getY(), fromBottom.getWidth(), fromBottom.getHeight());
        glClear(GL_COLOR_BUFFER_BIT);
        if (! backgroundComposed)
            continue;
        // The background outside the hole, texel for texel what the frame copies into the hole:
        // the whole part, then the hole cleared again.
        glBlitFramebuffer(fromBottom.getX(), fromBottom.getY(), fromBottom.getRight(), fromBottom.getBottom(),
                          fromBottom.getX(), fromBottom.getY(), fromBottom.getRight(), fromBottom.getBottom(),
                          GL_COLOR_BUFFER_BIT, GL_NEAREST);
        if (const auto inHole = hole.getIntersection(fromBottom); ! inHole.isEmpty())
        {
            glScissor(inHole.getX(), inHole.getY(), inHole.getWidth(), inHole.getHeight());
            glClear(GL_COLOR_BUFFER_BIT);
        }
    }
    glDisable(GL_SCISSOR_TEST);
    if (auto context = juce::createOpenGLGraphicsContext(m_openGLContext, m_componentLayer))
    {
        context->clipToRectangleList(damage);
        context->addTransform(transform);
        juce::Graphics g(*context);
        if (! backgroundComposed)
        {
            const juce::Graphics::ScopedSaveState state(g);
            paintLayerBackground(g);
        }
        m_content.paintEntireComponent(g, false);
        paintFrameOverlay(g);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, frameTarget);
    return true;
}

void MainEditorComponent::trackFrameOverlay()
{
    juce::Rectangle<int> area;
    auto* overlay = m_frameOverlay.getComponent();
    auto* parent = getParentComponent();
    if (overlay != nullptr && parent != nullptr && overlay->getParentComponent() == parent && overlay->isVisible())
        area = getLocalArea(parent, overlay->getBounds()).getIntersection(getLocalBounds());
    if (area == m_frameOverlayArea)
        return;
    m_layerDamage.add(m_frameOverlayArea);
    m_layerDamage.add(area);
    m_frameOverlayArea = area;
}

void MainEditorComponent::paintFrameOverlay(juce::Graphics& g)
{
    auto* overlay = m_frameOverlay.getComponent();
    if (overlay == nullptr || m_frameOverlayArea.isEmpty())
        return;
    // From the overlay's own points to this component's, through the window they share.
    const auto overlayToHere = juce::AffineTransform::translation(overlay->getPosition().toFloat())
                                   .followedBy(getTransform().inverted())
                                   .translated(-getPosition().toFloat());
    const juce::Graphics::ScopedSaveState state(g);
    g.addTransform(overlayToHere);
    // Within its bounds, as the window clips it.
    g.reduceClipRegion(overlay->getLocalBounds());
    overlay->paintEntireComponent(g, false);
}

void MainEditorComponent::paintLayerBackground(juce::Graphics& g)
{
    g.excludeClipRegion(m_backgroundHole);
    g.fillAll(m_clearColour);
    m_background.paintEntireComponent(g, false);
}

void MainEditorComponent::drawComponentLayer(juce::Rectangle<int> part, int width, int height)
{
    using namespace juce::gl;
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, m_componentLayer.getTextureID());
    m_openGLContext.copyTexture(part, { width, height }, width, height, false);
    glBindTexture(GL_TEXTURE_2D, 0);
}

void MainEditorComponent::drawFramePart(juce::Rectangle<int> part, juce::Rectangle<int> hole,
                                        juce::Rectangle<int> spriteArea, int width, int height)
{
    using namespace juce::gl;
    // Each step draws only inside the part: the scissor keeps the sprites in, and the blit and
    // the layer are given the part itself.
    const auto fromBottom = flipped(part, height);
    glEnable(GL_SCISSOR_TEST);
    glScissor(fromBottom.getX(), fromBottom.getY(), fromBottom.getWidth(), fromBottom.getHeight());
    if (const auto copied = hole.getIntersection(fromBottom); ! copied.isEmpty())
    {
        const auto frameTarget = juce::OpenGLFrameBuffer::getCurrentFrameBufferTarget();
        glBindFramebuffer(GL_READ_FRAMEBUFFER, m_composedBackground.getFrameBufferID());
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, frameTarget);
        glBlitFramebuffer(copied.getX(), copied.getY(), copied.getRight(), copied.getBottom(), copied.getX(), copied.getY(),
                          copied.getRight(), copied.getBottom(), GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glBindFramebuffer(GL_FRAMEBUFFER, frameTarget);
    }
    if (part.intersects(spriteArea))
    {
        m_renderer->unbindVAO();
        m_renderer->render(1224, 800);
        m_renderer->bindVAO();
    }
    drawComponentLayer(part, width, height);
    glDisable(GL_SCISSOR_TEST);
}

float MainEditorComponent::largestSpriteScale()
{
    const auto& parameters = m_renderer->getParameters();
    float largestScale = parameters.minScale;
    for (const float scale : parameters.scales)
        largestScale = std::max(largestScale, scale);
    return largestScale;
}

juce::Rectangle<int> MainEditorComponent::spriteAreaInPixels(int width, int height)
{
    const auto bounds = m_renderer->getSpriteBounds(largestSpriteScale(), k_designArea.getWidth(), k_designArea.getHeight());
    return pixelsOfNormalisedBounds(bounds, width, height).expanded(k_backgroundHoleMargin).getIntersection({ width, height });
}

void MainEditorComponent::fitBackgroundHole(std::int64_t now)
{
    const float largestScale = largestSpriteScale();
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
    // frame, with the message manager locked, as it is here.
    if (! juce::MessageManager::existsAndIsLockedByCurrentThread())
        return;
    m_backgroundHoleStep = step;
    m_backgroundHoleShrinksAt = 0;
    auto hole = k_designArea;
    if (step < k_wholeFrameHole)
    {
        const auto width = k_designArea.getWidth(), height = k_designArea.getHeight();
        const auto bounds = m_renderer->getSpriteBounds(k_backgroundHoleScales[step], width, height);
        hole = pixelsOfNormalisedBounds(bounds, width, height).expanded(k_backgroundHoleMargin).getIntersection(k_designArea);
    }
    if (hole != m_backgroundHole)
    {
        m_backgroundHole = hole;
        m_layerDamage = getLocalBounds();
    }
}

juce::Rectangle<int> MainEditorComponent::backgroundHoleInPixels(int width, int height, float frameScale) const
{
    const auto scaled = m_backgroundHole.toFloat() * frameScale;
    return flipped(scaled.getSmallestIntegerContainer(), height).getIntersection({ 0, 0, width, height });
}

void MainEditorComponent::renderOpenGL()
{
    using namespace juce::gl;
    m_framesDrawn.fetch_add(1, std::memory_order_relaxed);
    // The framework asks each frame with the message manager locked, as painting the views needs.
    const bool viewsLocked = juce::MessageManager::existsAndIsLockedByCurrentThread();
    const juce::ScopeGuard handBack { [this, viewsLocked] { handBackIfDue(viewsLocked); } };
    // The previous frame left the scissor closed over the framework's own layer.
    glDisable(GL_SCISSOR_TEST);
    if (m_renderer == nullptr)
    {
        juce::OpenGLHelpers::clear(m_clearColour);
        return;
    }
    const auto now = steadyNanoseconds();
    const bool historyAdvanced
        = m_visualiserFeed.feed(m_renderer->getParameters(), m_processor.getLatestVolume(), m_processor.getOpacity(), now);

    const float frameScale = getScale() * static_cast<float>(m_openGLContext.getRenderingScale());
    const int width = juce::roundToInt(1224.0f * frameScale);
    const int height = juce::roundToInt(800.0f * frameScale);
    if (viewsLocked)
    {
        fitBackgroundHole(now);
        trackFrameOverlay();
    }
    GLint viewport[4] {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    const juce::Rectangle<int> frame { viewport[2], viewport[3] };
    m_renderer->bindVAO();
    // The background over the clear colour is the same picture in every frame at one size:
    // it is composed once and copied into the hole, which costs the software renderer a small
    // part of painting the scaled picture again. The layer covers the rest of the frame, and
    // carries a copy of the same composition outside the hole.
    bool backgroundRecomposed = false;
    const bool backgroundComposed = composeBackground(width, height, frameScale, backgroundRecomposed);
    const auto hole = backgroundHoleInPixels(width, height, frameScale);
    if (viewsLocked && backgroundRecomposed)
        m_layerDamage = getLocalBounds();
    juce::RectangleList<int> layerRepainted;
    const bool layerReady = viewsLocked ? paintComponentLayer(frame.getWidth(), frame.getHeight(), hole, backgroundComposed, layerRepainted)
                                        : m_componentLayer.getWidth() == frame.getWidth() && m_componentLayer.getHeight() == frame.getHeight();
    const bool drawSprites = m_renderVisualiser.load(std::memory_order_relaxed) && m_visualiserEnabled.load(std::memory_order_relaxed);
    if (layerReady && backgroundComposed)
    {
        // Outside the hole the opaque layer hides the sprites.
        const auto spriteArea = drawSprites ? spriteAreaInPixels(width, height).getIntersection(flipped(hole, height))
                                            : juce::Rectangle<int>();
        // A buffer that still holds the last frame needs only what changed since: the layer's
        // repainted parts, and, when the sprites moved or faded, where they are now and where
        // they were. While a sound plays the views (the meter) repaint at the display's rate,
        // the sprites at most 30 times a second, and they may fill the window.
        const float spriteAlpha = m_renderer->getParameters().alpha;
        const bool spritesChanged = historyAdvanced || spriteAlpha != m_drawnSpriteAlpha || spriteArea != m_drawnSpriteArea;
        juce::RectangleList<int> parts { frame };
        const bool kept = m_backBufferStamp.holdsLastFrame(frame.getWidth(), frame.getHeight());
        const bool wholeAsked = m_drawNextFrameWhole.exchange(false, std::memory_order_relaxed);
        if (kept && ! wholeAsked && frame == juce::Rectangle<int>(width, height) && ! backgroundRecomposed && ! m_frameworkLayerDrawn)
        {
            parts = layerRepainted;
            if (spritesChanged)
            {
                parts.add(spriteArea);
                parts.add(m_drawnSpriteArea);
            }
            parts.clipTo(frame);
            parts.consolidate();
            if (parts.getNumRectangles() > k_mostFrameParts)
                parts = parts.getBounds();
        }
        if (! parts.containsRectangle(frame))
            m_framesDrawnInPart.fetch_add(1, std::memory_order_relaxed);
        for (const auto& part : parts)
            drawFramePart(part, hole, spriteArea, frame.getWidth(), frame.getHeight());
        m_drawnSpriteArea = spriteArea;
        m_drawnSpriteAlpha = spriteAlpha;
        m_backBufferStamp.stamp(frame.getWidth(), frame.getHeight());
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
        m_renderer->unbindVAO();
        if (drawSprites)
            m_renderer->render(1224, 800);
        m_renderer->bindVAO();
        if (layerReady)
            drawComponentLayer(frame, frame.getWidth(), frame.getHeight());
        m_backBufferStamp.forget();
    }
    m_renderer->unbindVAO();
    // The framework then draws its own layer over the whole frame. It holds only what opens
    // beside the views (a menu): with nothing there, a closed scissor spares that full-window
    // pass. The framework opens the scissor again whenever it repaints its layer.
    const bool frameworkLayerClosed = viewsLocked && getNumChildComponents() == 1;
    if (frameworkLayerClosed)
    {
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 0, 0, 0);
    }
    m_frameworkLayerDrawn = ! frameworkLayerClosed;
}
} // namespace Verod::UI::Layout
