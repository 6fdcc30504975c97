#pragma once

#include "UI/Widgets/DisplayClock.h"

#include <functional>

namespace Verod::UI::Widgets
{
// Calls a function on the message thread a given number of times a second, at most once per
// tick of the display clock: every poll of the views rides on that one tick, so a poll adds no
// wake-up of its own. When nothing has changed for a while the clock, and so the poll, slows
// down; a change anywhere brings both back to their rate.
class FrameTicker : private DisplayClock::Listener
{
public:
    FrameTicker(int ticksPerSecond, std::function<void()> onTick);
    ~FrameTicker() override;

    void start();
    void stop();
    bool isTicking() const noexcept { return m_ticking; }

private:
    void displayTick(double nowMilliseconds) override;

    const double m_periodMilliseconds;
    std::function<void()> m_onTick;
    bool m_ticking = false;
    double m_nextTick = 0.0;
    juce::SharedResourcePointer<DisplayClock> m_clock;

    JUCE_DECLARE_NON_COPYABLE(FrameTicker)
};
} // namespace Verod::UI::Widgets
