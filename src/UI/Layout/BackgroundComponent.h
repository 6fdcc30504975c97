#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

namespace Verod::UI::Layout
{
// The editor's background picture, never part of the component tree: the main background at
// half opacity, painted inside the OpenGL frame under the visualiser while it runs, and the
// static visualiser picture at full opacity, painted by the main component while it is off.
class BackgroundComponent : public juce::Component
{
public:
    BackgroundComponent();

    void paint(juce::Graphics&) override;
    void resized() override {}

    // Written on the message thread, read when the OpenGL thread paints the frame.
    void setShowStaticBackground(bool showStatic) { m_showStaticBackground.store(showStatic, std::memory_order_relaxed); }
    bool isShowingStaticBackground() const { return m_showStaticBackground.load(std::memory_order_relaxed); }

    // Lets the main picture go once the OpenGL frame has composed it: the next paint decodes it
    // again. Called where paint runs, with the frame's context current, so that the framework's
    // texture of the picture goes too.
    void releaseMainPicture() { m_images[0] = juce::Image(); }
    bool holdsMainPicture() const { return m_images[0].isValid(); }

private:
    // The main background for a paint at the context's scale: half of it or the whole.
    const juce::Image& mainPictureFor(juce::Graphics&);

    // The main background, and the static picture once it has been shown; only paint and
    // releaseMainPicture touch them.
    juce::Image m_images[2];
    bool m_mainPictureHalved = false;
    std::atomic<bool> m_showStaticBackground { false };
};
} // namespace Verod::UI::Layout
