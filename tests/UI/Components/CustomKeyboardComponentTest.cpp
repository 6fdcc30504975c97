/*
 * Drives the on-screen keyboard with simulated mouse input, MIDI state and property changes, and
 * checks the bounds, lit keys, selections, bindings and pictures that result. Two fixtures build
 * the same component in its two layouts, the 844 x 90 band of keys and the 1224 x 740 bank view.
 * Both take the one processor of the test process, so what a test changes there outlives it, and
 * the destructors put back notes, selections, bindings and settings. Mouse presses and property
 * changes are mostly checked at once, while polled lights and sample bindings are checked after
 * the message loop has been pumped.
 */
#include "UI/Components/CustomKeyboardComponent.h"

#include "Plugin/BankStateHandler.h"
#include "UI/Components/ComponentsFixture.h"
#include "UI/Style/VerodLookAndFeel.h"

#include <gtest/gtest.h>

#include <thread>
#include <tuple>

using Verod::Tests::ComponentsFixture;
using Verod::UI::Components::CustomKeyboardComponent;

namespace
{
// Both selections are plain properties of the parameter state tree, which is how a test can set
// them without touching the keyboard and how the keyboard's own choices can be read back.
const juce::Identifier k_editSelection { "edit_ui_note_selected_val" };
const juce::Identifier k_phraseSelection { "phrase_ui_note_selected_val" };
// Long enough for a poll of the keyboard when nothing has moved for a while and the display
// clock idles.
constexpr int k_pollWaitMilliseconds = 2 * 1000 / Verod::UI::Widgets::DisplayClock::IDLE_RATE_HZ + 50;

// The keyboard as a bare band of keys, without the bank rows. Each test gets a new keyboard but
// the same processor.
class CustomKeyboardComponentTest : public ::testing::Test
{
protected:
    CustomKeyboardComponentTest()
    {
        // Notes 48 to 71 are two full octaves, which gives fourteen sample (white) keys and ten
        // black keys. The key indices and note numbers in the tests below all count from 48.
        keyboard.setAvailableRange(48, 71);
        keyboard.setBounds(0, 0, 844, 90);
        keyboard.setKeyWidth(60.0f);
        keyboard.resized();
        // Made in the body rather than as an initialiser, so that it wraps a keyboard that already
        // has its final size and key positions.
        harness = std::make_unique<Verod::Tests::MouseHarness>(keyboard);
        Verod::Tests::render(keyboard); // fits the key triangles, which take the clicks
    }
    // The processor lives on after the test, so a note left on or a selection left set would
    // change what the next test starts from.
    ~CustomKeyboardComponentTest() override
    {
        harness.reset();
        // Channel 0 stands for all sixteen channels here, so notes that a test put on channel 2 go
        // off as well.
        processor.getMidiKeyboardState().allNotesOff(0);
        state().removeProperty(k_editSelection, nullptr);
        state().removeProperty(k_phraseSelection, nullptr);
    }

    // A ValueTree copy refers to the same shared data, so setting a property on the returned value
    // changes the processor's tree and reaches its listeners.
    juce::ValueTree state() { return processor.getParameterManager().getAPVTS().state; }
    // Inside the triangle of a sample key and of a black key, in keyboard coordinates.
    juce::Point<float> onSampleKey(int k) { return keyboard.getSampleKey(k).getBounds().toFloat().getTopLeft() + juce::Point<float>(30.0f, 45.0f); }
    // Neighbouring keys have overlapping bounds: sample key 0 spans x -5 to 55 and black key 0
    // spans 25 to 85. A click point therefore has to fall inside the wanted key's triangle, not
    // just inside its bounds.
    juce::Point<float> onBlackKey(int j) { return keyboard.getBlackKey(j).getBounds().toFloat().getTopLeft() + juce::Point<float>(30.0f, 22.0f); }

    Verod::Plugin::PluginAudioProcessor& processor { ComponentsFixture::processor() };
    // Built on the processor's own MIDI state, so a click on a key can be checked there and a note
    // set there shows on the keys.
    CustomKeyboardComponent keyboard { processor, processor.getMidiKeyboardState(),
                                       juce::KeyboardComponentBase::horizontalKeyboard };
    std::unique_ptr<Verod::Tests::MouseHarness> harness;
};
} // namespace

