#include "UI/Widgets/DisplayClock.h"
#include "UI/Widgets/FrameTicker.h"
#include "UI/WidgetHarness.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using Verod::UI::Widgets::DisplayClock;
using Verod::UI::Widgets::FrameTicker;

struct CountingListener : DisplayClock::Listener
{
    void displayTick(double) override { ++ticks; }
    int ticks = 0;
};

double now()
{
    return juce::Time::getMillisecondCounterHiRes();
}

// A tick of the clock as if nothing had changed for long enough: it idles.
void letTheClockIdle(DisplayClock& clock)
{
    clock.tickForTest(now() + DisplayClock::QUIET_MILLISECONDS_BEFORE_IDLE + 1.0);
}

TEST(DisplayClock, IdlesWhenNothingChangesAndEveryChangeBringsTheFullRateBack)
{
    juce::SharedResourcePointer<DisplayClock> clock;
    CountingListener listener;
    clock->add(listener);
    FrameTicker poll(30, [] {});
    const struct
    {
        const char* change;
        std::function<void()> make;
    } cases[] {
        { "a wake", [&] { clock->wake(); } },
        { "a poll that starts", [&] { poll.start(); } },
        { "a wake while polling", [&] { clock->wake(); } },
    };
    for (const auto& c : cases)
    {
        letTheClockIdle(*clock);
        ASSERT_EQ(clock->getRateHz(), DisplayClock::IDLE_RATE_HZ) << c.change;
        const double changedAt = now();
        c.make();
        EXPECT_EQ(clock->getRateHz(), clock->getFullRateHz()) << c.change;
        // And it keeps that rate for a while, not just until the next tick.
        clock->tickForTest(changedAt + DisplayClock::QUIET_MILLISECONDS_BEFORE_IDLE - 1.0);
        EXPECT_EQ(clock->getRateHz(), clock->getFullRateHz()) << c.change;
    }
    EXPECT_GT(listener.ticks, 0);
}

TEST(DisplayClock, StopsWithNobodyToTickForAndStartsWithTheFirstListener)
{
    juce::SharedResourcePointer<DisplayClock> clock;
    EXPECT_EQ(clock->getRateHz(), 0);
    clock->wake();
    EXPECT_EQ(clock->getRateHz(), 0);

    int calls = 0;
    FrameTicker poll(1000, [&] { ++calls; });
    poll.start();
    EXPECT_EQ(clock->getRateHz(), clock->getFullRateHz());
    EXPECT_TRUE(Verod::Tests::pumpMessagesUntil([&] { return calls > 0; }, 60000));
    poll.stop();
    EXPECT_EQ(clock->getRateHz(), 0);
}

TEST(DisplayClock, TicksThatCameDueWhileTheMessageThreadWasBusyMakeOneTick)
{
    juce::SharedResourcePointer<DisplayClock> clock;
    CountingListener listener;
    clock->add(listener);
    clock->wake();
    ASSERT_EQ(clock->getRateHz(), clock->getFullRateHz());
    Verod::Tests::pumpMessages(50);
    // About a dozen periods pass with the message thread busy.
    juce::Thread::sleep(200);
    const int ticksBefore = listener.ticks;
    Verod::Tests::pumpMessages(5);
    // One tick for all of them, and at most two more: the short pump may cross the next
    // period, and a loaded machine may stretch it across one more.
    EXPECT_GE(listener.ticks - ticksBefore, 1);
    EXPECT_LE(listener.ticks - ticksBefore, 3);
    clock->remove(listener);
}

// Runs last: the take-over holds for the rest of the process.
TEST(DisplayClockWindows, ARepaintOfAWindowBringsTheIdleClockBackAndIsPainted)
{
    DisplayClock::takeOverWindowRefresh();
    juce::SharedResourcePointer<DisplayClock> clock;
    struct Window : juce::Component
    {
        void paint(juce::Graphics& g) override
        {
            ++paints;
            g.fillAll(juce::Colours::darkgrey);
        }
        int paints = 0;
    } window;
    window.setOpaque(true);
    window.setBounds(0, 0, 120, 80);
    window.addToDesktop(0);
    window.setVisible(true);
    Verod::Tests::pumpMessages(200);
    ASSERT_GT(window.paints, 0);

    letTheClockIdle(*clock);
    ASSERT_EQ(clock->getRateHz(), DisplayClock::IDLE_RATE_HZ);
    const int paintsBefore = window.paints;
    window.repaint();
    EXPECT_EQ(clock->getRateHz(), clock->getFullRateHz());
    for (int i = 0; i < 100 && window.paints == paintsBefore; ++i)
        Verod::Tests::pumpMessages(10);
    EXPECT_GT(window.paints, paintsBefore);
    window.removeFromDesktop();
}
} // namespace
