// The main editor's OpenGL frame. The views and the background are painted in software on the
// message thread, where the views live, and handed over; the framework's OpenGL thread composes
// them with the visualiser's sprites without ever taking the message manager's lock, so a frame
// that only moves the sprites neither waits for the message thread nor wakes it.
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
#include <mutex>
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
// library's arenas, where they stay resident: once a resize has settled for this long, and the
// frame's thread has freed them, they are handed back, once, rather than on every step of a drag.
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
// Views painted over at least this many pixels (a quarter of the window at the design size)
// leave enough freed memory in the heap to hand back.
constexpr std::int64_t k_pixelsBeforeHandBack = 1224 * 800 / 4;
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
    if (m_scale.exchange(scale, std::memory_order_relaxed) == scale)
        return;
    m_handBackFreedMemoryAt = steadyNanoseconds() + k_resizeSettleTime;
    m_handBackWaitsForFrames = false;
    // The frame's new size needs the layer and the background painted at it.
    requestFrame();
}

void MainEditorComponent::handBackFreedMemory()
{
    // The frames have freed what they replaced (see haveFramesFreedWhatTheyReplaced), and
    // nothing else is queued on their thread to free: the trim runs here.
    ++m_memoryHandBacks;
    trimHeap();
}

bool MainEditorComponent::haveFramesFreedWhatTheyReplaced()
{
    if (! m_openGLContext.isAttached())
    {
        m_handBackWaitsForFrames = false;
        return true;
    }
    if (! m_handBackWaitsForFrames)
    {
        // The views must first be painted at the frame's present size: the frame that takes
        // that upload frees the buffers of the size before.
        const auto size = frameSizeInPixels();
        if (m_frameResized.load(std::memory_order_relaxed) || m_layerLost.load(std::memory_order_relaxed)
            || (! size.isEmpty() && size != m_layerSize))
            return false;
        m_handBackWaitsForFrames = true;
        m_handBackAfterUpload = m_uploadsPainted;
    }
    if (m_uploadsFreed.load(std::memory_order_acquire) >= m_handBackAfterUpload)
    {
        m_handBackWaitsForFrames = false;
        return true;
    }
    // A frame that has nothing else to draw is asked for, so the hand-back does not wait for
    // the next change on screen.
    if (m_framesAnswered.load(std::memory_order_acquire) == m_framesAsked.load(std::memory_order_relaxed))
        askFrame();
    return false;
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

bool MainEditorComponent::hasFrameWorkPending()
{
    if (m_framePacer.isPending() || ! m_layerDamage.isEmpty())
        return true;
    const std::scoped_lock lock(m_uploadLock);
    return ! m_upload.parts.empty() || m_upload.background.isValid();
}

bool MainEditorComponent::haveFramesCaughtUp()
{
    if (hasFrameWorkPending() || m_framesAnswered.load(std::memory_order_acquire) != m_framesAsked.load(std::memory_order_relaxed))
        return false;
    if (m_wantedHoleStep.load(std::memory_order_relaxed) != m_layerHoleStep || m_layerLost.load(std::memory_order_relaxed)
        || m_frameResized.load(std::memory_order_relaxed))
        return false;
    const bool drawsSprites = m_openGLContext.isAttached() && m_renderVisualiser.load(std::memory_order_relaxed)
                              && m_visualiserEnabled.load(std::memory_order_relaxed);
    return ! drawsSprites || m_visualiserFeed.isSettled(m_processor.getLatestVolume(), m_processor.getOpacity());
}

void MainEditorComponent::askFrame()
{
    m_framesAsked.fetch_add(1, std::memory_order_relaxed);
    m_openGLContext.triggerRepaint();
}

void MainEditorComponent::requestFrame()
{
    if (! m_openGLContext.isAttached())
        return;
    m_framePacer.request();
    // The clock ticks at the full rate for a while, so a frame the pacing holds back comes on
    // the next tick and the views' next changes are paced alike.
    m_displayClock->wake();
    triggerAsyncUpdate();
}

void MainEditorComponent::handleAsyncUpdate()
{
    if (frameAsksForPainting())
        m_framePacer.request();
    if (m_openGLContext.isAttached() && m_framePacer.takeFrameDue(steadyNanoseconds()))
    {
        paintLayer();
        askFrame();
    }
}

void MainEditorComponent::onDisplayRefresh()
{
    auto now = steadyNanoseconds();
    // A background composed for a new size keeps its picture until the size has been kept a
    // while; then it goes, and the next hand-back gives its pages back.
    if (m_releaseBackgroundPictureAt != 0 && now >= m_releaseBackgroundPictureAt)
    {
        m_releaseBackgroundPictureAt = 0;
        m_background.releaseMainPicture();
        if (m_handBackFreedMemoryAt == 0)
            m_handBackFreedMemoryAt = now;
    }
    // Every page the trim hands back flushes the address translations of each core the audio
    // thread and the render workers run on: it waits until no voice is playing.
    if (m_handBackFreedMemoryAt != 0 && now >= m_handBackFreedMemoryAt && ! m_processor.getSampler().hasSoundingVoices()
        && haveFramesFreedWhatTheyReplaced())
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
    if (frameAsksForPainting())
        m_framePacer.request();
    if (m_openGLContext.isAttached() && m_framePacer.takeFrameDue(now))
    {
        paintLayer();
        askFrame();
    }
}

bool MainEditorComponent::frameAsksForPainting()
{
    // Another hole, buffers lost with the context, or another size.
    return m_wantedHoleStep.load(std::memory_order_relaxed) != m_layerHoleStep || m_layerLost.load(std::memory_order_relaxed)
           || m_frameResized.exchange(false, std::memory_order_relaxed);
}

void MainEditorComponent::releaseEditPagePicture()
{
    if (m_editSection == nullptr)
        return;
    const bool released = m_editSection->releaseBackground().isValid();
    // Once a block this large has been freed the C library keeps later ones in its arenas
    // instead of mapping them, so the freed pages are handed back explicitly, once no voice
    // plays, or they would stay resident.
    if (released && m_openGLContext.isAttached() && m_handBackFreedMemoryAt == 0)
        m_handBackFreedMemoryAt = steadyNanoseconds();
}

juce::Rectangle<int> MainEditorComponent::frameSizeInPixels() const
{
    // As the context sizes its viewport: this component's area in its window, at the scale of
    // the display the window is on.
    auto* peer = getPeer();
    if (peer == nullptr)
        return {};
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect(getTopLevelComponent()->getScreenBounds());
    const double displayScale = display != nullptr ? display->scale : 1.0;
    return peer->getComponent().getLocalArea(this, getLocalBounds()).withZeroOrigin() * displayScale;
}

void MainEditorComponent::paintLayer()
{
    const auto size = frameSizeInPixels();
    if (size.isEmpty())
        return;
    const int width = size.getWidth(), height = size.getHeight();
    const bool showStatic = m_background.isShowingStaticBackground();
    const bool lost = m_layerLost.exchange(false, std::memory_order_relaxed);
    const auto holeStep = m_wantedHoleStep.load(std::memory_order_relaxed);
    bool whole = lost || holeStep != m_layerHoleStep;

    // The background over the clear colour is the same picture in every frame at one size: it
    // is composed once, and the frame copies it into the hole beneath the sprites.
    juce::Image background;
    if (lost || size != m_layerSize || showStatic != m_composedStatic)
    {
        // The first composition lets its picture go at once; one for a new size keeps it while
        // the window may be resized further.
        const bool newSize = ! m_layerSize.isEmpty() && size != m_layerSize;
        background = juce::Image(juce::Image::ARGB, width, height, false, juce::SoftwareImageType());
        {
            juce::Graphics g(background);
            g.fillAll(m_clearColour);
            g.addTransform(juce::AffineTransform::scale(static_cast<float>(width) / static_cast<float>(k_designArea.getWidth()),
                                                        static_cast<float>(height) / static_cast<float>(k_designArea.getHeight())));
            m_background.paintEntireComponent(g, false);
        }
        const auto now = steadyNanoseconds();
        if (newSize)
            m_releaseBackgroundPictureAt = now + k_backgroundPictureKeepTime;
        else if (m_releaseBackgroundPictureAt == 0)
        {
            m_background.releaseMainPicture();
            if (m_handBackFreedMemoryAt == 0)
                m_handBackFreedMemoryAt = now;
        }
        m_layerSize = size;
        m_composedStatic = showStatic;
        whole = true;
    }
    m_layerHoleStep = holeStep;
    trackFrameOverlay();
    if (whole)
        m_layerDamage = getLocalBounds();
    if (m_layerDamage.isEmpty())
        return;

    const auto transform = juce::AffineTransform::scale(static_cast<float>(width) / static_cast<float>(k_designArea.getWidth()),
                                                        static_cast<float>(height) / static_cast<float>(k_designArea.getHeight()));
    juce::RectangleList<int> damage;
    for (const auto& area : m_layerDamage)
        damage.add(area.toFloat().transformedBy(transform).getSmallestIntegerContainer().getIntersection(size));
    m_layerDamage.clear();
    damage.consolidate();
    if (damage.getNumRectangles() > k_mostFrameParts)
        damage = damage.getBounds();

    std::vector<std::pair<juce::Rectangle<int>, juce::Image>> parts;
    std::int64_t paintedPixels = 0;
    parts.reserve(static_cast<std::size_t>(damage.getNumRectangles()));
    for (const auto& area : damage)
    {
        if (area.isEmpty())
            continue;
        juce::Image views(juce::Image::ARGB, area.getWidth(), area.getHeight(), true, juce::SoftwareImageType());
        {
            juce::Graphics g(views);
            g.setOrigin(-area.getPosition());
            g.addTransform(transform);
            m_content.paintEntireComponent(g, false);
            paintFrameOverlay(g);
        }
        paintedPixels += static_cast<std::int64_t>(area.getWidth()) * area.getHeight();
        parts.emplace_back(area, std::move(views));
    }

    // Freed on the OpenGL thread once taken; pictures this large come back to the heap, which
    // the next hand-back trims.
    std::vector<std::pair<juce::Rectangle<int>, juce::Image>> superseded;
    {
        const std::scoped_lock lock(m_uploadLock);
        if (whole || m_upload.width != width || m_upload.height != height)
        {
            superseded.swap(m_upload.parts);
            m_upload.whole = true;
        }
        if (background.isValid())
            std::swap(m_upload.background, background);
        for (auto& part : parts)
            m_upload.parts.push_back(std::move(part));
        m_upload.sequence = ++m_uploadsPainted;
        m_upload.width = width;
        m_upload.height = height;
        m_upload.holeStep = holeStep;
    }
    // Large parts, and the software renderer's copies of them, come back to the heap when freed,
    // where the C library keeps them: once the painting has paused, the next hand-back trims them.
    if (paintedPixels >= k_pixelsBeforeHandBack && m_handBackFreedMemoryAt == 0)
        m_handBackFreedMemoryAt = steadyNanoseconds() + k_resizeSettleTime;
}

void MainEditorComponent::newOpenGLContextCreated()
{
    m_visualiserFeed.restart();
    m_backBufferStamp = {};
    m_drawnSpriteArea = {};
    m_drawnSpriteAlpha = -1.0f;
    // A new context has no buffers: the message thread paints the layer and the background anew,
    // with the hole at its largest until the sprites ask for less.
    m_backgroundHole = k_designArea;
    m_backgroundHoleStep = k_wholeFrameHole;
    m_askedHoleStep = k_wholeFrameHole;
    m_backgroundHoleShrinksAt = 0;
    m_wantedHoleStep.store(k_wholeFrameHole, std::memory_order_relaxed);
    m_layerLost.store(true, std::memory_order_relaxed);
    triggerAsyncUpdate();
    m_renderer.reset();
    m_renderer = std::make_unique<Verod::UI::Rendering::Renderer>(m_processor, &loadGLFunction);
}

void MainEditorComponent::openGLContextClosing()
{
    // The buffers belong to the context: a new one makes them again.
    m_componentLayer.release();
    m_composedBackground.release();
    m_renderer.reset();
}

void MainEditorComponent::takeLayerUpload(juce::RectangleList<int>& repainted, bool& wholeRepaint)
{
    LayerUpload upload;
    std::function<void()> onUploadTaken;
    {
        const std::scoped_lock lock(m_uploadLock);
        if (m_upload.parts.empty() && ! m_upload.background.isValid())
            return;
        upload = std::move(m_upload);
        m_upload = {};
        m_upload.width = upload.width;
        m_upload.height = upload.height;
        m_upload.holeStep = upload.holeStep;
        m_uploadTakenLast = upload.sequence;
        onUploadTaken = m_onUploadTaken;
    }
    if (onUploadTaken)
        onUploadTaken();
    if (upload.background.isValid())
    {
        wholeRepaint = true;
        if (! m_composedBackground.initialise(m_openGLContext, upload.background))
            m_composedBackground.release();
    }
    if (! m_componentLayer.isValid() || m_componentLayer.getWidth() != upload.width || m_componentLayer.getHeight() != upload.height)
    {
        // Parts painted for another size are no use: the whole layer comes with the next upload.
        if (! upload.whole)
            return;
        m_componentLayer.release();
        if (! m_componentLayer.initialise(m_openGLContext, upload.width, upload.height))
            return;
        // Drawn texel for texel over the frame: the nearest texel gives the same colours as a
        // linear filter at texel centres, at about half the software renderer's cost.
        using namespace juce::gl;
        glBindTexture(GL_TEXTURE_2D, m_componentLayer.getTextureID());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    if (upload.whole)
    {
        wholeRepaint = true;
        m_backgroundHoleStep = upload.holeStep;
        m_backgroundHole = backgroundHoleOfStep(upload.holeStep);
    }
    const auto hole = backgroundHoleInPixels(upload.width, upload.height);
    for (const auto& [area, views] : upload.parts)
    {
        compositeLayerPart(area, views, hole);
        repainted.add(area);
    }
}

void MainEditorComponent::compositeLayerPart(juce::Rectangle<int> area, const juce::Image& views, juce::Rectangle<int> hole)
{
    using namespace juce::gl;
    const int height = m_componentLayer.getHeight();
    const auto frameTarget = juce::OpenGLFrameBuffer::getCurrentFrameBufferTarget();
    m_componentLayer.makeCurrentRenderingTarget();
    const auto fromBottom = flipped(area, height);
    glEnable(GL_SCISSOR_TEST);
    glScissor(fromBottom.getX(), fromBottom.getY(), fromBottom.getWidth(), fromBottom.getHeight());
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    // The background outside the hole, texel for texel what the frame copies into the hole: the
    // whole part, then the hole cleared again.
    if (m_composedBackground.isValid() && m_composedBackground.getWidth() == m_componentLayer.getWidth()
        && m_composedBackground.getHeight() == height)
    {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, m_composedBackground.getFrameBufferID());
        glBlitFramebuffer(fromBottom.getX(), fromBottom.getY(), fromBottom.getRight(), fromBottom.getBottom(),
                          fromBottom.getX(), fromBottom.getY(), fromBottom.getRight(), fromBottom.getBottom(),
                          GL_COLOR_BUFFER_BIT, GL_NEAREST);
        if (const auto inHole = hole.getIntersection(fromBottom); ! inHole.isEmpty())
        {
            glScissor(inHole.getX(), inHole.getY(), inHole.getWidth(), inHole.getHeight());
            glClear(GL_COLOR_BUFFER_BIT);
            glScissor(fromBottom.getX(), fromBottom.getY(), fromBottom.getWidth(), fromBottom.getHeight());
        }
    }
    // The views over it, blended as they were painted: premultiplied.
    const juce::Image::BitmapData pixels(views, juce::Image::BitmapData::readOnly);
    if (pixels.lineStride == pixels.pixelStride * area.getWidth())
        m_componentLayer.writePixels(reinterpret_cast<const juce::PixelARGB*>(pixels.data), area);
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_FRAMEBUFFER, frameTarget);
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

    if (step == m_askedHoleStep)
    {
        m_backgroundHoleShrinksAt = 0;
        return;
    }
    if (step < m_askedHoleStep)
    {
        if (m_backgroundHoleShrinksAt == 0)
            m_backgroundHoleShrinksAt = now + k_backgroundHoleShrinkDelay;
        if (now < m_backgroundHoleShrinksAt)
            return;
    }
    // The message thread repaints the layer for the new hole; the frame keeps the old one until
    // that layer comes.
    m_askedHoleStep = step;
    m_backgroundHoleShrinksAt = 0;
    m_wantedHoleStep.store(step, std::memory_order_relaxed);
}