TEST_F(CustomKeyboardComponentTest, KeysStandInTwoOctavesTenPixelsApart)
{
    // The 60-pixel key area is centred in the 90-pixel band, leaving 15 above and 15 below.
    EXPECT_EQ(keyboard.getKeyArea(), juce::Rectangle<int>(0, 15, 844, 60));
    // The octaves part between keys 6 and 7: key 6 starts at 60 * 6 - 5 = 355 and ends at 415, key
    // 7 starts at 60 * 7 + 5 = 425.
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ(keyboard.getSampleKey(i).getBounds(), juce::Rectangle<int>(i < 7 ? 60 * i - 5 : 60 * i + 5, 15, 60, 90)) << i;
    // A black key starts half a key width right of the sample key before it, so the first is at -5
    // + 30 = 25. The step from 85 to 205 skips the place between E and F, and the second octave
    // repeats the first 430 pixels further on.
    const std::array<int, 10> blackX { 25, 85, 205, 265, 325, 455, 515, 635, 695, 755 };
    for (int j = 0; j < 10; ++j)
        EXPECT_EQ(keyboard.getBlackKey(j).getBounds(), juce::Rectangle<int>(blackX[static_cast<size_t>(j)], 15, 60, 90)) << j;
    // The edit dot's strip lies across the lower edge of the key area (y 75) and the phrase dot's
    // strip across its upper edge (y 15).
    EXPECT_EQ(keyboard.getEditIndicator().getBounds(), juce::Rectangle<int>(0, 71, 844, 10));
    EXPECT_EQ(keyboard.getPhraseIndicator().getBounds(), juce::Rectangle<int>(0, 12, 844, 10));
}

TEST_F(CustomKeyboardComponentTest, ClicksPlayTheKeyAndPickWhatTheEditPageEdits)
{
    auto& midi = processor.getMidiKeyboardState();
    harness->press(onSampleKey(3));
    EXPECT_TRUE(midi.isNoteOn(1, 53));
    EXPECT_EQ(static_cast<int>(state().getProperty(k_editSelection)), 3);
    EXPECT_EQ(keyboard.getEditIndicator().m_index, 3);
    harness->release(onSampleKey(3));
    // The mask 0xffff covers all sixteen channels, so this also fails if the note was left on
    // under some channel other than 1.
    EXPECT_FALSE(midi.isNoteOnForChannels(0xffff, 53));

    // Sample key 5 is note 57. A right press must neither sound it nor move the edit selection,
    // which has to stay at 3 from the left press above.
    harness->press(onSampleKey(5), juce::ModifierKeys::rightButtonModifier);
    EXPECT_FALSE(midi.isNoteOnForChannels(0xffff, 57));
    harness->release(onSampleKey(5));
    EXPECT_EQ(static_cast<int>(state().getProperty(k_editSelection)), 3);

    harness->press(onBlackKey(7)); // note 66, phrase C
    EXPECT_TRUE(midi.isNoteOn(1, 66));
    EXPECT_EQ(static_cast<int>(state().getProperty(k_phraseSelection)), 2);
    // The dot's index counts along the sample keys: black key 7 at x 635 stands between sample key
    // 10 (x 605) and sample key 11 (x 665), and the dot reports the one to its left.
    EXPECT_EQ(keyboard.getPhraseIndicator().m_index, 10);
    harness->release(onBlackKey(7));

    // Only the dot goes: the stored selection must still be phrase 2 afterwards.
    harness->click(onBlackKey(0)); // a modifier hides the phrase dot
    EXPECT_EQ(keyboard.getPhraseIndicator().m_index, -1);
    EXPECT_EQ(static_cast<int>(state().getProperty(k_phraseSelection)), 2);
}

TEST_F(CustomKeyboardComponentTest, SelectionsMadeElsewhereMoveTheDots)
{
    state().setProperty(k_editSelection, 9, nullptr);
    EXPECT_EQ(keyboard.getEditIndicator().m_index, 9);
    // A selection of -1 must leave the dot where it was, so the previous 9 is still expected.
    state().setProperty(k_editSelection, -1, nullptr);
    EXPECT_EQ(keyboard.getEditIndicator().m_index, 9);
    // Phrase 4 is the last black key, note 70, which stands to the right of sample key 12.
    state().setProperty(k_phraseSelection, 4, nullptr);
    EXPECT_EQ(keyboard.getPhraseIndicator().m_index, 12);
}

