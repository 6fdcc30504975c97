#include "UI/Widgets/DisplayClock.h"

#include <algorithm>
#include <atomic>
#include <chrono>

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

struct DisplayClock::TickMessage : juce::MessageManager::MessageBase
{
    void messageCallback() override
    {
        inFlight.store(false, std::memory_order_release);
        if (clock != nullptr)
            clock->tick();
    }

    // Message thread; cleared as the clock goes, for a message still in the queue.
    DisplayClock* clock = nullptr;
    std::atomic<bool> inFlight { false };
};

DisplayClock::DisplayClock() : m_tickMessage(new TickMessage())
{
    m_tickMessage->clock = this;
    m_listeners.reserve(16);
    m_tickListeners.reserve(16);
    m_pacer = std::thread([this] { pace(); });
    if (s_refreshesWindows)
        wake();
}

DisplayClock::~DisplayClock()
{
    {
        const std::scoped_lock lock(m_pacingLock);
        m_stopPacing = true;
    }
    m_pacingChanged.notify_one();
    m_pacer.join();
    m_tickMessage->clock = nullptr;
}

void DisplayClock::pace()
{
    juce::Thread::setCurrentThreadName("Display clock");
    using Clock = std::chrono::steady_clock;
    std::unique_lock lock(m_pacingLock);
    auto nextTick = Clock::now();
    while (! m_stopPacing)
    {
        const auto changed = [this] { return m_stopPacing || m_periodChanged; };
        if (m_periodNanoseconds == 0)
            m_pacingChanged.wait(lock, changed);
        else if (! m_pacingChanged.wait_until(lock, nextTick, changed))
        {
            const auto period = std::chrono::nanoseconds(m_periodNanoseconds);
            // A tick that comes late earns no burst of ticks afterwards.
            nextTick = std::max(nextTick + period, Clock::now() + period / 2);
            if (! m_tickMessage->inFlight.exchange(true, std::memory_order_acq_rel) && ! m_tickMessage->post())
                m_tickMessage->inFlight.store(false, std::memory_order_release);
            continue;
        }
        // A new rate counts from now: the first tick at the full rate comes one period after
        // the change that asked for it.
        m_periodChanged = false;
        nextTick = Clock::now() + std::chrono::nanoseconds(m_periodNanoseconds);
    }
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
    const double now = juce::Time::getMillisecondCounterHiRes();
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
    {
        const std::scoped_lock lock(m_pacingLock);
        m_periodNanoseconds = rateHz > 0 ? 1'000'000'000 / rateHz : 0;
        m_periodChanged = true;
    }
    m_pacingChanged.notify_one();
}
} // namespace Verod::UI::Widgets
