#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace Verod::UI::Widgets
{
// The one periodic tick of the user interface, on the message thread: the polls of the views,
// the pacing of the editor's frames and, once the app has taken it over, the flushing of the
// windows' repaints. One tick for all of them, and not the framework's timers: each deadline of
// those wakes the framework's timer thread three to five times and the message thread once,
// where the clock's own thread wakes once and posts one message.
//
// The polls ride a steady beat: the screen's refresh rate while something changes (a repaint or
// a frame was asked for within the last half second), IDLE_RATE_HZ when nothing did: the polls
// still see a change within a tenth of a second, and the first change seen brings the full rate
// back. An animation that needs frames at its own times asks a tick for each (requestTickAt);
// while the beat is slow those ticks come at the times asked and a beat due soon after one rides
// it, so a quiet window with a moving picture wakes for the picture's frames and little else.
// Between ticks the clock's thread sleeps until the next one is due, without a deadline when none
// is. With no listener and no windows to serve it stops.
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
    static constexpr double NO_TICK = std::numeric_limits<double>::infinity();

private:
    // How close a tick due must be to the pacing thread's guess for the guess to stand, and the
    // longest interval it guesses again (longer ones are a clock that was asleep).
    static constexpr double GUESS_TOLERANCE_MILLISECONDS = 1.0;
    static constexpr double LONGEST_GUESSED_INTERVAL_MILLISECONDS = 1000.0 / IDLE_RATE_HZ;

public:

    struct Listener
    {
        virtual ~Listener() = default;
        // Every tick, beat or asked for. nowMilliseconds: juce::Time::getMillisecondCounterHiRes()
        // at this tick.
        virtual void displayTick(double nowMilliseconds) = 0;
    };

    DisplayClock();
    ~DisplayClock();

    void add(Listener& listener);
    void remove(Listener& listener);

    // Something changed that needs ticks at the full rate for a while: a repaint, a frame, a
    // poll that found news.
    void wake();

    // One tick at or just after this time (juce::Time::getMillisecondCounterHiRes()), for what
    // is due then and no beat would bring in time: the next frame of an animation. Listeners ask
    // again at each tick for what they still need; while the beat runs at the full rate it
    // serves them. Nothing happens while the clock is stopped.
    void requestTickAt(double milliseconds);

    // 0 when stopped.
    int getRateHz() const noexcept { return m_rateHz; }
    int getFullRateHz() const noexcept { return s_fullRateHz; }

    // For the app, before it makes its first window. The framework gives every window a timer at
    // the screen's refresh rate that flushes its repaints whether anything changed or not; this
    // slows those timers to WINDOW_BACKSTOP_RATE_HZ and lets the clock flush every window's
    // repaints on its own ticks instead. The screen's rate becomes the clock's full rate
    // (DEFAULT_RATE_HZ where the screen states none, and no more than that).
    static void takeOverWindowRefresh();

    // One tick now, as the clock's thread would ask for it. For tests.
    void tickForTest() { tick(); }

private:
    struct TickMessage;

    void tick();
    void pace();
    void flushWindowRepaints();
    void watchNewWindows();
    void chooseRate(double nowMilliseconds);
    void setRate(int rateHz, double nowMilliseconds);
    void schedule();

    std::vector<Listener*> m_listeners;
    // Listeners may come and go inside a tick: the tick walks a copy.
    std::vector<Listener*> m_tickListeners;
    double m_lastWake = -1.0e9;
    int m_rateHz = 0;
    double m_nextBeat = NO_TICK;
    // The soonest tick asked through requestTickAt and not yet given.
    double m_askedTick = NO_TICK;
    // Inside a tick the times asked are gathered and scheduled once, at its end.
    bool m_inTick = false;

    // The pacing thread sleeps until m_tickDue and posts one message for it; while that message
    // waits it posts no other. Shared under the lock.
    juce::ReferenceCountedObjectPtr<TickMessage> m_tickMessage;
    std::mutex m_pacingLock;
    std::condition_variable m_pacingChanged;
    double m_tickDue = NO_TICK;
    bool m_stopPacing = false;
    std::thread m_pacer;

    static inline bool s_refreshesWindows = false;
    static inline int s_fullRateHz = DEFAULT_RATE_HZ;

    JUCE_DECLARE_NON_COPYABLE(DisplayClock)
};
} // namespace Verod::UI::Widgets