TEST_F(CustomKeyboardComponentTest, MidiOnChannelOneAndRunningPhrasesLightTheirKeys)
{
    // The keyboard's poll shows what it finds: the loop runs until it has (a minute at most on a
    // loaded machine). A note that must not show is checked after one that must, so the poll
    // has run since.
    const auto shown = [](auto condition) { return Verod::Tests::pumpMessagesUntil(condition, 60000); };
    auto& midi = processor.getMidiKeyboardState();
    // The channel 2 note goes in before the channel 1 note, so a poll that has seen 62 has also
    // had the chance to see 60. Once key 8 is lit, a dark key 7 is a real result and not just an
    // early look.
    midi.noteOn(2, 60, 1.0f);
    midi.noteOn(1, 62, 1.0f);
    EXPECT_TRUE(shown([this] { return keyboard.getSampleKey(8).isNoteOn(); }));
    EXPECT_FALSE(keyboard.getSampleKey(7).isNoteOn()) << "a note on channel 2";
    midi.noteOn(1, 60, 1.0f);
    EXPECT_TRUE(shown([this] { return keyboard.getSampleKey(7).isNoteOn(); }));
    // Note 60 is held on two channels by now and both are let go, so nothing stays on for the rest
    // of the test.
    midi.noteOff(1, 60, 0.0f);
    midi.noteOff(2, 60, 0.0f);
    midi.noteOff(1, 62, 0.0f);
    EXPECT_TRUE(shown([this] { return ! keyboard.getSampleKey(7).isNoteOn() && ! keyboard.getSampleKey(8).isNoteOn(); }));

    // Phrase notices come from the audio thread.
    std::thread([this] { keyboard.phraseStarted(3); }).join();
    // Phrase 3 lights black key 8 because the phrases start at black key 5. The thread was joined
    // first, so the notice has been given in full before the wait begins.
    EXPECT_TRUE(shown([this] { return keyboard.getBlackKey(8).isLatched(); }));
    // Phrase 7 would be black key 12, past the last index of 9, so its notice has no key to light.
    // It follows the end of phrase 3 directly, and key 8 must still go out.
    std::thread([this] { keyboard.phraseEnded(3); keyboard.phraseStarted(7); }).join();
    EXPECT_TRUE(shown([this] { return ! keyboard.getBlackKey(8).isLatched(); }));
}

TEST_F(CustomKeyboardComponentTest, SampleKeyTooltipsFollowRealAssignments)
{
    // Bound through the processor as a drop or a paste does: the keyboard hears of the finished
    // binding only as a listener of the bank state.
    const int note = processor.getMidiNoteFromSampleKeyIndex(0);
    // Ids run on through the banks in fourteens: 17 is (2 - 1) * 14 + 3, and 14 is still Bank 1.
    // Id 1 comes last because it is key 0's own sample, which leaves the shared processor as the
    // other tests expect it.
    for (const auto& [id, body] : { std::pair { 17, "Bank 2 Sample 3" }, std::pair { 14, "Bank 1 Sample 14" }, std::pair { 1, "Bank 1 Sample 1" } })
    {
        bool assigned = false;
        processor.assignSample(note, id, [&assigned](bool ok) { assigned = ok; });
        // The result arrives through the callback while the message loop runs, so the loop is
        // pumped in short steps, 400 at most, and ends as soon as the callback has reported
        // success.
        for (int i = 0; i < 400 && ! assigned; ++i)
            Verod::Tests::pumpMessages(5);
        ASSERT_TRUE(assigned) << id;
        EXPECT_EQ(keyboard.getSampleKey(0).getTooltip(),
                  juce::String("White Keys : ") + body + "\n\nPress the key on your MIDI keyboard or click the key to trigger a sample.");
    }
}

