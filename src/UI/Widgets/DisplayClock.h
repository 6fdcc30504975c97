#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace Verod::UI::Widgets
{
// The one periodic tick of the user interface, on the message thread: the polls of the views,
// the pacing of the editor's frames and, once the app has taken it over, the flushing of the
// windows' repaints. One tick for all of them, and not the framework's timers: each deadline of
// those wakes the framework's timer thread three to five times and the message thread once,
// where a tick of the clock's timer, a descriptor the message loop polls, wakes the message
// thread once and no other thread.
//
// It runs at the screen's refresh rate while something changes (a repaint or a frame was asked
// for within the last half second) and drops to IDLE_RATE_HZ when nothing did: the polls still
// see a change within a tenth of a second, and the first change seen brings the full rate back.
// With no listener and no windows to serve it stops.
//
// Shared through juce::SharedResourcePointer; message thread only.
class DisplayClock
{
public:
    static constexpr int DEFAULT_RATE_HZ = 60;
    static constexpr int IDLE_RATE_HZ = 10;
    static constexpr double QUIET_MILLISECONDS_BEFORE_IDLE = 500.0;
    // The windows' own refresh once the clock has taken it over.
    static constexpr int WINDOW_BACKSTOP_RATE_HZ = 5;

    struct Listener
    {
        virtual ~Listener() = default;
        // nowMilliseconds: juce::Time::getMillisecondCounterHiRes() at this tick.
        virtual void displayTick(double nowMilliseconds) = 0;
    };

    DisplayClock();
    ~DisplayClock();

    void add(Listener& listener);
    void remove(Listener& listener);

    // Something changed that needs ticks at the full rate for a while: a repaint, a frame, a
    // poll that found news.
    void wake();

    // 0 when stopped.
    int getRateHz() const noexcept { return m_rateHz; }
    int getFullRateHz() const noexcept { return s_fullRateHz; }

    // For the app, before it makes its first window. The framework gives every window a timer at
    // the screen's refresh rate that flushes its repaints whether anything changed or not; this
    // slows those timers to WINDOW_BACKSTOP_RATE_HZ and lets the clock flush every window's
    // repaints on its own ticks instead. The screen's rate becomes the clock's full rate
    // (DEFAULT_RATE_HZ where the screen states none, and no more than that).
    static void takeOverWindowRefresh();

    // One tick now, as the clock's timer would ask for it. For tests.
    void tickForTest() { tick(); }
    // One tick as if at the given juce::Time::getMillisecondCounterHiRes(): tests choose the
    // rate for a quiet period without sleeping through it.
    void tickForTest(double nowMilliseconds) { tickAt(nowMilliseconds); }

private:
    struct FallbackTimer;

    void tick();
    void tickAt(double nowMilliseconds);
    void onTimerReadable();
    void flushWindowRepaints();
    void watchNewWindows();
    void chooseRate(double nowMilliseconds);
    void setRate(int rateHz);

    std::vector<Listener*> m_listeners;
    // Listeners may come and go inside a tick: the tick walks a copy.
    std::vector<Listener*> m_tickListeners;
    double m_lastWake = -1.0e9;
    int m_rateHz = 0;

    // Expires once a period; the message loop calls onTimerReadable when it has, and ticks
    // that came due while the message thread was busy make one tick, not a burst. Without a
    // descriptor to spare, a framework timer ticks instead.
    int m_timer = -1;
    std::unique_ptr<FallbackTimer> m_fallback;

    static inline bool s_refreshesWindows = false;
    static inline int s_fullRateHz = DEFAULT_RATE_HZ;

    JUCE_DECLARE_NON_COPYABLE(DisplayClock)
};
} // namespace Verod::UI::Widgets
