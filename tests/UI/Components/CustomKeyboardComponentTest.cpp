#include "UI/Components/CustomKeyboardComponent.h"

#include "Plugin/BankStateHandler.h"
#include "UI/Components/ComponentsFixture.h"

#include <gtest/gtest.h>

#include <thread>

using Verod::Tests::ComponentsFixture;
using Verod::UI::Components::CustomKeyboardComponent;

namespace
{
const juce::Identifier k_editSelection { "edit_ui_note_selected_val" };
const juce::Identifier k_phraseSelection { "phrase_ui_note_selected_val" };

class CustomKeyboardComponentTest : public ::testing::Test
{
protected:
    CustomKeyboardComponentTest()
    {
        keyboard.setAvailableRange(48, 71);
        keyboard.setBounds(0, 0, 844, 90);
        keyboard.setKeyWidth(60.0f);
        keyboard.resized();
        harness = std::make_unique<Verod::Tests::MouseHarness>(keyboard);
        Verod::Tests::render(keyboard); // fits the key triangles, which take the clicks
    }
    ~CustomKeyboardComponentTest() override
    {
        harness.reset();
        processor.getMidiKeyboardState().allNotesOff(0);
        state().removeProperty(k_editSelection, nullptr);
        state().removeProperty(k_phraseSelection, nullptr);
    }

    juce::ValueTree state() { return processor.getParameterManager().getAPVTS().state; }
    // Inside the triangle of a sample key and of a black key, in keyboard coordinates.
    juce::Point<float> onSampleKey(int k) { return keyboard.getSampleKey(k).getBounds().toFloat().getTopLeft() + juce::Point<float>(30.0f, 45.0f); }
    juce::Point<float> onBlackKey(int j) { return keyboard.getBlackKey(j).getBounds().toFloat().getTopLeft() + juce::Point<float>(30.0f, 22.0f); }

    Verod::Plugin::PluginAudioProcessor& processor { ComponentsFixture::processor() };
    CustomKeyboardComponent keyboard { processor, processor.getMidiKeyboardState(),
                                       juce::KeyboardComponentBase::horizontalKeyboard };
    std::unique_ptr<Verod::Tests::MouseHarness> harness;
};
} // namespace

TEST_F(CustomKeyboardComponentTest, KeysStandInTwoOctavesTenPixelsApart)
{
    EXPECT_EQ(keyboard.getKeyArea(), juce::Rectangle<int>(0, 15, 844, 60));
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ(keyboard.getSampleKey(i).getBounds(), juce::Rectangle<int>(i < 7 ? 60 * i - 5 : 60 * i + 5, 15, 60, 90)) << i;
    const std::array<int, 10> blackX { 25, 85, 205, 265, 325, 455, 515, 635, 695, 755 };
    for (int j = 0; j < 10; ++j)
        EXPECT_EQ(keyboard.getBlackKey(j).getBounds(), juce::Rectangle<int>(blackX[static_cast<size_t>(j)], 15, 60, 90)) << j;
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
    EXPECT_FALSE(midi.isNoteOnForChannels(0xffff, 53));

    harness->press(onSampleKey(5), juce::ModifierKeys::rightButtonModifier);
    EXPECT_FALSE(midi.isNoteOnForChannels(0xffff, 57));
    harness->release(onSampleKey(5));
    EXPECT_EQ(static_cast<int>(state().getProperty(k_editSelection)), 3);

    harness->press(onBlackKey(7)); // note 66, phrase C
    EXPECT_TRUE(midi.isNoteOn(1, 66));
    EXPECT_EQ(static_cast<int>(state().getProperty(k_phraseSelection)), 2);
    EXPECT_EQ(keyboard.getPhraseIndicator().m_index, 10);
    harness->release(onBlackKey(7));

    harness->click(onBlackKey(0)); // a modifier hides the phrase dot
    EXPECT_EQ(keyboard.getPhraseIndicator().m_index, -1);
    EXPECT_EQ(static_cast<int>(state().getProperty(k_phraseSelection)), 2);
}