TEST_F(CustomKeyboardComponentTest, BankRowNamesAreTwelvePointText)
{
    // A point height, which the face turns into a taller font height than 12.
    const float expected = Verod::UI::Stylesheet::getNexaRegular().withPointHeight(12.0f).getHeight();
    // Guards the test itself: if the converted height were 12, the loop below could not tell a
    // point height from a plain font height.
    ASSERT_GT(expected, 12.5f);
    for (int row = 0; row < CustomKeyboardComponent::k_numBankRows; ++row)
        EXPECT_FLOAT_EQ(keyboard.getBankRow(row).m_background.m_label.getFont().getHeight(), expected) << row;
}

TEST_F(CustomKeyboardComponentTest, Snapshots)
{
    const auto folder = Verod::Tests::snapshotFolder("components");
    const auto shoot = [&](const juce::String& name) {
        for (const float scale : { 1.0f, 2.0f })
        {
            juce::Image image(juce::Image::ARGB, static_cast<int>(844 * scale), static_cast<int>(90 * scale), true);
            juce::Graphics g(image);
            // The keyboard keeps its 844 x 90 layout and only the drawing is scaled, so the 2x
            // picture shows the same geometry at 1688 x 180 pixels.
            g.addTransform(juce::AffineTransform::scale(scale));
            g.fillAll(juce::Colour(0xFFE7E7E7));
            keyboard.paintEntireComponent(g, true);
            Verod::Tests::writeSnapshot(image, folder.getChildFile("keyboard_" + name + "@" + juce::String(static_cast<int>(scale)) + "x.png"));
        }
    };
    // Takes the pointer off the keyboard, so that no hover effect gets into the idle picture.
    harness->leave();
    shoot("idle");

    harness->press(onSampleKey(4));
    processor.getMidiKeyboardState().noteOn(1, 61, 1.0f);
    // The MIDI note reaches the key only through the keyboard's poll, so the picture has to wait
    // for one. The same wait after the release keeps the held look out of the next picture.
    Verod::Tests::pumpMessages(k_pollWaitMilliseconds);
    shoot("held");
    harness->release(onSampleKey(4));
    processor.getMidiKeyboardState().noteOff(1, 61, 0.0f);
    Verod::Tests::pumpMessages(k_pollWaitMilliseconds);

    keyboard.getTicker().stop(); // keeps the progress set here from being overwritten by the idle voices
    // Each call moves the shown position a fifth of the way to its target, so four calls towards
    // 0.7 reach 0.7 * (1 - 0.8^4), about 0.41. One call would show only 0.14.
    for (int i = 0; i < 4; ++i)
        keyboard.getSampleKey(2).setPlaybackPosition(0.7f);
    keyboard.getBlackKey(6).setLatched(true);
    shoot("playing");
    keyboard.getBlackKey(6).setLatched(false);
    // Position 0 is taken at once, without smoothing, so a single call clears the progress.
    keyboard.getSampleKey(2).setPlaybackPosition(0.0f);

    keyboard.setEditMode(true);
    keyboard.showIndicator(true);
    state().setProperty(k_editSelection, 5, nullptr);
    shoot("edit_mode");
}

namespace
{
using Verod::Plugin::BankStateHandler;

// The keyboard as the editor shows it in the bank view: the whole 1224 x 740 section, rows of the
// fixture's 42-sample bank above the keys.
class BankBrowserTest : public ::testing::Test
{
protected:
    static constexpr int k_width = 1224;
    static constexpr int k_height = 740;

    BankBrowserTest()
    {
        keyboard.setAvailableRange(48, 71);
        keyboard.setBounds(0, 0, k_width, k_height);
        keyboard.setKeyWidth(60.0f);
        keyboard.showBanks(true);
        harness = std::make_unique<Verod::Tests::MouseHarness>(keyboard);
        Verod::Tests::render(keyboard); // fits the triangles, which take the clicks
    }
    // Runs while the keyboard still exists, but with the harness gone first, so no simulated mouse
    // is active during the restoring.
    ~BankBrowserTest() override
    {
        harness.reset();
        // Every key back to its own sample and settings, for the tests that follow.
        for (int k = 0; k < 14; ++k)
        {
            processor.assignSample(processor.getMidiNoteFromSampleKeyIndex(static_cast<size_t>(k)), k + 1, {});
            for (const auto& record : processor.getSampleParameterSet(static_cast<size_t>(k)).getParams())
                processor.getParameterManager().resetParamToDefault(record.id);
        }
        // Gives the fourteen bindings time to finish before the next test reads them.
        Verod::Tests::pumpMessages(100);
    }

