/*
 * Clicks through the preset browser of a live editor and checks that the preset box, the category
 * list, the preset list and the preset manager agree after each action. Tests that press rows
 * first click the preset box, which opens the window, and then find a row by its place in the
 * list's model. Expected names and counts rest on the preset files under presetRoot(), so a file
 * added or renamed there can change them. One test builds the window and the box by hand, because
 * it needs a processor that starts without the default preset.
 */
#include "UI/Layout/EditorFixture.h"
#include "UI/Style/Stylesheet.h"
#include "UI/WidgetHarness.h"

namespace Verod::Tests
{
namespace
{


class PresetBrowserTest : public EditorFixture
{
protected:
    Verod::UI::Preset::PresetWindow& window() { return main().getPresetWindow(); }
    PresetManager& presets() { return *m_processor->getPresetManager(); }
    // Reads the name from the box and not from the manager, so a box that failed to follow a load
    // is caught.
    juce::String shown() { return main().getPresetCombo().getShownPreset().getPresetName().toString(); }

    // Row n of the list is entry n of the model. With nothing selected the row is -1 and the
    // result is an empty string, so a lost selection fails as a wrong name and not as a read
    // outside the array.
    juce::String selectedRowName()
    {
        const auto row = window().getPresetList().getSelectedRow();
        const auto& rows = window().getPresetModel().getPresets();
        return row >= 0 && row < rows.size() ? rows[row].getPresetName().toString() : juce::String();
    }
};

// A plain TEST, because the default preset has to be gone before the processor is constructed and
// here the test itself decides that moment.
TEST(PresetBoxTest, ShowsNoPresetBeforeAnyLoad)
{
    // Without the default preset nothing is loaded at start.
    const auto init = presetRoot().getChildFile("Basic/-INIT-.cvlp");
    const auto aside = init.getSiblingFile("init.aside");
    // If the rename fails the test stops here, before it could judge a processor that still finds
    // the default preset.
    ASSERT_TRUE(init.moveFileTo(aside));
    {
        // The inner scope destroys the processor and the components while the file is still away.
        // The box is given the window and the closer, so it is declared after them and destroyed
        // before them.
        Verod::Plugin::PluginAudioProcessor processor;
        Verod::UI::Preset::WindowCloserComponent closer;
        Verod::UI::Preset::PresetWindow window(*processor.getPresetManager(), *processor.getFavoritesManager());
        Verod::UI::Preset::PresetCombo box(*processor.getPresetManager(), *processor.getFavoritesManager(), window, closer);
        EXPECT_EQ(box.getShownPreset().getPresetName().toString(), "No Preset");
        EXPECT_FALSE(box.getFavoriteButton().getToggleState());
    }
    ASSERT_TRUE(aside.moveFileTo(init));
}

TEST_F(PresetBrowserTest, CategoryRowsAndListGeometry)
{
    // The comparison is by order and by case, so a category that moves within the list fails as
    // well as one that is missing.
    const juce::StringArray expected { "All", "Basic", "Pads", "ambient", "Space", "Saved Presets", "Your Favorites" };
    EXPECT_EQ(window().getCategoryModel().getRows(), expected);
    // The two lists touch: 11 + 176 = 187, which is where the preset list begins. They share top
    // and height.
    EXPECT_EQ(window().getCategoryList().getBounds(), juce::Rectangle<int>(11, 51, 176, 451));
    EXPECT_EQ(window().getPresetList().getBounds(), juce::Rectangle<int>(187, 51, 353, 451));
    // Seven categories of 34 make 238, less than the 451 of the list, so each category row can be
    // clicked without scrolling.
    EXPECT_EQ(window().getCategoryList().getRowHeight(), 34);
    EXPECT_EQ(window().getPresetList().getRowHeight(), 34);
}

TEST_F(PresetBrowserTest, DefaultPresetIsShownAndSelected)
{
    EXPECT_EQ(shown(), "-INIT-");
    // With no row selected the index would be -1, for which StringArray gives an empty string, so
    // the check fails cleanly.
    EXPECT_EQ(window().getCategoryModel().getRows()[window().getCategoryList().getSelectedRow()], "Basic");
    EXPECT_EQ(selectedRowName(), "-INIT-");
}

TEST_F(PresetBrowserTest, SpacerRowReturnsToTheLastCategoryPressed)
{
    auto& list = window().getCategoryList();
    const auto& rows = window().getCategoryModel().getRows();
    // Clicks the middle of a row: "Pads" is row 2, so y is 2 * 34 + 17 = 85. The position counts
    // from the top of the list and holds only while it is not scrolled. A failed ASSERT in here
    // leaves the lambda, not the test.
    auto press = [&](const juce::String& name)
    {
        const auto row = rows.indexOf(name);
        ASSERT_GE(row, 0);
        click(list, { 60, row * list.getRowHeight() + 17 });
    };
    click(main().getPresetCombo(), { 200, 16 });
    // No category pressed yet: the spacer clears the selection and empties the presets.
    press("Space");
    EXPECT_EQ(list.getSelectedRow(), -1);
    EXPECT_EQ(window().getPresetModel().getPresets().size(), 0);

    press("Pads");
    EXPECT_EQ(window().getPresetModel().getPresets().size(), 2);
    // The same press as before, but now there is a category to return to, so the selection lands
    // on "Pads" instead of -1.
    press("Space");
    EXPECT_EQ(rows[list.getSelectedRow()], "Pads");
}

TEST_F(PresetBrowserTest, ClickingARowLoadsItAndTheBoxFollows)
{
    click(main().getPresetCombo(), { 200, 16 });
    ASSERT_TRUE(window().isVisible());
    const auto& rows = window().getPresetModel().getPresets();
    // The place of the file in the list is looked up by comparing presets, since it depends on how
    // the list is ordered. A preset that is not listed gives -1.
    const int target = rows.indexOf(presets().createPresetFromFile(presetRoot().getChildFile("Basic/Bright.cvlp")));
    ASSERT_GE(target, 0);
    // A ListBox may return null for a row that is not on screen, hence the check before the click.
    auto* row = window().getPresetList().getComponentForRowNumber(target);
    ASSERT_NE(row, nullptr);
    click(*row, { 150, 17 });
    EXPECT_EQ(shown(), "Bright");
    EXPECT_EQ(selectedRowName(), "Bright");
}

// The pointer enters the row through its child button. If only the button's area were repainted,
// the buffered picture would keep the plain background beside it and the pixel checks would fail.
TEST_F(PresetBrowserTest, ARowIsHighlightedWholeWhenThePointerGoesStraightOntoItsHeart)
{
    click(main().getPresetCombo(), { 200, 16 });
    ASSERT_TRUE(window().isVisible());
    const auto& rows = window().getPresetModel().getPresets();
    const int target = rows.indexOf(presets().createPresetFromFile(presetRoot().getChildFile("Basic/Bright.cvlp")));
    ASSERT_GE(target, 0);
    auto* row = dynamic_cast<Verod::UI::Preset::PresetWindow::PresetModel::PresetListComp*>(
        window().getPresetList().getComponentForRowNumber(target));
    ASSERT_NE(row, nullptr);
    // The row must not be selected already, so that the colour read later comes from the hover and
    // not from a selection.
    ASSERT_NE(selectedRowName(), "Bright");
    auto& heart = row->getFavoriteButton();

    // Drawn through a picture of the window that, like the screen, redraws only what was
    // repainted since the last frame.
    window().setBufferedToImage(true);
    // The picture is taken of the parent, so that the window is painted through its buffered
    // image. Its origin is the window's top left corner at scale 1, which lets a point in window
    // coordinates serve as a pixel position.
    const auto frame = [this] { return main().createComponentSnapshot(window().getBounds(), true, 1.0f); };
    ScopedDisplayPointer pointer;
    // Moves the display pointer in screen coordinates, then hands the peer the same position in
    // the editor's coordinates. The static time is set once and grows by 50 ms a call, so later
    // events carry later times.
    const auto pointTo = [this, &pointer](juce::Component& component, juce::Point<int> local)
    {
        pointer.moveTo(component.localPointToGlobal(local));
        static juce::int64 time = juce::Time::currentTimeMillis();
        m_editor->getPeer()->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse,
                                              m_editor->getLocalPoint(&component, local).toFloat(), juce::ModifierKeys(),
                                              juce::MouseInputSource::defaultPressure,
                                              juce::MouseInputSource::defaultOrientation, time += 50);
    };
    pointTo(window(), { 300, 20 }); // the header, outside every row
    // Fills the buffered image while no row is hovered. Without this frame the next one would be
    // painted whole, and a missing repaint would go unnoticed.
    frame();
    pointTo(heart, heart.getLocalBounds().getCentre());
    ASSERT_TRUE(heart.isMouseOver());
    const auto image = frame();

