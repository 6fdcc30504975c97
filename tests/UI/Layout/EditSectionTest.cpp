#include "UI/Layout/EditSection.h"
#include "UI/Layout/MainEditorComponent.h"
#include "UI/Layout/PluginEditor.h"
#include "UI/Style/Stylesheet.h"

#include "UI/Layout/EditPageFixture.h"
#include "UI/WidgetHarness.h"
#include "Support/SettledKeys.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace Verod::Tests
{
namespace
{
using Verod::UI::Layout::EditSection;

// Stands in for the editor beneath the page.
struct PressRecorder : juce::Component
{
    void mouseDown(const juce::MouseEvent&) override { ++presses; }
    int presses = 0;
};

using EditSectionTest = EditPageFixture;

TEST_F(EditSectionTest, SectionsStackByPageHeight)
{
    struct Case
    {
        int width, height;
        int sample, phrase, effects;
    };
    const Case cases[] {
        { 1224, 693, 232, 232, 181 }, { 1224, 512, 232, 232, 0 }, { 1224, 511, 232, 231, 0 },
        { 1224, 280, 232, 0, 0 },     { 1224, 279, 231, 0, 0 },   { 1224, 48, 0, 0, 0 },
        { 1224, 20, 0, 0, 0 },
    };
    EditSection page(*m_processor);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.width) + " x " + juce::String(c.height));
        page.setSize(c.width, c.height);
        EXPECT_EQ(page.getSampleSection().getBounds(), juce::Rectangle<int>(8, 1, 1208, c.sample));
        EXPECT_EQ(page.getPhraseSection().getBounds(), juce::Rectangle<int>(8, 1 + c.sample, 1208, c.phrase));
        EXPECT_EQ(page.getEffectsRow().getBounds(), juce::Rectangle<int>(8, 1 + c.sample + c.phrase, 1208, c.effects));
    }
    page.setSize(12, 693);
    EXPECT_EQ(page.getSampleSection().getWidth(), 0);
    EXPECT_EQ(page.getEffectsRow().getWidth(), 0);
}

TEST_F(EditSectionTest, ClickOnThePageBackgroundReachesTheEditor)
{
    PressRecorder editor;
    editor.setSize(1224, 693);
    EditSection page(*m_processor);
    page.setSize(1224, 693);
    editor.addAndMakeVisible(page);
    {
        MouseHarness mouse(editor, 0);
        mouse.click({ 4.0f, 300.0f });   // left margin, beside the sections
        mouse.click({ 600.0f, 670.0f }); // the picture's bottom strip
    }
    EXPECT_EQ(editor.presses, 2);
    EXPECT_TRUE(page.getSampleSection().getTooltip().startsWith("Sample Edit : "));
    EXPECT_TRUE(page.getPhraseSection().getTooltip().startsWith("Phrase Player : "));
    editor.removeChildComponent(&page);
}

// Stored view keys come from state and preset files: any value opens the editor, whose first
// page is built at once and hidden, and the page.
TEST_F(EditSectionTest, AnyStoredSelectionOpensThePage)
{
    const juce::var values[] { -1, 14, 99, -2147483647, "abc", 3.7, juce::var(), juce::var(juce::Array<juce::var> { 1 }) };
    auto state = m_processor->getParameterManager().getAPVTS().state;
    for (const auto& value : values)
    {
        SCOPED_TRACE(juce::JSON::toString(value, true));
        state.setProperty("edit_ui_note_selected_val", value, nullptr);
        state.setProperty("phrase_ui_note_selected_val", value, nullptr);
        state.setProperty("selected_notes_from_midi", value, nullptr);
        state.setProperty("processor_order", value, nullptr);
        {
            Verod::Plugin::PluginEditor editor(*m_processor);
            editor.getMainComponent().getTopBar().onEditButtonClicked(true);
            ASSERT_NE(editor.getMainComponent().getEditSection(), nullptr);
            m_processor->editorBeingDeleted(&editor);
        }
        EditSection page(*m_processor);
        page.setSize(1224, 693);
        pumpMessages(10);
        const int key = page.getSampleSection().getEditedKey();
        const int phrase = page.getPhraseSection().getEditedPhrase();
        EXPECT_TRUE(key >= 0 && key < 14) << key;
        EXPECT_TRUE(phrase >= 0 && phrase < 5) << phrase;
        for (const char* type : { "Delay", "Reverb", "Modulation" })
            EXPECT_EQ(page.getEffectsRow().getPanelForType(type)->getWidth(), 264) << type;
    }
}

