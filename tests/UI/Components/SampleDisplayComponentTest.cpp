/*
 * Drives a waveform display with parameter writes and simulated mouse gestures, then reads back
 * its grid, transients, outline columns, handle hits and tooltips. The processor is held by
 * reference, so what a test writes to its parameters or state tree outlives the display. The test
 * class therefore resets four parameters on construction, and the test that binds a key to another
 * sample removes that property at its end. Expected positions follow from the display's width and
 * a sample of 96000 frames with bursts at 24000 and 60000.
 */
#include "UI/Components/SampleDisplayComponent.h"

#include "Plugin/BankStateHandler.h"
#include "UI/Components/ComponentsFixture.h"

#include <gtest/gtest.h>

using Verod::Tests::ComponentsFixture;
using Verod::UI::Components::SampleDisplayComponent;

namespace
{
class SampleDisplayComponentTest : public ::testing::Test
{
protected:
    SampleDisplayComponentTest() : processor(ComponentsFixture::processor()), params(processor.getSampleParameterSet(0))
    {
        // The processor outlives a single test, so a start of 0.5 left by an earlier one would
        // otherwise move the handle that the next test presses.
        for (const auto which : { SampleParamSet::SampleStart, SampleParamSet::SampleEnd, SampleParamSet::Grid,
                                  SampleParamSet::Snap })
            manager().resetParamToDefault(id(which));
    }

    // The width sets the scale of the callers' numbers: at 400 px a sample position of 0.25 lies
    // at x = 100.
    std::unique_ptr<SampleDisplayComponent> make(int width, int height, int keyNumber = 1)
    {
        auto display = std::make_unique<SampleDisplayComponent>(processor, params, activeBank(), keyNumber);
        display->setSize(width, height);
        return display;
    }

    std::shared_ptr<Verod::Core::Sampler::SampleBank> activeBank()
    {
        auto& banks = processor.getSampleBankManager();
        return banks.getSampleBank(banks.getActiveSampleBankId());
    }

    ParameterManager& manager() { return processor.getParameterManager(); }
    juce::String id(SampleParamSet::Parameter which) const { return params.getParam(which).id; }
    float value(SampleParamSet::Parameter which) { return manager().getValue(id(which)); }
    // Takes the value in the parameter's own units, such as 3 for a grid index or 0.5 for halfway
    // through the sample.
    void set(SampleParamSet::Parameter which, float plain) { manager().setValue(id(which), plain, true); }

    Verod::Plugin::PluginAudioProcessor& processor;
    const SampleParamSet& params;
};
} // namespace

TEST_F(SampleDisplayComponentTest, GridFollowsTheTempoAndTheDivision)
{
    // The fixture's samples are 2 s long without a tempo, so they show at 120 BPM: one bar.
    struct Case
    {
        // With one bar as the whole sample, 4 cells make index 3 a quarter of the bar, 1 cell
        // makes index 5 the full bar and 32 cells make index 0 a thirty-second.
        int gridIndex;
        int cells;
    };
    auto display = make(400, 100);
    ASSERT_EQ(display->getPreviewBuffer().getNumSamples(), ComponentsFixture::k_sampleFrames);
    for (const auto& c : { Case { 3, 4 }, Case { 5, 1 }, Case { 0, 32 } })
    {
        set(SampleParamSet::Grid, static_cast<float>(c.gridIndex));
        // No message loop runs between the write and this read, so the new grid has to be in place
        // by the time the getters return.
        const auto& cells = display->getGridCells();
        const auto& lines = display->getGridLines();
        ASSERT_EQ(static_cast<int>(cells.size()), c.cells) << c.gridIndex;
        ASSERT_EQ(lines.size(), cells.size() + 1);
        // Four cells give a pitch of 100 px: cells start at 0, 100, 200 and 300 and are 99 px
        // wide, which leaves 1 px for the line. The fifth line closes the grid at 400.
        const float pitch = 400.0f / static_cast<float>(c.cells);
        for (size_t i = 0; i < cells.size(); ++i)
        {
            EXPECT_NEAR(cells[i].getX(), pitch * static_cast<float>(i), 1e-3f);
            EXPECT_NEAR(cells[i].getWidth(), pitch - 1.0f, 1e-3f);
            EXPECT_NEAR(lines[i], pitch * static_cast<float>(i), 1e-3f);
        }
        EXPECT_NEAR(lines.back(), 400.0f, 1e-3f);
    }
}