    juce::ValueTree state() { return processor.getParameterManager().getAPVTS().state; }
    // A key without a stored binding counts as holding its own sample, so key 0 gives 1 and key 13
    // gives 14. Callers need not know whether a key was ever rebound.
    int boundId(int keyIndex) { return state().getProperty(BankStateHandler::getIdForKeyIndex(keyIndex), keyIndex + 1); }
    static juce::Point<float> triangleCentre(Verod::UI::Components::KeyboardNote& note)
    {
        // The triangle is given relative to its note, so the note's position is added to get
        // keyboard coordinates. The result moves with a note that is being dragged.
        return note.getPosition().toFloat() + note.getTriangleArea().getCentre();
    }
    // Bank rows count from 0 (Bank 1); position 0..13 within the row.
    Verod::UI::Components::KeyboardNote& bankSample(int row, int position)
    {
        // The lookup does no range check, so the position must be 0 to 13.
        return *keyboard.getBankRow(row).m_sampleNotes.getUnchecked(position);
    }
    juce::Point<float> onHandle(int row)
    {
        auto& background = keyboard.getBankRow(row).m_background;
        // The handle sits inside the row's background, which sits inside the keyboard, so both
        // offsets are added. For row 2 that is x 31 + 1039 = 1070 and y 410 + 41 = 451.
        return (background.getPosition() + background.m_handle.getBounds().getCentre()).toFloat();
    }
    // Presses the sample, drags it so its triangle's middle lands on `target`, and lets go there.
    void dragSampleTo(Verod::UI::Components::KeyboardNote& note, juce::Point<float> target, bool release = true)
    {
        // Read once before the press, because the note's own position changes as soon as it
        // follows the pointer.
        const auto start = triangleCentre(note);
        harness->press(start);
        harness->drag(start + juce::Point<float>(3.0f, 3.0f)); // under the 6-pixel threshold
        harness->drag(start + (target - start) * 0.5f);
        harness->drag(target);
        // With `release` false the sample stays in the hand so that the state in mid-drag can be
        // checked. The caller then has to let go itself.
        if (release)
            harness->release(target);
    }

    Verod::Plugin::PluginAudioProcessor& processor { ComponentsFixture::processor() };
    CustomKeyboardComponent keyboard { processor, processor.getMidiKeyboardState(),
                                       juce::KeyboardComponentBase::horizontalKeyboard };
    std::unique_ptr<Verod::Tests::MouseHarness> harness;
};
} // namespace

TEST_F(BankBrowserTest, RowsStandAboveTheKeysBankOneLowest)
{
    // 740 / 9 = 82 high rows from the top, the keys centred in the bottom 90 pixels.
    EXPECT_EQ(keyboard.getKeyArea(), juce::Rectangle<int>(190, 665, 844, 60));
    EXPECT_EQ(keyboard.getBankArea(), juce::Rectangle<int>(29, -5, 1166, 740));
    EXPECT_FALSE(keyboard.getEditIndicator().getBounds().getWidth() > 0);
    for (int r = 0; r < 8; ++r)
    {
        auto& row = keyboard.getBankRow(r);
        // Row 0 is the lowest, at 7 * 82 = 574, and row 7 starts at 0. The rows end at 656, above
        // the key area that starts at 665.
        const int top = (7 - r) * 82;
        EXPECT_EQ(row.m_area, juce::Rectangle<int>(190, top, 844, 82)) << r;
        EXPECT_EQ(row.m_background.getBounds(), juce::Rectangle<int>(31, top, 1159, 82)) << r;
        EXPECT_EQ(row.m_background.m_handle.getBounds(), juce::Rectangle<int>(1027, 29, 24, 24)) << r;
        EXPECT_EQ(row.m_background.m_label.getBounds(), juce::Rectangle<int>(85, 29, 50, 24)) << r;
        EXPECT_EQ(row.m_background.m_label.getText(), "Bank " + juce::String(r + 1));
        for (int i = 0; i < 14; ++i)
        {
            // Each sample's bounds are 740 high although its row is only 82, so samples of
            // different rows overlap widely and their triangles must tell them apart.
            EXPECT_EQ(bankSample(r, i).getBounds(), juce::Rectangle<int>(190 + (i < 7 ? 60 * i - 5 : 60 * i + 5), top, 60, 740));
            EXPECT_EQ(bankSample(r, i).getSampleID(), r * 14 + i + 1);
        }
    }

    // Closing the view puts the keyboard back in its band and hides the rows.
    keyboard.showBanks(false);
    EXPECT_FALSE(keyboard.getBankRow(0).m_background.isVisible());
    EXPECT_FALSE(bankSample(0, 0).isVisible());
    EXPECT_TRUE(keyboard.getBankArea().isEmpty());
}

