// Pictures of the editor's views at 1x and 2x, the background painted under the component tree
// as the OpenGL frame does, written to snapshots/editor/ under the build directory.
#include "UI/Layout/EditorFixture.h"

#include <set>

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
        g.fillAll(juce::Colour::fromString("ff83c6b9"));
        m.getBackground().paintEntireComponent(g, false);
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
} // namespace
} // namespace Verod::Tests