TEST_F(SampleDisplayComponentTest, DraggedHandlesSnapAsTheSnapModeSays)
{
    auto display = make(400, 100);
    const auto& transients = display->getTransients();
    // Both entries are indexed below, so a wrong count has to stop the test. Positions are
    // fractions of the sample's length, and the tolerance of 0.01 is 960 frames.
    ASSERT_EQ(transients.size(), 2u);
    EXPECT_NEAR(transients[0], 24000.0f / 96000.0f, 0.01f);
    EXPECT_NEAR(transients[1], 60000.0f / 96000.0f, 0.01f);

    Verod::Tests::MouseHarness harness(*display);
    // The start handle is grabbed 3 px inside its left edge; the pointer's x less 3 is written.
    const auto dragStartTo = [&](float x) {
        // The handle is looked up on each call because the drag before and the reset after it have
        // moved it.
        const float handle = display->getStartHandle().getX();
        harness.press({ handle + 3.0f, 50.0f });
        harness.drag({ x + 3.0f, 50.0f });
        harness.release({ x + 3.0f, 50.0f });
        return value(SampleParamSet::SampleStart);
    };
    struct Case
    {
        int snap;
        float x;
        float expected;
    };
    // Snapping writes the detected position, so the cases expect that and not the nominal 0.25 or
    // 0.625.
    const float t0 = transients[0];
    const float t1 = transients[1];
    // Snap 0 goes to the nearest grid line, here 100 px apart: 140 goes to 100, which is 0.25, and
    // 160 to 200, which is 0.5. Snap 1 goes to the nearest transient with both sample ends as
    // targets too, so 390 ends at 1.0. Snap 2 writes the position as it is, limited to the sample:
    // 500 px gives 1.0.
    for (const auto& c : { Case { 0, 50.0f, 0.25f },  // midway between two lines: the later one
                           Case { 0, 140.0f, 0.25f }, Case { 0, 160.0f, 0.5f }, Case { 0, -30.0f, 0.0f },
                           Case { 1, 40.0f, 0.0f }, // before the first transient
                           Case { 1, 400.0f * (t0 + 0.01f), t0 }, Case { 1, 400.0f * (t1 - 0.01f), t1 },
                           Case { 1, 390.0f, 1.0f }, Case { 2, 123.0f, 123.0f / 400.0f }, Case { 2, 500.0f, 1.0f } })
    {
        set(SampleParamSet::Snap, static_cast<float>(c.snap));
        EXPECT_NEAR(dragStartTo(c.x), c.expected, 2e-6f) << "snap " << c.snap << " at " << c.x;
        set(SampleParamSet::SampleStart, 0.0f);
    }
}

TEST_F(SampleDisplayComponentTest, OverlappingHandleAreasGoToTheNearerHandle)
{
    auto display = make(400, 100);
    set(SampleParamSet::SampleStart, 0.5f);
    set(SampleParamSet::SampleEnd, 0.52f); // start handle at 200..207, end handle at 201..208
    struct Case
    {
        float x;
        // 0 is the start handle, 1 the end handle and -1 neither.
        int handle;
    };
    // The areas reach 10 px past the outer edges: 190 still hits and 189.5 does not, 217.5 hits
    // and 218 does not. The handle centres are 203.5 and 204.5, so 204 is equally far from both
    // and goes to the start handle.
    for (const auto& c : { Case { 189.5f, -1 }, Case { 190.0f, 0 }, Case { 203.0f, 0 }, Case { 204.0f, 0 },
                           Case { 205.0f, 1 }, Case { 217.5f, 1 }, Case { 218.0f, -1 } })
        EXPECT_EQ(display->getHandleIndexForMouse({ c.x, 50.0f }), c.handle) << c.x;
}

