// Pictures of the editor's views at 1x and 2x, the background painted under the component tree
// as the OpenGL frame does while the visualiser runs, written to snapshots/editor/ under the build directory.
#include "UI/Layout/EditorFixture.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

namespace Verod::Tests
{
namespace
{
class EditorSnapshotTest : public EditorFixture
{
protected:
    juce::Image picture(float scale)
    {
        auto& m = main();
        juce::Image image(juce::Image::ARGB, juce::roundToInt(1224 * scale), juce::roundToInt(800 * scale), true);
        juce::Graphics g(image);
        g.addTransform(juce::AffineTransform::scale(scale));
        // The frame paints the background only while the context is attached; otherwise the
        // main component paints it itself.
        if (m.getOpenGLContext().isAttached())
        {
            g.fillAll(juce::Colour::fromString("ff83c6b9"));
            m.getBackground().paintEntireComponent(g, false);
        }
        m.paintEntireComponent(g, false);
        return image;
    }

    void save(const juce::String& name)
    {
        const auto folder = juce::File(VEROD_SNAPSHOT_DIR).getChildFile("editor");
        folder.createDirectory();
        for (float scale : { 1.0f, 2.0f })
        {
            const auto image = picture(scale);
            const auto file = folder.getChildFile(name + (scale > 1.0f ? "@2x" : "") + ".png");
            file.deleteFile();
            juce::FileOutputStream out(file);
            ASSERT_TRUE(out.openedOk());
            ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(image, out));
            // Not one flat colour: the background and the controls were drawn.
            std::set<juce::uint32> colours;
            for (int y = 0; y < image.getHeight(); y += 16)
                for (int x = 0; x < image.getWidth(); x += 16)
                    colours.insert(image.getPixelAt(x, y).getARGB());
            EXPECT_GT(colours.size(), 20u);
        }
    }
};

TEST_F(EditorSnapshotTest, Views)
{
    auto& m = main();
    save("perform");
    click(m.getEffectsButton());
    save("effects-popup");
    click(m.getEffectsButton());
    click(m.getBanksButton());
    save("bank-view");
    click(m.getBanksButton());
    click(m.getKeyChooserBox());
    save("key-chooser");
    click(m.getKeyChooserBox());
    click(m.getPresetCombo(), { 200, 16 });
    save("preset-window");
    click(m.getWindowCloser(), { 100, 100 });
    click(m.getSaveButton());
    save("save-overlay");
    click(m.getSaveButton());
    click(m.getInfoButton());
    // A tip shows after the pointer rests on a control; show it directly.
    m.getTooltipWindow().displayTip(m.localPointToGlobal(juce::Point<int>(130, 380)),
                                    m.getMacroKnob(0).getTooltip());
    save("tooltip");
    m.getTooltipWindow().hideTip();
    m.toggleVisualiser();
    save("visualiser-off");
    m.toggleVisualiser();
}

// How much a region's lightness varies: a control that melts into what lies behind it, or a
// label that melts into its key, leaves little.
double lightnessSpread(const juce::Image& image, juce::Rectangle<int> region)
{
    double sum = 0.0, sumOfSquares = 0.0;
    int count = 0;
    for (int y = region.getY(); y < region.getBottom(); ++y)
        for (int x = region.getX(); x < region.getRight(); ++x)
        {
            const double lightness = image.getPixelAt(x, y).getPerceivedBrightness();
            sum += lightness;
            sumOfSquares += lightness * lightness;
            ++count;
        }
    if (count == 0)
        return 0.0;
    const double mean = sum / count;
    return std::sqrt(std::max(0.0, sumOfSquares / count - mean * mean));
}

TEST_F(EditorSnapshotTest, StoppedVisualiserKeepsEveryControlAsReadableAsTheRunningOne)
{
    auto& m = main();
    auto& keyboard = m.getKeyboardSection().getKeyboard();
    // Each control with a little of the surface around it, and each black key's label against
    // the key (the upper half of the key's inner area, where the label is drawn).
    std::vector<std::pair<juce::String, juce::Rectangle<int>>> controls;
    const auto around = [&](const juce::String& name, juce::Component& control)
    { controls.emplace_back(name, m.getLocalArea(&control, control.getLocalBounds()).expanded(3)); };
    around("previous preset", m.getPreviousPresetButton());
    around("next preset", m.getNextPresetButton());
    around("preset box", m.getPresetCombo());
    for (int key = 0; key < 14; ++key)
        around("white key " + juce::String(key), keyboard.getSampleKey(key));
    for (int key = 0; key < 10; ++key)
    {
        auto& black = keyboard.getBlackKey(key);
        const juce::Rectangle<int> label(9, 10, black.getWidth() - 18, (black.getHeight() - 14) / 2);
        controls.emplace_back("black key label " + juce::String(key), m.getLocalArea(&black, label));
    }

    // The normal size and the smallest the window allows (612 x 400).
    for (const float scale : { 1.0f, 0.5f })
    {
        const auto running = picture(scale);
        m.toggleVisualiser();
        const auto stopped = picture(scale);
        m.toggleVisualiser();
        for (const auto& [name, area] : controls)
        {
            SCOPED_TRACE(name + " at scale " + juce::String(scale));
            const auto region = (area.toFloat() * scale).getSmallestIntegerContainer();
            const double whileRunning = lightnessSpread(running, region);
            ASSERT_GT(whileRunning, 0.01) << "nothing to read while the visualiser runs";
            EXPECT_GE(lightnessSpread(stopped, region), 0.9 * whileRunning);
        }
    }
}
} // namespace
} // namespace Verod::Tests