TEST_F(BankBrowserTest, ASampleDroppedOnAKeyBindsToIt)
{
    auto& sample = bankSample(1, 2); // Bank 2 Sample 3
    ASSERT_EQ(sample.getSampleID(), 17);
    const auto home = sample.getBounds();
    dragSampleTo(sample, triangleCentre(keyboard.getSampleKey(7)), false);
    // While it moves, the ghost key marks the place it left with its number.
    EXPECT_EQ(keyboard.getDropRect(), home);
    // The ghost shows the place within the row and not the id: sample 17 is the third of Bank 2.
    EXPECT_EQ(keyboard.getDragLabelNumber(), 3);
    harness->release(triangleCentre(keyboard.getSampleKey(7)));
    Verod::Tests::pumpMessages(50);

    EXPECT_EQ(boundId(7), 17);
    EXPECT_EQ(sample.getBounds(), home);
    EXPECT_TRUE(keyboard.getDropRect().isEmpty());
    // The other thirteen keys are checked too, so a drop that also disturbed a neighbour would
    // fail.
    for (int k = 0; k < 14; ++k)
        EXPECT_EQ(boundId(k), k == 7 ? 17 : k + 1) << k;

    // The fourteenth sample of a row shows 14 on its ghost, the next row's first shows 1.
    for (const auto& [row, position, label] : { std::tuple { 0, 13, 14 }, std::tuple { 1, 0, 1 } })
    {
        auto& note = bankSample(row, position);
        dragSampleTo(note, triangleCentre(note) + juce::Point<float>(0.0f, -20.0f), false);
        EXPECT_EQ(keyboard.getDragLabelNumber(), label);
        // The note has already moved up by 20 when its centre is read again, so the release lies
        // further up than the drag ended, away from the keys.
        harness->release(triangleCentre(note) + juce::Point<float>(0.0f, -20.0f));
    }
}

TEST_F(BankBrowserTest, DropsBesideTheSampleKeysBindNothing)
{
    const auto gapBetweenOctaves = juce::Point<float>(420.0f, triangleCentre(keyboard.getSampleKey(6)).y);
    const struct
    {
        const char* where;
        juce::Point<float> target;
    } cases[] = {
        { "black key 58", triangleCentre(keyboard.getBlackKey(4)) },
        { "black key 61", triangleCentre(keyboard.getBlackKey(5)) },
        { "gap between the octaves", gapBetweenOctaves },
        { "Bank 5's row", triangleCentre(bankSample(4, 6)) },
        { "outside the keyboard", { 10.0f, 700.0f } },
    };
    for (const auto& c : cases)
    {
        // Every case drags the same sample, so each one depends on the sample having gone back to
        // its place after the case before.
        auto& sample = bankSample(2, 4);
        const auto home = sample.getBounds();
        dragSampleTo(sample, c.target);
        // Bindings finish with a delay, so without this wait an unwanted one could go unnoticed.
        Verod::Tests::pumpMessages(20);
        for (int k = 0; k < 14; ++k)
            EXPECT_EQ(boundId(k), k + 1) << c.where << ", key " << k;
        EXPECT_EQ(sample.getBounds(), home) << c.where;
        EXPECT_EQ(sample.getOriginalBounds(), home) << c.where;
    }
}