TEST_F(CustomKeyboardComponentTest, SelectionsMadeElsewhereMoveTheDots)
{
    state().setProperty(k_editSelection, 9, nullptr);
    EXPECT_EQ(keyboard.getEditIndicator().m_index, 9);
    state().setProperty(k_editSelection, -1, nullptr);
    EXPECT_EQ(keyboard.getEditIndicator().m_index, 9);
    state().setProperty(k_phraseSelection, 4, nullptr);
    EXPECT_EQ(keyboard.getPhraseIndicator().m_index, 12);
}

TEST_F(CustomKeyboardComponentTest, MidiOnChannelOneAndRunningPhrasesLightTheirKeys)
{
    auto& midi = processor.getMidiKeyboardState();
    midi.noteOn(2, 60, 1.0f);
    Verod::Tests::pumpMessages(60);
    EXPECT_FALSE(keyboard.getSampleKey(7).isNoteOn());
    midi.noteOn(1, 60, 1.0f);
    Verod::Tests::pumpMessages(60);
    EXPECT_TRUE(keyboard.getSampleKey(7).isNoteOn());
    midi.noteOff(1, 60, 0.0f);
    midi.noteOff(2, 60, 0.0f);
    Verod::Tests::pumpMessages(60);
    EXPECT_FALSE(keyboard.getSampleKey(7).isNoteOn());

    // Phrase notices come from the audio thread.
    std::thread([this] { keyboard.phraseStarted(3); }).join();
    Verod::Tests::pumpMessages(60);
    EXPECT_TRUE(keyboard.getBlackKey(8).isLatched());
    std::thread([this] { keyboard.phraseEnded(3); keyboard.phraseStarted(7); }).join();
    Verod::Tests::pumpMessages(60);
    EXPECT_FALSE(keyboard.getBlackKey(8).isLatched());
}

TEST_F(CustomKeyboardComponentTest, SampleKeyTooltipsNameTheBoundSample)
{
    const auto property = Verod::Plugin::BankStateHandler::getIdForKeyIndex(0);
    for (const auto& [id, body] : { std::pair { 17, "Bank 2 Sample 3" }, std::pair { 14, "Bank 1 Sample 14" }, std::pair { 15, "Bank 2 Sample 1" } })
    {
        state().setProperty(property, id, nullptr);
        keyboard.sampleBindingAssignCompleted(0, id);
        EXPECT_EQ(keyboard.getSampleKey(0).getTooltip(),
                  juce::String("White Keys : ") + body + "\n\nPress the key on your MIDI keyboard or click the key to trigger a sample.");
    }
    state().removeProperty(property, nullptr);
}

TEST_F(CustomKeyboardComponentTest, Snapshots)
{
    const auto folder = Verod::Tests::snapshotFolder("components");
    const auto shoot = [&](const juce::String& name) {
        for (const float scale : { 1.0f, 2.0f })
        {
            juce::Image image(juce::Image::ARGB, static_cast<int>(844 * scale), static_cast<int>(90 * scale), true);
            juce::Graphics g(image);
            g.addTransform(juce::AffineTransform::scale(scale));
            g.fillAll(juce::Colour(0xFFE7E7E7));
            keyboard.paintEntireComponent(g, true);
            Verod::Tests::writeSnapshot(image, folder.getChildFile("keyboard_" + name + "@" + juce::String(static_cast<int>(scale)) + "x.png"));
        }
    };
    harness->leave();
    shoot("idle");

    harness->press(onSampleKey(4));
    processor.getMidiKeyboardState().noteOn(1, 61, 1.0f);
    Verod::Tests::pumpMessages(60);
    shoot("held");
    harness->release(onSampleKey(4));
    processor.getMidiKeyboardState().noteOff(1, 61, 0.0f);
    Verod::Tests::pumpMessages(60);

    keyboard.stopTimer(); // keeps the progress set here from being overwritten by the idle voices
    for (int i = 0; i < 4; ++i)
        keyboard.getSampleKey(2).setPlaybackPosition(0.7f);
    keyboard.getBlackKey(6).setLatched(true);
    shoot("playing");
    keyboard.getBlackKey(6).setLatched(false);
    keyboard.getSampleKey(2).setPlaybackPosition(0.0f);

    keyboard.setEditMode(true);
    keyboard.showIndicator(true);
    state().setProperty(k_editSelection, 5, nullptr);
    shoot("edit_mode");
}
