#include "UI/Widgets/VerodStepCombo.h"

#include "UI/Style/VerodLookAndFeel.h"
#include "UI/WidgetHarness.h"
#include "UI/Widgets/WidgetFixture.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{
using Verod::Tests::WidgetParameters;
using Verod::UI::Components::VerodStepCombo;
namespace Palette = Verod::UI::Stylesheet;

constexpr int k_triggerNoteOfPhrase0 = 61;
constexpr int k_width = 336, k_height = 24;

// The indicator as the phrase section builds it: sixteen numbered items, the first selected.
struct StepIndicator
{
    explicit StepIndicator (Verod::Core::Phrase::Phrase& phrase) : combo ("Steps", phrase)
    {
        for (int id = 1; id <= 16; ++id)
            combo.addItem (juce::String (id), id);
        combo.setSelectedItemIndex (0, juce::sendNotificationAsync);
        combo.setBounds (0, 0, k_width, k_height);
    }

    // Cells are 20 px wide with 1 px gaps; a cell's colour is read at its left edge, clear of its
    // text and of the rounded corners.
    juce::Colour cellColour (const juce::Image& image, int cell) const { return image.getPixelAt (21 * cell + 1, k_height / 2); }

    // Indices of the cells drawn in the selection colour.
    std::vector<int> highlightedCells()
    {
        const auto image = Verod::Tests::render (combo);
        std::vector<int> cells;
        for (int cell = 0; cell < 16; ++cell)
            if (cellColour (image, cell) == Palette::COMBO_SEL_BG)
                cells.push_back (cell);
        return cells;
    }

    VerodStepCombo combo;
};

// Plays samples into the processor on a thread of its own, as a host's audio thread would, in
// blocks of the prepared size and one shorter block for the rest; events go into the first.
void play (int samples, const juce::MidiMessage& event)
{
    std::thread audio ([samples, event]
    {
        auto& processor = WidgetParameters::processor();
        juce::AudioBuffer<float> block (2, WidgetParameters::k_block);
        bool first = true;
        for (int left = samples; left > 0; left -= WidgetParameters::k_block)
        {
            block.setSize (2, juce::jmin (left, WidgetParameters::k_block), false, false, true);
            juce::MidiBuffer midi;
            if (first)
                midi.addEvent (event, 0);
            first = false;
            processor.processBlock (block, midi);
        }
    });
    audio.join();
}

TEST (StepIndicator, SixteenCellsFillTheWidthAndIgnoreTheMouse)
{
    WidgetParameters parameters;
    StepIndicator indicator (parameters.processor().getPhrasePlayer().getPhrase (0));
    EXPECT_EQ (indicator.combo.getPollsPerSecond(), 30);

    // 16 cells of 20 px at x 0, 21, 42 ... 315, each followed by a 1 px gap.
    const auto image = Verod::Tests::render (indicator.combo);
    for (int cell = 0; cell < 16; ++cell)
    {
        SCOPED_TRACE (cell);
        EXPECT_EQ (image.getPixelAt (21 * cell, k_height / 2).getAlpha(), 255);
        EXPECT_EQ (image.getPixelAt (21 * cell + 19, k_height / 2).getAlpha(), 255);
        EXPECT_EQ (image.getPixelAt (21 * cell + 20, k_height / 2).getAlpha(), 0);
    }

    // The caller's selection shows until the first tick, which finds no phrase running; a click
    // neither changes what the ticks chose nor opens a list.
    EXPECT_EQ (indicator.highlightedCells(), std::vector<int> { 0 });
    Verod::Tests::pumpMessages (200);
    const int polled = indicator.combo.getSelectedItemIndex();
    Verod::Tests::MouseHarness harness (indicator.combo);
    harness.click ({ 21 * 5 + 10, 12 });
    Verod::Tests::pumpMessages (10);
    EXPECT_EQ (indicator.combo.getSelectedItemIndex(), polled);
    EXPECT_FALSE (indicator.combo.isPopupActive());
}

TEST (StepIndicator, HighlightsTheStepThatThePhraseOfTheProcessorPlays)
{
    struct Case
    {
        const char* label;
        bool backwards;
        int samples; // played since the phrase's trigger note
        double step; // the phrase's current step after them
        const char* shown;
    };
    // A step is 10 ms, one block of 512 samples.
    const Case cases[] = {
        { "just started", false, 100, 100.0 / 512.0, "1" },
        { "3.7 steps in", false, 3 * 512 + 358, 3.0 + 358.0 / 512.0, "4" },
        { "exactly on a step", false, 5 * 512, 5.0, "6" },
        { "backwards, a whole loop played", true, 16 * 512, 16.0, "16" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        WidgetParameters parameters;
        auto& manager = parameters.manager();
        manager.setValue ("syncPhrase_0", 0.0f, true);
        manager.setValue ("rateMs_0", 10.0f, true);
        manager.setValue ("directionPhrase_0", c.backwards ? 1.0f : 0.0f, true);
        manager.setValue ("loopPhrase_0", c.backwards ? 1.0f : 0.0f, true);

        auto& phrase = parameters.processor().getPhrasePlayer().getPhrase (0);
        StepIndicator indicator (phrase);

        // Stopped: whatever the caller selected goes at the first tick.
        indicator.combo.timerCallback();
        EXPECT_EQ (indicator.combo.getSelectedId(), 0);
        EXPECT_TRUE (indicator.highlightedCells().empty());

        play (c.samples, juce::MidiMessage::noteOn (1, k_triggerNoteOfPhrase0, 1.0f));
        ASSERT_TRUE (phrase.isRunning());
        EXPECT_DOUBLE_EQ (phrase.getCurrentStep(), c.step);
        indicator.combo.timerCallback();
        EXPECT_EQ (indicator.combo.getText(), juce::String (c.shown));
        EXPECT_EQ (indicator.highlightedCells(), std::vector<int> { indicator.combo.getSelectedItemIndex() });

        // Releasing the trigger stops the phrase; the next tick clears the highlight.
        play (WidgetParameters::k_block, juce::MidiMessage::noteOff (1, k_triggerNoteOfPhrase0));
        ASSERT_FALSE (phrase.isRunning());
        indicator.combo.timerCallback();
        EXPECT_EQ (indicator.combo.getSelectedId(), 0);
        EXPECT_TRUE (indicator.highlightedCells().empty());
    }
}
} // namespace