TEST_F(BankBrowserTest, ARowsHandleDroppedOnTheKeysBindsTheWholeRow)
{
    // Let go above the key band: nothing is bound, the keys come back.
    harness->press(onHandle(2));
    // The dragged bank is counted from 1, so row 2 reads as 3. When nothing is dragged the value
    // is -1.
    EXPECT_EQ(keyboard.getDraggedBank(), 3);
    EXPECT_TRUE(keyboard.getBankDragImage().isVisible());
    EXPECT_TRUE(keyboard.getKeyboardDragImage().isVisible());
    // Their pictures are decoded on the first drag.
    EXPECT_TRUE(keyboard.getBankDragImage().getImage().isValid());
    EXPECT_TRUE(keyboard.getKeyboardDragImage().getImage().isValid());
    EXPECT_FALSE(keyboard.getSampleKey(0).isVisible());
    harness->drag({ 500.0f, 400.0f });
    // Vertically the picture is centred on the pointer: 400 - 30 = 370 for a height of 60.
    EXPECT_EQ(keyboard.getBankDragImage().getBounds(), juce::Rectangle<int>(238, 370, 350, 60));
    harness->release({ 500.0f, 400.0f });
    Verod::Tests::pumpMessages(20);
    for (int k = 0; k < 14; ++k)
        EXPECT_EQ(boundId(k), k + 1) << k;
    EXPECT_EQ(keyboard.getDraggedBank(), -1);
    EXPECT_TRUE(keyboard.getSampleKey(0).isVisible());
    EXPECT_FALSE(keyboard.getKeyboardDragImage().isVisible());
    EXPECT_FALSE(keyboard.getBankDragImage().isVisible());

    // Let go inside it: Bank 3 (ids 29 to 42) takes all fourteen keys.
    harness->press(onHandle(2));
    harness->drag({ 600.0f, 500.0f });
    // y 690 lies within the key area, which runs from 665 to 725, while the 400 of the first
    // attempt lay well above it.
    harness->drag({ 600.0f, 690.0f });
    harness->release({ 600.0f, 690.0f });
    Verod::Tests::pumpMessages(50);
    for (int k = 0; k < 14; ++k)
        EXPECT_EQ(boundId(k), 29 + k) << k;
    EXPECT_TRUE(keyboard.getSampleKey(13).isVisible());
    EXPECT_TRUE(keyboard.getBankDragImage().getBounds().isEmpty());
}

TEST_F(BankBrowserTest, OnlySamplesTheBankHasPreviewAndDrag)
{
    // The fixture's bank holds 42 samples: rows 1 to 3.
    for (int row = 0; row < 4; ++row)
    {
        // Position 5 has the ids 6, 20, 34 and 48 in the four rows, and the last is beyond the
        // bank's 42 samples. That key must neither sound nor move.
        auto& sample = bankSample(row, 5);
        const auto home = sample.getBounds();
        const auto start = triangleCentre(sample);
        harness->press(start);
        EXPECT_EQ(processor.isPreviewPlaying(), row < 3) << "row " << row + 1;
        harness->drag(start + juce::Point<float>(0.0f, -30.0f));
        EXPECT_EQ(sample.getBounds() != home, row < 3) << "row " << row + 1;
        harness->release(start + juce::Point<float>(0.0f, -30.0f));
        EXPECT_FALSE(processor.isPreviewPlaying()) << "row " << row + 1;
        EXPECT_EQ(sample.getBounds(), home);
    }
}

TEST_F(BankBrowserTest, HoveredRowBrightens)
{
    // x 100 falls on the bare background of a row, left of its label and samples, and y is the
    // middle of the row: row 3 gives 4 * 82 + 41 = 369.
    const auto overRow = [&](int row) { return juce::Point<float>(100.0f, static_cast<float>((7 - row) * 82 + 41)); };
    harness->move(overRow(3));
    for (int r = 0; r < 8; ++r)
        EXPECT_EQ(keyboard.getBankRow(r).m_background.m_isHighlighted, r == 3) << r;
    harness->move(overRow(4));
    for (int r = 0; r < 8; ++r)
        EXPECT_EQ(keyboard.getBankRow(r).m_background.m_isHighlighted, r == 4) << r;
}

