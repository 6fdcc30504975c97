#include "UI/Widgets/FrameTicker.h"

#include <algorithm>

namespace Verod::UI::Widgets
{
FrameTicker::FrameTicker(juce::Component& owner, int ticksPerSecond, std::function<void()> onTick)
    : m_owner(owner),
      m_ticksPerSecond(std::max(1, ticksPerSecond)),
      m_periodMilliseconds(1000.0 / m_ticksPerSecond),
      m_onTick(std::move(onTick))
{
    m_owner.addComponentListener(this);
}

FrameTicker::~FrameTicker()
{
    m_owner.removeComponentListener(this);
    stop();
}

void FrameTicker::start()
{
    if (m_ticking)
        return;
    m_ticking = true;
    m_nextTick = juce::Time::getMillisecondCounterHiRes() + m_periodMilliseconds;
    chooseSource();
}

void FrameTicker::stop()
{
    m_ticking = false;
    chooseSource();
}

void FrameTicker::onDisplayRefresh()
{
    const double now = juce::Time::getMillisecondCounterHiRes();
    if (now < m_nextTick)
        return;
    // Refreshes a little faster than the rate still give the rate on average, and a refresh
    // that comes late earns no burst of ticks afterwards.
    m_nextTick = std::max(m_nextTick, now - m_periodMilliseconds / 2.0) + m_periodMilliseconds;
    m_onTick();
}

void FrameTicker::timerCallback()
{
    m_onTick();
}

void FrameTicker::componentParentHierarchyChanged(juce::Component&)
{
    chooseSource();
}

void FrameTicker::chooseSource()
{
    const bool onScreen = m_owner.getPeer() != nullptr;
    if (m_ticking && onScreen)
    {
        stopTimer();
        if (! m_displayRefresh.has_value())
            m_displayRefresh.emplace(&m_owner, [this] { onDisplayRefresh(); });
        return;
    }
    m_displayRefresh.reset();
    if (m_ticking)
        startTimerHz(m_ticksPerSecond);
    else
        stopTimer();
}
} // namespace Verod::UI::Widgets