// The page opened and closed while another thread runs blocks that start and end phrases: the
// panels' phrase listeners come and go under the player's notifications, and MIDI-follow jobs
// and lock flags arrive for pages already gone.
TEST_F(EditSectionTest, OpeningAndClosingWhilePhrasesPlay)
{
    setValue("delay_1", 1.0f);
    setValue("loCut_2", 1.0f);
    m_processor->getParameterManager().getAPVTS().state.setProperty("selected_notes_from_midi", true, nullptr);
    std::atomic<bool> running { true };
    std::thread audio([this, &running] {
        int block = 0;
        while (running)
        {
            juce::MidiBuffer midi;
            const int note = 61 + 2 * (block % 3);
            midi.addEvent(block % 2 == 0 ? juce::MidiMessage::noteOn(1, note, 0.8f) : juce::MidiMessage::noteOff(1, note), 0);
            midi.addEvent(juce::MidiMessage::noteOn(1, 48 + block % 24, 0.8f), 1);
            runBlock(midi);
            ++block;
        }
    });
    for (int opening = 0; opening < 1000; ++opening)
    {
        auto page = std::make_unique<EditSection>(*m_processor);
        page->setSize(1224, 693);
        if (opening % 10 == 0)
            pumpMessages(1);
    }
    running = false;
    audio.join();
    pumpMessages(100);
    SUCCEED();
}

// Pixels of the waveform's own colour in the display's box of the picture, its handles left out.
int waveformPixels(const juce::Image& picture, juce::Rectangle<int> box)
{
    const auto colour = Verod::UI::Stylesheet::SECONDARY;
    int count = 0;
    for (int y = box.getY(); y < box.getBottom(); ++y)
        for (int x = box.getX() + 8; x < box.getRight() - 8; ++x)
        {
            const auto pixel = picture.getPixelAt(x, y);
            count += std::abs(pixel.getRed() - colour.getRed()) + std::abs(pixel.getGreen() - colour.getGreen())
                             + std::abs(pixel.getBlue() - colour.getBlue()) <= 6
                         ? 1
                         : 0;
        }
    return count;
}

TEST_F(EditSectionTest, Snapshots)
{
    // The page as a user opens it at start-up, before the voices of the bank's keys are ready (and
    // rebuilt for the fixture's rate): the chosen key's waveform comes in as its voice does.
    EditSection page(*m_processor);
    page.setSize(1224, 693);
    auto& section = page.getSampleSection();
    ASSERT_TRUE(pumpUntil([&] { return section.getSampleDisplay()->getPreviewBuffer().getNumSamples() > 0; },
                          static_cast<int>(Verod::Test::k_prepareTimeoutMs)));
    pumpMessages(50);
    writeSnapshot(page, "page");
    // The written picture shows it: the waveform's colour fills a band around the middle of its box.
    const auto picture = juce::ImageFileFormat::loadFrom(snapshotFolder().getChildFile("page.png"));
    ASSERT_TRUE(picture.isValid());
    const auto box = section.getSampleDisplay()->getBounds() + section.getPosition();
    const auto middle = box.withSizeKeepingCentre(box.getWidth(), box.getHeight() / 3);
    EXPECT_GT(waveformPixels(picture, middle), box.getWidth() * 4);
    EXPECT_EQ(waveformPixels(picture, box), waveformPixels(picture, middle)) << "the tone stays within its band";

    page.getPhraseSection().setSelectedButton(2);
    pumpMessages(20);
    writeSnapshot(page.getPhraseSection(), "phrase-volume-mode");
}
} // namespace
} // namespace Verod::Tests