TEST_F(BankBrowserTest, CopyAndPasteTakeTheSampleAndItsSettings)
{
    auto& manager = processor.getParameterManager();
    const auto& source = processor.getSampleParameterSet(2);
    const auto& destination = processor.getSampleParameterSet(5);

    // Nothing copied yet: a paste changes nothing.
    keyboard.handleKeyMenuResult(5, 2);
    Verod::Tests::pumpMessages(20);
    EXPECT_EQ(boundId(5), 6);

    // Key 2 gets sample 20 instead of its own 3, so the id found on key 5 after the paste can only
    // be the one copied here.
    processor.assignSample(processor.getMidiNoteFromSampleKeyIndex(2), 20, {});
    Verod::Tests::pumpMessages(20);
    // Every setting of key 2 somewhere inside its range, away from its default.
    for (const auto& record : source.getParams())
    {
        const auto& range = record.range;
        // Takes the point at 0.7 of the range, or 0.3 where 0.7 happens to be the default. A
        // setting left at its default would match on both keys even if the paste skipped it.
        manager.setValue(record.id, range.convertFrom0to1(record.defaultValue == range.convertFrom0to1(0.7f) ? 0.3f : 0.7f), true);
    }
    // The first argument is the key, the second the menu choice: 1 copies and 2 pastes. Calling
    // the handler directly avoids having to operate an open menu.
    keyboard.handleKeyMenuResult(2, 1);
    keyboard.handleKeyMenuResult(5, 2);
    Verod::Tests::pumpMessages(50);

    EXPECT_EQ(boundId(5), 20);
    // The two keys have different parameter ids for the same setting, so the values are matched by
    // their place in the enumeration.
    for (int p = 0; p < SampleParamSet::NUM_PARAMETERS; ++p)
    {
        const auto parameter = static_cast<SampleParamSet::Parameter>(p);
        EXPECT_EQ(manager.getValue(destination.getParam(parameter).id), manager.getValue(source.getParam(parameter).id))
            << source.getParam(parameter).id;
    }

    // A right click opens the menu and plays nothing.
    harness->press(triangleCentre(keyboard.getSampleKey(4)), juce::ModifierKeys::rightButtonModifier);
    harness->release(triangleCentre(keyboard.getSampleKey(4)));
    EXPECT_FALSE(processor.getMidiKeyboardState().isNoteOnForChannels(0xffff, 55));
    // Returns true only if a menu was open, so this line both proves that the right click opened
    // one and closes it for the tests that follow.
    EXPECT_TRUE(juce::PopupMenu::dismissAllActiveMenus());
}

TEST_F(BankBrowserTest, AHeldKeyHighlightsTheBankSampleItPlays)
{
    harness->press(triangleCentre(keyboard.getSampleKey(3)));
    // Key 3 holds sample 4 by default, which is position 3 in Bank 1. The highlight must go out on
    // release without waiting for a timer.
    EXPECT_TRUE(bankSample(0, 3).isAssigned());
    EXPECT_FALSE(bankSample(0, 4).isAssigned());
    harness->release(triangleCentre(keyboard.getSampleKey(3)));
    EXPECT_FALSE(bankSample(0, 3).isAssigned());
}

TEST_F(BankBrowserTest, Snapshots)
{
    const auto folder = Verod::Tests::snapshotFolder("components");
    const auto shoot = [&](const juce::String& name) {
        for (const float scale : { 1.0f, 2.0f })
        {
            juce::Image image(juce::Image::ARGB, static_cast<int>(k_width * scale), static_cast<int>(k_height * scale), true);
            juce::Graphics g(image);
            g.addTransform(juce::AffineTransform::scale(scale));
            g.fillAll(juce::Colour(0xFFE7E7E7));
            keyboard.paintEntireComponent(g, true);
            Verod::Tests::writeSnapshot(image, folder.getChildFile("keyboard_" + name + "@" + juce::String(static_cast<int>(scale)) + "x.png"));
        }
    };
    // The sixth step down from the top is row 7 - 6 = 1, so the picture shows Bank 2 as the
    // hovered row.
    harness->move({ 100.0f, static_cast<float>(6 * 82 + 41) });
    shoot("bank_view");

    auto& sample = bankSample(1, 2);
    // Held 40 pixels above the key's centre while the picture is taken, so the moving sample and
    // the ghost at its old place are both in view.
    dragSampleTo(sample, triangleCentre(keyboard.getSampleKey(9)) + juce::Point<float>(0.0f, -40.0f), false);
    shoot("bank_drag");
    harness->release(triangleCentre(keyboard.getSampleKey(9)) + juce::Point<float>(0.0f, -40.0f));
    Verod::Tests::pumpMessages(20);
}
