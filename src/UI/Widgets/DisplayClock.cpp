#include "UI/Widgets/DisplayClock.h"

#include <algorithm>
#include <cstdint>

#include <sys/timerfd.h>
#include <unistd.h>

namespace Verod::UI::Widgets
{
namespace
{
// Sits on a window's top-level component, which the framework paints directly and never through
// its cached image: it only hears of every repaint that reaches the window and brings the clock
// to its full rate, so the repaint is flushed on the next tick.
class RepaintWatch final : public juce::CachedComponentImage
{
public:
    void paint(juce::Graphics&) override {}
    bool invalidateAll() override
    {
        m_clock->wake();
        return true;
    }
    bool invalidate(const juce::Rectangle<int>&) override
    {
        m_clock->wake();
        return true;
    }
    void releaseResources() override {}

private:
    juce::SharedResourcePointer<DisplayClock> m_clock;
};
} // namespace

struct DisplayClock::FallbackTimer final : juce::Timer
{
    explicit FallbackTimer(DisplayClock& owner) : clock(owner) {}
    void timerCallback() override { clock.tick(); }
    DisplayClock& clock;
};

DisplayClock::DisplayClock()
{
    m_listeners.reserve(16);
    m_tickListeners.reserve(16);
    m_timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_timer >= 0)
        juce::LinuxEventLoop::registerFdCallback(m_timer, [this](int) { onTimerReadable(); });
    else
        m_fallback = std::make_unique<FallbackTimer>(*this);
    if (s_refreshesWindows)
        wake();
}

DisplayClock::~DisplayClock()
{
    if (m_timer >= 0)
    {
        juce::LinuxEventLoop::unregisterFdCallback(m_timer);
        close(m_timer);
    }
}

void DisplayClock::onTimerReadable()
{
    // However many periods passed, one tick: a late tick earns no burst afterwards.
    std::uint64_t expirations = 0;
    if (read(m_timer, &expirations, sizeof(expirations)) != static_cast<ssize_t>(sizeof(expirations)) || expirations == 0)
        return;
    tick();
}

void DisplayClock::add(Listener& listener)
{
    if (std::find(m_listeners.begin(), m_listeners.end(), &listener) == m_listeners.end())
        m_listeners.push_back(&listener);
    wake();
}

void DisplayClock::remove(Listener& listener)
{
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), &listener), m_listeners.end());
    std::replace(m_tickListeners.begin(), m_tickListeners.end(), &listener, static_cast<Listener*>(nullptr));
    if (m_listeners.empty() && ! s_refreshesWindows)
        setRate(0);
}

void DisplayClock::wake()
{
    m_lastWake = juce::Time::getMillisecondCounterHiRes();
    if (m_rateHz != s_fullRateHz && (! m_listeners.empty() || s_refreshesWindows))
        setRate(s_fullRateHz);
}

void DisplayClock::takeOverWindowRefresh()
{
    auto& displays = const_cast<juce::Displays&>(juce::Desktop::getInstance().getDisplays());
    int screenRateHz = 0;
    for (auto& display : displays.displays)
    {
        screenRateHz = std::max(screenRateHz, juce::roundToInt(display.verticalFrequencyHz.value_or(0.0)));
        // A window reads its screen's rate as it is made or moved and runs its refresh timer at
        // that rate. Its own refresh stays as a slow backstop: only it collects the server's
        // word that a shared-memory paint is done, and until then the window holds back its
        // next paint. A change of screens that rereads the displays gives later windows their
        // full rate back; the clock's flushing then only adds to theirs.
        display.verticalFrequencyHz = static_cast<double>(WINDOW_BACKSTOP_RATE_HZ);
    }
    // The editor paces its frames at 60 a second; a faster screen gains nothing from more ticks.
    s_fullRateHz = screenRateHz > 0 ? std::min(screenRateHz, DEFAULT_RATE_HZ) : DEFAULT_RATE_HZ;
    s_refreshesWindows = true;
}

void DisplayClock::tick()
{
    tickAt(juce::Time::getMillisecondCounterHiRes());
}

void DisplayClock::tickAt(double now)
{
    m_tickListeners = m_listeners;
    for (auto* listener : m_tickListeners)
        if (listener != nullptr)
            listener->displayTick(now);
    m_tickListeners.clear();
    if (s_refreshesWindows)
    {
        watchNewWindows();
        flushWindowRepaints();
    }
    chooseRate(now);
}

void DisplayClock::watchNewWindows()
{
    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
    {
        auto& window = juce::ComponentPeer::getPeer(i)->getComponent();
        if (window.getCachedComponentImage() == nullptr)
            window.setCachedComponentImage(new RepaintWatch());
    }
}

void DisplayClock::flushWindowRepaints()
{
    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
        juce::ComponentPeer::getPeer(i)->performAnyPendingRepaintsNow();
}

void DisplayClock::chooseRate(double nowMilliseconds)
{
    if (m_listeners.empty() && ! s_refreshesWindows)
        setRate(0);
    else if (nowMilliseconds - m_lastWake < QUIET_MILLISECONDS_BEFORE_IDLE)
        setRate(s_fullRateHz);
    else
        setRate(std::min(IDLE_RATE_HZ, s_fullRateHz));
}

void DisplayClock::setRate(int rateHz)
{
    if (rateHz == m_rateHz)
        return;
    m_rateHz = rateHz;
    if (m_fallback != nullptr)
    {
        if (rateHz > 0)
            m_fallback->startTimerHz(rateHz);
        else
            m_fallback->stopTimer();
        return;
    }
    // A new rate counts from now: the first tick at the full rate comes one period after the
    // change that asked for it. A zero period disarms the timer.
    constexpr long nanosecondsPerSecond = 1'000'000'000L;
    const long period = rateHz > 0 ? nanosecondsPerSecond / rateHz : 0L;
    itimerspec spec {};
    spec.it_interval.tv_sec = period / nanosecondsPerSecond;
    spec.it_interval.tv_nsec = period % nanosecondsPerSecond;
    spec.it_value = spec.it_interval;
    timerfd_settime(m_timer, 0, &spec, nullptr);
}
} // namespace Verod::UI::Widgets
