/*
 * Drives the key chooser's panel and field with simulated clicks and checks them against the
 * processor's key and the stored octave offset. Tests call build(), which sets the processor's key
 * and then makes the panel and the field that works on it; clicks go in through a mouse harness,
 * and results are read from row labels, toggle states and the processor. The processor outlives a
 * single test, so key and offset are put back afterwards. A state load reaches the panel through
 * the message queue, so the test for it must pump messages before it looks.
 */
#include "UI/Components/KeyChoiceComponent.h"

#include "Plugin/Constants.h"
#include "UI/Components/ComponentsFixture.h"

#include <gtest/gtest.h>

#include <memory>

using Verod::Core::Music::Key;
using Verod::Core::Music::MajorScale;
using Verod::Core::Music::MinorScale;
using Verod::Core::Music::NoteName;
using Verod::Tests::ComponentsFixture;
using Verod::UI::Components::KeyChoiceComboBox;
using Verod::UI::Components::KeyChoicePopupMenu;

namespace
{
class KeyChoiceComponentTest : public ::testing::Test
{
protected:
    // The field was built on the panel, so it goes first. The processor is reset once both are
    // gone, which gives the next test C major and no stored octave offset.
    ~KeyChoiceComponentTest() override
    {
        field.reset();
        panel.reset();
        processor.setSamplerKey(Key(NoteName::C, MajorScale));
        state().removeProperty(Verod::Plugin::Constants::OCT_OFFSET_ID, nullptr);
    }

    // Builds the chooser as the editor does: panel, then field; the panel at 175 x 550.
    void build(const Key& processorKey)
    {
        // The key has to be set before the panel is made, since the tests expect the rows to
        // centre on it straight after construction.
        processor.setSamplerKey(processorKey);
        panel = std::make_unique<KeyChoicePopupMenu>(processor);
        field = std::make_unique<KeyChoiceComboBox>(processor, *panel);
        panel->setSize(175, 550);
        field->setSize(83, 29);
    }

    // A ValueTree is a reference-counted handle, so setting a property on the returned copy
    // changes the plugin's own state.
    juce::ValueTree state() { return processor.getParameterManager().getAPVTS().state; }
    std::vector<juce::String> rowTexts()
    {
        std::vector<juce::String> texts;
        for (int i = 0; i < 12; ++i)
            texts.push_back(panel->getRow(i).m_keyLabel.getText() + " " + panel->getRow(i).m_modeLabel.getText());
        return texts;
    }
    // Gives back every highlighted row rather than the first, so a comparison with a one-element
    // list also fails when no row or a second one is lit.
    std::vector<int> highlightedRows()
    {
        std::vector<int> rows;
        for (int i = 0; i < 12; ++i)
            if (panel->getRow(i).m_isSelected)
                rows.push_back(i);
        return rows;
    }

    Verod::Plugin::PluginAudioProcessor& processor { ComponentsFixture::processor() };
    // Declared before the field, so that the field is also destroyed first if the members are left
    // to clean up by themselves.
    std::unique_ptr<KeyChoicePopupMenu> panel;
    std::unique_ptr<KeyChoiceComboBox> field;
};
} // namespace

TEST_F(KeyChoiceComponentTest, RowsCentreOnTheProcessorsKey)
{
    struct Case
    {
        Key key;
        std::vector<juce::String> rows;
        juce::String field;
    };
    // The processor's key belongs in row 6, with the rows climbing by semitones and wrapping after
    // B. For C major, row 0 is six semitones below C, which is F#, and row 11 is five above, which
    // is F.
    const std::vector<Case> cases {
        { Key(NoteName::C, MajorScale),
          { "F# Maj", "G Maj", "G# Maj", "A Maj", "A# Maj", "B Maj", "C Maj", "C# Maj", "D Maj", "D# Maj", "E Maj", "F Maj" },
          "C Maj" },
        { Key(NoteName::A, MinorScale),
          { "D# Min", "E Min", "F Min", "F# Min", "G Min", "G# Min", "A Min", "A# Min", "B Min", "C Min", "C# Min", "D Min" },
          "A Min" },
    };
    for (const auto& c : cases)
    {
        build(c.key);
        EXPECT_EQ(rowTexts(), c.rows) << c.field;
        EXPECT_EQ(highlightedRows(), std::vector<int> { 6 }) << c.field;
        EXPECT_EQ(panel->getMajorTab().getToggleState(), c.key.isMajor());
        EXPECT_EQ(panel->getMinorTab().getToggleState(), !c.key.isMajor());
        EXPECT_EQ(field->getSelectedKeyText(), c.field);
        // build() replaces the panel before the field. Without these resets the second case would
        // destroy the first panel while the old field still worked on it.
        field.reset();
        panel.reset();
    }
}