juce::Rectangle<int> MainEditorComponent::backgroundHoleOfStep(std::size_t step) const
{
    if (step >= k_wholeFrameHole || m_renderer == nullptr)
        return k_designArea;
    const auto width = k_designArea.getWidth(), height = k_designArea.getHeight();
    const auto bounds = m_renderer->getSpriteBounds(k_backgroundHoleScales[step], width, height);
    return pixelsOfNormalisedBounds(bounds, width, height).expanded(k_backgroundHoleMargin).getIntersection(k_designArea);
}

juce::Rectangle<int> MainEditorComponent::backgroundHoleInPixels(int width, int height) const
{
    const float scaleX = static_cast<float>(width) / static_cast<float>(k_designArea.getWidth());
    const float scaleY = static_cast<float>(height) / static_cast<float>(k_designArea.getHeight());
    return flipped((m_backgroundHole.toFloat() * juce::Point<float>(scaleX, scaleY)).getSmallestIntegerContainer(), height)
        .getIntersection({ width, height });
}

void MainEditorComponent::renderOpenGL()
{
    using namespace juce::gl;
    m_framesDrawn.fetch_add(1, std::memory_order_relaxed);
    // The frame that took the last upload has ended, its buffers swapped: what it replaced is
    // freed.
    m_uploadsFreed.store(m_uploadTakenLast, std::memory_order_release);
    // Stored as the frame ends, after whatever it sets for the message thread to paint.
    const struct FrameAnswer
    {
        std::atomic<int>& answered;
        int asked;
        ~FrameAnswer() { answered.store(asked, std::memory_order_release); }
    } answer { m_framesAnswered, m_framesAsked.load(std::memory_order_relaxed) };
    glDisable(GL_SCISSOR_TEST);
    if (m_renderer == nullptr)
    {
        juce::OpenGLHelpers::clear(m_clearColour);
        return;
    }
    const auto now = steadyNanoseconds();
    const bool historyAdvanced
        = m_visualiserFeed.feed(m_renderer->getParameters(), m_processor.getLatestVolume(), m_processor.getOpacity(), now);

    GLint viewport[4] {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    const juce::Rectangle<int> frame { viewport[2], viewport[3] };
    m_renderer->bindVAO();
    juce::RectangleList<int> layerRepainted;
    bool wholeRepaint = false;
    takeLayerUpload(layerRepainted, wholeRepaint);
    glViewport(0, 0, frame.getWidth(), frame.getHeight());
    fitBackgroundHole(now);
    const int width = frame.getWidth(), height = frame.getHeight();
    const bool layerReady = m_componentLayer.isValid() && m_componentLayer.getWidth() == width && m_componentLayer.getHeight() == height;
    const bool backgroundReady
        = m_composedBackground.isValid() && m_composedBackground.getWidth() == width && m_composedBackground.getHeight() == height;
    const bool drawSprites = m_renderVisualiser.load(std::memory_order_relaxed) && m_visualiserEnabled.load(std::memory_order_relaxed);
    if (! layerReady)
        m_frameResized.store(true, std::memory_order_relaxed);
    if (layerReady && backgroundReady)
    {
        const auto hole = backgroundHoleInPixels(width, height);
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
        const bool kept = m_backBufferStamp.holdsLastFrame(width, height);
        const bool wholeAsked = m_drawNextFrameWhole.exchange(false, std::memory_order_relaxed);
        if (kept && ! wholeAsked && ! wholeRepaint)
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
            drawFramePart(part, hole, spriteArea, width, height);
        m_drawnSpriteArea = spriteArea;
        m_drawnSpriteAlpha = spriteAlpha;
        m_backBufferStamp.stamp(width, height);
    }
    else
    {
        // Until the message thread has painted for this size: the clear colour, the sprites and
        // whatever layer there is.
        juce::OpenGLHelpers::clear(m_clearColour);
        m_renderer->unbindVAO();
        if (drawSprites)
            m_renderer->render(1224, 800);
        m_renderer->bindVAO();
        if (layerReady)
            drawComponentLayer(frame, width, height);
        m_backBufferStamp.forget();
    }
    m_renderer->unbindVAO();
}
} // namespace Verod::UI::Layout
