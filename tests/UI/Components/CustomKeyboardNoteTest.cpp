#include "UI/Components/CustomKeyboardNote.h"

#include "UI/WidgetHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Verod::UI::Components::KeyboardNote;

namespace
{
struct RecordingListener : KeyboardNote::Listener
{
    std::vector<std::string> calls;
    juce::Rectangle<int> droppedAt;

    void onNoteDragStarted(KeyboardNote*) override { calls.push_back("started"); }
    void onNoteDragMoved(KeyboardNote*) override { calls.push_back("moved"); }
    void onNoteDragEnded(KeyboardNote* note) override
    {
        calls.push_back("ended");
        droppedAt = note->getBounds();
    }
    void onBankNoteClicked(KeyboardNote*) override { calls.push_back("clicked"); }
    void onBankNoteReleased(KeyboardNote*) override { calls.push_back("released"); }
};
} // namespace

TEST(KeyboardNoteTest, PlaybackPositionIsSmoothedAndBackwardsCountsFromTheEnd)
{
    KeyboardNote note(48, 0);
    for (const float expected : { 0.2f, 0.36f, 0.488f })
    {
        note.setPlaybackPosition(1.0f);
        EXPECT_NEAR(note.getPlaybackPosition(), expected, 1e-6f);
    }
    note.setPlaybackPosition(0.0f);
    EXPECT_EQ(note.getPlaybackPosition(), 0.0f);
    note.setPlaybackPosition(-0.25f);
    EXPECT_NEAR(note.getPlaybackPosition(), 0.2f * 0.75f, 1e-6f);
}

TEST(KeyboardNoteTest, BankSamplesReportPressesAndDragsOthersReportNothing)
{
    struct Case
    {
        const char* what;
        int note;
        bool draggable;
        float moveBy;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases {
        { "press without moving", 48, true, 3.0f, { "clicked", "released" } },
        { "drag", 48, true, 20.0f, { "clicked", "started", "moved", "moved", "ended", "released" } },
        { "not draggable", 48, false, 20.0f, {} },
        { "spacer", 49, true, 20.0f, {} },
    };
    for (const auto& c : cases)
    {
        KeyboardNote note(c.note, 3);
        note.setIsBankNote(true);
        note.setShowBanks(true);
        note.setDraggable(c.draggable);
        note.setSize(60, 90);
        RecordingListener listener;
        note.addDragListener(&listener);
        Verod::Tests::MouseHarness harness(note, 40);
        note.resized(); // the key records its place when laid out, which the harness's move is not
        const auto home = note.getBounds();
        Verod::Tests::render(note); // fits the triangle, which is what takes the clicks

        // The harness places points relative to the key, which moves while dragged: hold them
        // still relative to where the key started.
        const auto fixed = [&](float dx) {
            return juce::Point<float>(30.0f + dx, 60.0f) - (note.getPosition() - home.getPosition()).toFloat();
        };
        harness.press(fixed(0.0f));
        harness.drag(fixed(c.moveBy / 2));
        harness.drag(fixed(c.moveBy));
        harness.release(fixed(c.moveBy));
        EXPECT_EQ(listener.calls, c.calls) << c.what;
        EXPECT_EQ(note.getBounds(), home) << c.what << ": back where it was";
        if (c.calls.size() > 2)
        {
            EXPECT_EQ(listener.droppedAt.getX(), home.getX() + static_cast<int>(c.moveBy)) << c.what;
        }
        note.removeDragListener(&listener);
    }
}

TEST(KeyboardNoteTest, AssignedHighlightLastsOneSecond)
{
    // A one-shot second, started again by every assignment; the test plays its run-out rather
    // than waiting through it.
    KeyboardNote note(50, 2);
    note.setAssigned(true);
    note.stopTimer();
    note.setAssigned(true); // restarts the full second
    EXPECT_TRUE(note.isAssigned());
    EXPECT_TRUE(note.isTimerRunning());
    EXPECT_EQ(note.getTimerInterval(), 1000);
    static_cast<juce::Timer&>(note).timerCallback();
    EXPECT_FALSE(note.isAssigned());
    EXPECT_FALSE(note.isTimerRunning());
}
