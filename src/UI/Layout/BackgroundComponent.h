#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

namespace Verod::UI::Layout
{
// The editor's background picture, painted inside the OpenGL frame under the visualiser and
// never part of the component tree: the main background at half opacity while the visualiser
// runs, the static visualiser picture at full opacity while it is off.
class BackgroundComponent : public juce::Component
{
public:
    BackgroundComponent();

    void paint(juce::Graphics&) override;
    void resized() override {}

    // Written on the message thread, read when the OpenGL thread paints the frame.
    void setShowStaticBackground(bool showStatic) { m_showStaticBackground.store(showStatic, std::memory_order_relaxed); }
    bool isShowingStaticBackground() const { return m_showStaticBackground.load(std::memory_order_relaxed); }

private:
    // The main background, and the static picture once it has been shown; only paint touches it.
    juce::Image m_images[2];
    std::atomic<bool> m_showStaticBackground { false };
};
} // namespace Verod::UI::Layout