    // Far from the heart and just beside it on either side: all the row's highlight.
    const auto inFrame = [&](juce::Point<int> local) { return window().getLocalPoint(row, local); };
    const auto centreY = row->getHeight() / 2;
    for (const auto& at : { juce::Point<int>(row->getWidth() - 30, centreY), juce::Point<int>(heart.getRight() + 3, centreY),
                            juce::Point<int>(heart.getX() - 3, centreY) })
    {
        SCOPED_TRACE(at.toString());
        const auto p = inFrame(at);
        EXPECT_EQ(image.getPixelAt(p.x, p.y), Verod::UI::Stylesheet::PRESET_PST_HOVER_BG);
    }
    writeSnapshot(image, snapshotFolder("editor").getChildFile("preset-row-heart-hover.png"));
    window().setBufferedToImage(false);
}

TEST_F(PresetBrowserTest, StepsWrapAroundAndTheSelectionFollows)
{
    const auto all = presets().getPresetsInCategory(PresetManager::AllCat);
    ASSERT_FALSE(all.isEmpty());
    juce::StringArray visited;
    // With presets a, b, c and a current, the n + 1 = 4 steps visit b, c, a, b, so visited[0]
    // equals visited[3]. The preset current at the start does not matter, as the first name is
    // recorded after the first step.
    for (int i = 0; i < all.size() + 1; ++i)
    {
        click(main().getNextPresetButton());
        visited.add(shown());
        EXPECT_EQ(selectedRowName(), shown());
        // The steps cover the presets of all categories, yet the category selected is the one the
        // current preset belongs to.
        EXPECT_EQ(window().getCategoryModel().getRows()[window().getCategoryList().getSelectedRow()],
                  presets().getCurrentPreset().getPresetCategory().toString());
    }
    // One more step than there are presets comes back to the first one visited.
    EXPECT_EQ(visited[0], visited[all.size()]);
    // Goes back over the same wrap: in the example, from b to a, which is visited[2].
    click(main().getPreviousPresetButton());
    EXPECT_EQ(shown(), visited[all.size() - 1]);
}

// A favourite set while one preset is loaded must count for the other of the same name, and
// clearing it from the second must clear it for the first.
TEST_F(PresetBrowserTest, PresetsOfOneNameShareOneHeart)
{
    const auto pads = presets().createPresetFromFile(presetRoot().getChildFile("Pads/Shared.cvlp"));
    const auto ambient = presets().createPresetFromFile(presetRoot().getChildFile("ambient/Shared.cvlp"));
    ASSERT_TRUE(presets().loadPreset(pads));
    auto& heart = main().getPresetCombo().getFavoriteButton();
    // The click toggles, so the rest holds only if the name starts out as no favourite.
    ASSERT_FALSE(heart.getToggleState());
    click(heart);
    EXPECT_TRUE(m_processor->getFavoritesManager()->isFavorite(ambient));
    ASSERT_TRUE(presets().loadPreset(ambient));
    EXPECT_TRUE(heart.getToggleState());
    click(heart);
    EXPECT_FALSE(m_processor->getFavoritesManager()->isFavorite(pads));
}

TEST_F(PresetBrowserTest, APresetSavedThroughTheOverlayIsListedAtOnce)
{
    auto& list = window().getCategoryList();
    const auto& rows = window().getCategoryModel().getRows();
    click(main().getPresetCombo(), { 200, 16 });
    click(list, { 60, rows.indexOf("Saved Presets") * list.getRowHeight() + 17 });
    ASSERT_EQ(window().getPresetModel().getPresets().size(), 1);

    click(main().getSaveButton());
    auto& overlay = main().getSaveScreen();
    ASSERT_TRUE(overlay.isVisible());
    overlay.getNameField().setText("Take 2", true);
    click(overlay.getSaveButton());
    const auto saved = presetRoot().getChildFile("Saved Presets/Take 2.cvp");
    // Reads the model afresh at each call, so it can be polled while the rows are being replaced.
    const auto listed = [this]
    {
        for (const auto& preset : window().getPresetModel().getPresets())
            if (preset.getPresetName().toString() == "Take 2")
                return true;
        return false;
    };
    // The library finds the new file after the save has made it current: the rows follow the
    // list's change notice and the new preset is highlighted.
    EXPECT_TRUE(pumpUntil(listed));
    EXPECT_EQ(selectedRowName(), "Take 2");

    // Removed from disk, it leaves the list on the next rescan without another category press.
    ASSERT_TRUE(saved.deleteFile());
    presets().rescanAndUpdate();
    // The removal is waited for too, since the rows need not have changed yet when the rescan call
    // returns.
    EXPECT_TRUE(pumpUntil([&listed] { return ! listed(); }));
}
} // namespace
} // namespace Verod::Tests