TEST_F(SampleDisplayComponentTest, OutlineFollowsTheAudioAcrossTheWholeWidth)
{
    auto display = make(1000, 100);
    const auto& ranges = display->getColumnRanges(0);
    ASSERT_EQ(ranges.size(), 1001u);
    // Silence has equal minimum and maximum, so its range has no length. The first burst starts at
    // 24000 of 96000 samples, which is column 250; the search for the second begins at column 500
    // to pass over it.
    const auto firstLoud = std::find_if(ranges.begin(), ranges.end(), [](auto r) { return r.getLength() > 0.0f; });
    // The second burst starts at 60000 of 96000 samples: column 625 of 1000.
    const auto secondBurst = std::find_if(ranges.begin() + 500, ranges.end(), [](auto r) { return r.getLength() > 0.0f; });
    EXPECT_EQ(firstLoud - ranges.begin(), 250);
    EXPECT_EQ(secondBurst - ranges.begin(), 625);

    // No width: nothing to reduce into, and nothing divides by it.
    display->setSize(0, 100);
    EXPECT_TRUE(display->getColumnRanges(0).empty());
    // Painting at zero width has no expected picture; the call only has to return.
    Verod::Tests::render(*display);
}

TEST_F(SampleDisplayComponentTest, NoBankShowsNoGridAndNamesSampleZero)
{
    // Built directly, since make() passes the active bank and this test needs none.
    SampleDisplayComponent display(processor, params, nullptr, 1);
    display.setSize(300, 80);
    EXPECT_TRUE(display.getGridCells().empty());
    EXPECT_TRUE(display.getTransients().empty());

    set(SampleParamSet::Snap, 0.0f);
    Verod::Tests::MouseHarness harness(display);
    harness.move({ 150.0f, 40.0f });
    EXPECT_EQ(display.getTooltip(), "Waveform Display : Bank 1 Sample 0\n");
    // The start is at 0, so its handle lies at the left edge and x = 3 grabs it.
    harness.press({ 3.0f, 40.0f });
    harness.drag({ 50.0f, 40.0f });
    harness.release({ 50.0f, 40.0f });
    EXPECT_FLOAT_EQ(value(SampleParamSet::SampleStart), 1.0f); // grid mode without cells
}

TEST_F(SampleDisplayComponentTest, TooltipNamesTheBoundSample)
{
    auto& state = manager().getAPVTS().state;
    // Key index 0 belongs to key number 1, the one make() uses unless told otherwise.
    const auto property = Verod::Plugin::BankStateHandler::getIdForKeyIndex(0);
    // Sample ids count from 1 with 14 to a bank: 15 is the first of bank 2 and 28 its last.
    for (const auto& [sampleId, text] : { std::pair { 15, "Bank 2 Sample 1" }, std::pair { 28, "Bank 2 Sample 14" } })
    {
        state.setProperty(property, sampleId, nullptr);
        auto display = make(300, 80);
        Verod::Tests::MouseHarness harness(*display);
        harness.move({ 150.0f, 40.0f });
        EXPECT_EQ(display->getTooltip(), juce::String("Waveform Display : ") + text + "\n");
        // x = 2 lies on the start handle, whose own text replaces the waveform's.
        harness.move({ 2.0f, 40.0f });
        EXPECT_EQ(display->getTooltip(), "Sample Starting Point : Set the start point of the sample.");
    }
    // Later tests use the same state tree and would otherwise find key 1 still bound to sample 28.
    state.removeProperty(property, nullptr);
}

TEST_F(SampleDisplayComponentTest, Snapshot)
{
    auto display = make(600, 120);
    set(SampleParamSet::SampleStart, 0.1f);
    set(SampleParamSet::SampleEnd, 0.8f);
    set(SampleParamSet::Grid, 2.0f);
    const auto folder = Verod::Tests::snapshotFolder("components");
    for (const float scale : { 1.0f, 2.0f })
    {
        const auto image = Verod::Tests::render(*display, scale);
        // The picture is not compared with a reference; the test only fails if nothing was
        // painted.
        EXPECT_FALSE(Verod::Tests::paintedArea(image).isEmpty());
        Verod::Tests::writeSnapshot(image, folder.getChildFile("waveform_grid_trim@" + juce::String(static_cast<int>(scale)) + "x.png"));
    }
}
