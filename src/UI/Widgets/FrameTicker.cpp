#include "UI/Widgets/FrameTicker.h"

#include <algorithm>

namespace Verod::UI::Widgets
{
FrameTicker::FrameTicker(int ticksPerSecond, std::function<void()> onTick)
    : m_periodMilliseconds(1000.0 / std::max(1, ticksPerSecond)), m_onTick(std::move(onTick))
{
}

FrameTicker::~FrameTicker()
{
    stop();
}

void FrameTicker::start()
{
    if (m_ticking)
        return;
    m_ticking = true;
    m_nextTick = juce::Time::getMillisecondCounterHiRes() + m_periodMilliseconds;
    m_clock->add(*this);
}

void FrameTicker::stop()
{
    if (! m_ticking)
        return;
    m_ticking = false;
    m_clock->remove(*this);
}

void FrameTicker::displayTick(double nowMilliseconds)
{
    if (nowMilliseconds < m_nextTick)
        return;
    // Ticks a little faster than the rate still give the rate on average, and a tick that comes
    // late (the clock idles slower than most tickers) earns no burst of calls afterwards.
    m_nextTick = std::max(m_nextTick, nowMilliseconds - m_periodMilliseconds / 2.0) + m_periodMilliseconds;
    m_onTick();
}
} // namespace Verod::UI::Widgets
