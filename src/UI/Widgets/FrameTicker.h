#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

namespace Verod::UI::Widgets
{
// Calls a function on the message thread a given number of times a second, at most once per
// refresh of the screen its component is on. On screen it rides on the window's own display
// refresh, so it adds no wake-up of its own: a timer per poll, each with its own phase, made the
// framework's timer thread and the message thread wake a couple of hundred times a second when
// nothing changed. A component that is on no screen (drawn off screen, in tests) falls back to a
// timer at the same rate.
class FrameTicker : private juce::Timer, private juce::ComponentListener
{
public:
    FrameTicker(juce::Component& owner, int ticksPerSecond, std::function<void()> onTick);
    ~FrameTicker() override;

    void start();
    void stop();
    bool isTicking() const noexcept { return m_ticking; }

private:
    void onDisplayRefresh();
    void timerCallback() override;
    void componentParentHierarchyChanged(juce::Component&) override;
    void chooseSource();

    juce::Component& m_owner;
    const int m_ticksPerSecond;
    const double m_periodMilliseconds;
    std::function<void()> m_onTick;
    bool m_ticking = false;
    double m_nextTick = 0.0;
    // Present while ticking on a screen.
    std::optional<juce::VBlankAttachment> m_displayRefresh;

    JUCE_DECLARE_NON_COPYABLE(FrameTicker)
};
} // namespace Verod::UI::Widgets