TEST_F(KeyChoiceComponentTest, PressingARowSetsTheProcessorsKey)
{
    build(Key(NoteName::C, MajorScale));
    // JUCE components start out invisible and build() leaves the panel that way, so it is opened
    // before it gets clicks.
    panel->setVisible(true);
    Verod::Tests::MouseHarness harness(*panel);
    // Rows start at y 73 and are 33 high, so row 2 covers 139 to 172 and the click lands at 154.
    // Counting from F# in row 0, it holds G#.
    harness.click({ 60.0f, 73.0f + 33.0f * 2 + 15.0f }); // row 2: G#
    EXPECT_EQ(processor.getSamplerKey().getRoot().getName(), NoteName::GSharp);
    EXPECT_TRUE(processor.getSamplerKey().isMajor());
    EXPECT_EQ(field->getSelectedKeyText(), "G# Maj");
    // The highlight moves to row 2 and the list stays where it was: a click in the panel does not
    // centre the rows again.
    EXPECT_EQ(highlightedRows(), std::vector<int> { 2 });
    EXPECT_TRUE(panel->isVisible());

    // The minor tab re-keys the rows around the same centre; the key itself stays.
    harness.click(panel->getMinorTab().getBounds().getCentre().toFloat());
    // Row 6 held C major, and its relative minor, A, takes its place. The rows therefore follow
    // the old centre and not the G# just chosen.
    EXPECT_EQ(panel->getRow(6).m_keyLabel.getText(), "A");
    EXPECT_EQ(processor.getSamplerKey().getRoot().getName(), NoteName::GSharp);
}

TEST_F(KeyChoiceComponentTest, OctaveButtonsStepBetweenMinusOneAndOne)
{
    // Starts from an offset outside -1 to 1, for which neither button may be lit.
    state().setProperty(Verod::Plugin::Constants::OCT_OFFSET_ID, 2, nullptr);
    build(Key(NoteName::C, MajorScale));
    EXPECT_FALSE(panel->getOctaveUpButton().getToggleState());
    EXPECT_FALSE(panel->getOctaveDownButton().getToggleState());

    Verod::Tests::MouseHarness harness(*panel);
    // Clicks the middle of a button and returns the offset then stored, so each expectation below
    // reads as one step from the value before it.
    const auto press = [&](juce::Button& button) {
        harness.click(button.getBounds().getCentre().toFloat());
        return static_cast<int>(state().getProperty(Verod::Plugin::Constants::OCT_OFFSET_ID));
    };
    auto& up = panel->getOctaveUpButton();
    auto& down = panel->getOctaveDownButton();
    EXPECT_EQ(press(up), 0); // from the stored 2
    EXPECT_EQ(press(up), 1);
    EXPECT_TRUE(up.getToggleState());
    // Pressing up at 1 goes back to 0 instead of on to 2, so the lit button works as its own off
    // switch.
    EXPECT_EQ(press(up), 0);
    EXPECT_EQ(press(down), -1);
    EXPECT_TRUE(down.getToggleState());
    EXPECT_EQ(press(up), 0);
    EXPECT_FALSE(up.getToggleState() || down.getToggleState());
    EXPECT_EQ(processor.getOctaveOffset(), 0);
}

TEST_F(KeyChoiceComponentTest, PanelLayoutAtTheEditorsSize)
{
    build(Key(NoteName::C, MajorScale));
    EXPECT_EQ(panel->getScaleTitle().getBounds(), juce::Rectangle<int>(21, 3, 74, 37));
    EXPECT_EQ(panel->getCloseButton().getBounds(), juce::Rectangle<int>(129, 15, 13, 13));
    EXPECT_EQ(panel->getMajorTab().getBounds(), juce::Rectangle<int>(11, 40, 74, 33));
    EXPECT_EQ(panel->getMinorTab().getBounds(), juce::Rectangle<int>(85, 40, 75, 33));
    // The rows follow the tabs without a gap (40 + 33 = 73) and end at 73 + 12 * 33 = 469, three
    // pixels above the octave title.
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(panel->getRow(i).getBounds(), juce::Rectangle<int>(12, 73 + 33 * i, 148, 33)) << i;
    EXPECT_EQ(panel->getOctaveTitle().getBounds(), juce::Rectangle<int>(11, 472, 74, 33));
    EXPECT_EQ(panel->getOctaveDownButton().getBounds(), juce::Rectangle<int>(97, 474, 24, 28));
    EXPECT_EQ(panel->getOctaveUpButton().getBounds(), juce::Rectangle<int>(121, 474, 24, 28));
    EXPECT_EQ(field->getIconBounds(), juce::Rectangle<float>(0, 2, 25, 25));
}

