#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace Verod::UI::Widgets
{
// The one periodic tick of the user interface, on the message thread: the polls of the views,
// the pacing of the editor's frames and, once the app has taken it over, the flushing of the
// windows' repaints. One timer for all of them, because every distinct timer deadline wakes the
// framework's timer thread three or four times and the message thread once.
//
// It runs at the screen's refresh rate while something changes (a repaint or a frame was asked
// for within the last half second) and drops to IDLE_RATE_HZ when nothing did: the polls still
// see a change within a tenth of a second, and the first change seen brings the full rate back.
// With no listener and no windows to serve it stops.
//
// Shared through juce::SharedResourcePointer; message thread only.
class DisplayClock : private juce::Timer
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
    ~DisplayClock() override;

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
    static bool refreshesWindows() noexcept { return s_refreshesWindows; }

    // One tick now, as the timer would give it. For tests.
    void tickForTest() { timerCallback(); }

private:
    void timerCallback() override;
    void flushWindowRepaints();
    void watchNewWindows();
    void chooseRate(double nowMilliseconds);
    void setRate(int rateHz);

    std::vector<Listener*> m_listeners;
    // Listeners may come and go inside a tick: the tick walks a copy.
    std::vector<Listener*> m_tickListeners;
    double m_lastWake = -1.0e9;
    int m_rateHz = 0;

    static inline bool s_refreshesWindows = false;
    static inline int s_fullRateHz = DEFAULT_RATE_HZ;

    JUCE_DECLARE_NON_COPYABLE(DisplayClock)
};
} // namespace Verod::UI::Widgets
