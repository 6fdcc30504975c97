#include "UI/Widgets/DisplayClock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>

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
    std::unique_lock lock(m_pacingLock);
    double previousDue = NO_TICK;
    while (! m_stopPacing)
    {
        const double due = m_tickDue;
        if (due == NO_TICK)
        {
            m_pacingChanged.wait(lock);
            continue;
        }
        const double now = juce::Time::getMillisecondCounterHiRes();
        if (now < due)
        {
            // Woken early by a change of the time due, or by nothing: the loop reads it again.
            m_pacingChanged.wait_for(lock, std::chrono::duration<double, std::milli>(due - now));
            continue;
        }
        // Until the tick states when it wants the next one, the same interval is taken again: at
        // a steady pace the tick finds it right and leaves this thread asleep. A tick that comes
        // late earns no burst of ticks afterwards.
        const double interval = due - previousDue;
        previousDue = due;
        m_tickDue = interval > 0.0 && interval <= LONGEST_GUESSED_INTERVAL_MILLISECONDS
                        ? std::max(due + interval, now + interval / 2.0)
                        : NO_TICK;
        if (! m_tickMessage->inFlight.exchange(true, std::memory_order_acq_rel) && ! m_tickMessage->post())
            m_tickMessage->inFlight.store(false, std::memory_order_release);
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
    {
        setRate(0, 0.0);
        schedule();
    }
}

void DisplayClock::wake()
{
    const double now = juce::Time::getMillisecondCounterHiRes();
    m_lastWake = now;
    if (m_rateHz != s_fullRateHz && (! m_listeners.empty() || s_refreshesWindows))
    {
        setRate(s_fullRateHz, now);
        schedule();
    }
}

void DisplayClock::requestTickAt(double milliseconds)
{
    if (m_rateHz == 0 || milliseconds >= m_askedTick)
        return;
    m_askedTick = milliseconds;
    schedule();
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
    m_inTick = true;
    // What listeners still need they ask again from this tick.
    m_askedTick = NO_TICK;
    if (m_rateHz > 0)
    {
        // A tick within the last half of a beat's period serves that beat: polls that ride a
        // beat are never called more often than its rate, and a frame asked just before a beat
        // takes the beat's place.
        const double period = 1000.0 / m_rateHz;
        if (now >= m_nextBeat - period / 2.0)
            m_nextBeat = std::max(m_nextBeat, now - period / 2.0) + period;
    }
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
    m_inTick = false;
    schedule();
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
        setRate(0, nowMilliseconds);
    else if (nowMilliseconds - m_lastWake < QUIET_MILLISECONDS_BEFORE_IDLE)
        setRate(s_fullRateHz, nowMilliseconds);
    else
        setRate(std::min(IDLE_RATE_HZ, s_fullRateHz), nowMilliseconds);
}

void DisplayClock::setRate(int rateHz, double nowMilliseconds)
{
    if (rateHz == m_rateHz)
        return;
    m_rateHz = rateHz;
    // A new rate counts from now: the first beat at the full rate comes one period after the
    // change that asked for it.
    m_nextBeat = rateHz > 0 ? nowMilliseconds + 1000.0 / rateHz : NO_TICK;
    if (rateHz == 0)
        m_askedTick = NO_TICK;
}

void DisplayClock::schedule()
{
    if (m_inTick)
        return;
    // At the full rate the beat comes within a frame of any tick asked: it serves them all.
    const double due = m_rateHz == s_fullRateHz ? m_nextBeat : std::min(m_nextBeat, m_askedTick);
    bool sooner = false;
    {
        const std::scoped_lock lock(m_pacingLock);
        // The pacing thread's guess stands when it is this close: changing it would wake it.
        if (due == m_tickDue || std::abs(due - m_tickDue) <= GUESS_TOLERANCE_MILLISECONDS)
            return;
        // A later time leaves the thread asleep: it wakes at the earlier one, finds this and
        // sleeps on. Only a sooner one must wake it now.
        sooner = due < m_tickDue;
        m_tickDue = due;
    }
    if (sooner)
        m_pacingChanged.notify_one();
}
} // namespace Verod::UI::Widgets