TEST_F(KeyChoiceComponentTest, FieldShowsAndHidesThePanelAndTheCloseButtonHidesIt)
{
    build(Key(NoteName::C, MajorScale));
    Verod::Tests::MouseHarness harness(*field);
    int presses = 0;
    // The callback has to run on both clicks, the one that opens the panel and the one that closes
    // it.
    field->onMouseDown = [&presses] { ++presses; };
    harness.click({ 40.0f, 15.0f });
    EXPECT_TRUE(panel->isVisible());
    harness.click({ 40.0f, 15.0f });
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(presses, 2);

    panel->setVisible(true);
    Verod::Tests::MouseHarness panelHarness(*panel);
    panelHarness.click(panel->getCloseButton().getBounds().getCentre().toFloat());
    EXPECT_FALSE(panel->isVisible());
}

// A load shows the loaded key's row highlighted under its own tab, whatever tab the user left
// the panel on before it.
TEST_F(KeyChoiceComponentTest, RestoredStateShowsTheKeyThatPlays)
{
    struct Case
    {
        const char* label;
        Key before;
        const char* tabBefore; // clicked, with the panel open, before the load; null for none
        Key loaded;
        juce::String field;
    };
    // Clicking a tab changes the list but not the key. In the first case the load therefore brings
    // back the key already set, and the panel must still return from the major tab to the minor
    // one.
    const Case cases[] {
        { "same key, other tab", Key(NoteName::E, MinorScale), "Major", Key(NoteName::E, MinorScale), "E Min" },
        { "minor key over a major list", Key(NoteName::C, MajorScale), nullptr, Key(NoteName::D, MinorScale), "D Min" },
        { "major key, its tab already on", Key(NoteName::E, MinorScale), "Major", Key(NoteName::G, MajorScale), "G Maj" },
        { "major key, tab switched away", Key(NoteName::C, MajorScale), "Minor", Key(NoteName::F, MajorScale), "F Maj" },
    };
    for (const auto& c : cases)
    {
        // The state is saved before build(), because build() overwrites the processor's key with
        // the one the case starts from.
        processor.setSamplerKey(c.loaded);
        state().setProperty(Verod::Plugin::Constants::OCT_OFFSET_ID, -1, nullptr);
        juce::MemoryBlock saved;
        processor.getStateInformation(saved);
        // With the offset removed again, the octave-down button checked at the end can only be lit
        // by the load.
        state().removeProperty(Verod::Plugin::Constants::OCT_OFFSET_ID, nullptr);

        build(c.before);
        if (c.tabBefore != nullptr)
        {
            panel->setVisible(true);
            Verod::Tests::MouseHarness harness(*panel);
            auto& tab = juce::String(c.tabBefore) == "Major" ? panel->getMajorTab() : panel->getMinorTab();
            harness.click(tab.getBounds().getCentre().toFloat());
            panel->setVisible(false);
        }

        processor.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
        // The panel picks the key up in a message posted by the load: one posted after it runs later.
        const auto settled = std::make_shared<bool>(false);
        // The lambda shares ownership of the flag, so it can still run without harm if the wait
        // gives up and the test returns first.
        juce::MessageManager::callAsync([settled] { *settled = true; });
        ASSERT_TRUE(Verod::Tests::pumpMessagesUntil([settled] { return *settled; })) << c.label;

        EXPECT_EQ(processor.getSamplerKey().getRoot().getName(), c.loaded.getRoot().getName()) << c.label;
        EXPECT_EQ(field->getSelectedKeyText(), c.field) << c.label;
        EXPECT_EQ(panel->getMajorTab().getToggleState(), c.loaded.isMajor()) << c.label;
        EXPECT_EQ(panel->getMinorTab().getToggleState(), !c.loaded.isMajor()) << c.label;
        // Unlike a click on a row, a load centres the list again, so the loaded key is back in row
        // 6.
        EXPECT_EQ(highlightedRows(), std::vector<int> { 6 }) << c.label;
        EXPECT_EQ(rowTexts()[6], c.field) << c.label;
        EXPECT_TRUE(panel->getOctaveDownButton().getToggleState()) << c.label;
        field.reset();
        panel.reset();
    }
}

TEST_F(KeyChoiceComponentTest, Snapshots)
{
    const auto folder = Verod::Tests::snapshotFolder("components");
    for (const auto& [name, key] : { std::pair { "major", Key(NoteName::C, MajorScale) }, std::pair { "minor", Key(NoteName::A, MinorScale) } })
    {
        build(key);
        for (const float scale : { 1.0f, 2.0f })
            Verod::Tests::writeSnapshot(Verod::Tests::render(*panel, scale),
                                        folder.getChildFile(juce::String("key_chooser_") + name + "@" + juce::String(static_cast<int>(scale)) + "x.png"));
        field.reset();
        panel.reset();
    }
}
