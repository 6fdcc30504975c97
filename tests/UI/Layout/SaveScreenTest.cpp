/*
 * Drives the save overlay through the real editor: opens it, enters a name, then checks the preset
 * file, the stored last name and the buttons. The main window's save button opens and closes the
 * overlay, while the overlay's own buttons save or cancel. The name field can be destroyed once
 * the overlay is shut, so fetch it afresh after reopening. The last test also paints the key menu
 * and a tooltip to look for their shadows.
 */
#include "UI/Layout/EditorFixture.h"
#include "UI/WidgetHarness.h"
#include "UI/Widgets/TooltipComponent.h"

#include <functional>

#include <vector>

namespace Verod::Tests
{
namespace
{
class SaveOverlayTest : public EditorFixture
{
protected:
    // Clicks only when the toggle is off, because a second click would close the overlay. A failed
    // ASSERT leaves this helper, not the test that called it.
    void open()
    {
        if (! main().getSaveButton().getToggleState())
            click(main().getSaveButton());
        ASSERT_TRUE(overlay().isVisible());
    }

    void typeAndReturn(const juce::String& name)
    {
        overlay().getNameField().setText(name, true);
        // Calls the listener method directly, so the save needs neither keyboard focus nor a key
        // event.
        overlay().textEditorReturnKeyPressed(overlay().getNameField());
    }

    juce::String lastSavedName() { return m_processor->getPreferences().getProperty("last_saved_name").toString(); }
    Verod::UI::Components::SaveScreen& overlay() { return main().getSaveScreen(); }
    juce::File userFolder() { return presetRoot().getChildFile("Saved Presets"); }
};

TEST_F(SaveOverlayTest, ReturnSavesClosesAndRemembersTheName)
{
    open();
    typeAndReturn("My Pad");
    EXPECT_TRUE(userFolder().getChildFile("My Pad.cvp").existsAsFile());
    EXPECT_FALSE(overlay().isVisible());
    EXPECT_FALSE(main().getWindowCloser().isVisible());
    EXPECT_FALSE(main().getSaveButton().getToggleState());
    EXPECT_EQ(lastSavedName(), "My Pad");
    EXPECT_EQ(main().getPresetCombo().getShownPreset().getPresetName().toString(), "My Pad");

    // The next opening offers the last name again.
    overlay().getNameField().clear();
    open();
    EXPECT_EQ(overlay().getNameField().getText(), "My Pad");
}

TEST_F(SaveOverlayTest, OpensUnfocusedShowingItsPlaceholderUntilClickedInto)
{
    m_processor->getPreferences().setProperty("last_saved_name", "");
    auto& field = overlay().getNameField();
    field.clear();
    // The placeholder's line inside the field's outline.
    const auto placeholderInk = [&field]
    {
        // Cuts 12 pixels off the left, 2 off the right and 4 off both top and bottom: a 327 x 40
        // field leaves 313 x 32.
        const auto image = field.createComponentSnapshot(field.getLocalBounds(), true, 1.0f);
        return paintedArea(image.getClippedImage({ 12, 4, field.getWidth() - 14, field.getHeight() - 8 }));
    };

    // A caret blinks on a timer whether its field has the focus or not: only the focused field
    // may have one.
    const auto caret = [&field]() -> juce::CaretComponent*
    {
        // Walks the whole tree below the field with a stack, since the caret need not be a direct
        // child.
        std::vector<juce::Component*> pending { &field };
        while (! pending.empty())
        {
            auto* component = pending.back();
            pending.pop_back();
            if (auto* found = dynamic_cast<juce::CaretComponent*>(component))
                return found;
            for (auto* child : component->getChildren())
                pending.push_back(child);
        }
        return nullptr;
    };

    open();
    EXPECT_FALSE(field.hasKeyboardFocus(true));
    EXPECT_EQ(caret(), nullptr) << "a caret blinks in the unfocused field";
    EXPECT_GT(placeholderInk().getWidth(), 150) << "no placeholder";
    writeSnapshot(overlay().createComponentSnapshot(overlay().getLocalBounds(), true, 2.0f),
                  snapshotFolder("editor").getChildFile("save-overlay-first-open.png"));

    click(field);
    EXPECT_TRUE(field.hasKeyboardFocus(true));
    ASSERT_NE(caret(), nullptr) << "no caret in the focused field";
    EXPECT_TRUE(caret()->isVisible());
    // The field is still empty, but with the focus it no longer draws the placeholder.
    EXPECT_LT(placeholderInk().getWidth(), 10) << "more than the caret";

    field.giveAwayKeyboardFocus();
    // The caret component itself must be gone, not merely hidden: the search would still find a
    // hidden one.
    EXPECT_EQ(caret(), nullptr) << "the caret stays after the focus went";
}

TEST_F(SaveOverlayTest, EmptyNameDoesNothingAndCancelClears)
{
    open();
    overlay().getNameField().clear();
    click(overlay().getSaveButton());
    EXPECT_TRUE(overlay().isVisible());
    EXPECT_TRUE(main().getSaveButton().getToggleState());

    overlay().getNameField().setText("Draft", true);
    // Cancel discards the draft, unlike closing with the main window's save button, which keeps
    // it.
    click(overlay().getCancelButton());
    EXPECT_FALSE(overlay().isVisible());
    EXPECT_FALSE(main().getWindowCloser().isVisible());
    EXPECT_EQ(overlay().getNameField().getText(), "");
}

// A text field keeps the framework polling the mouse for as long as it lives: the overlay's
// goes soon after it closes, and what the user typed comes back with the next opening.
TEST_F(SaveOverlayTest, TheClosedOverlayLetsItsFieldGoAndKeepsWhatWasTyped)
{
    m_processor->getPreferences().setProperty("last_saved_name", "");
    open();
    overlay().getNameField().setText("Half a name", true);
    click(main().getSaveButton());
    ASSERT_FALSE(overlay().isVisible());
    // The field goes some time after the close, not during it, so messages have to run first.
    EXPECT_TRUE(pumpMessagesUntil([this] { return ! overlay().hasNameField(); }, 2000)) << "the field outlived the overlay";

    open();
    // This is a new field: the text must have been kept outside the old one, and the bounds set
    // again.
    EXPECT_EQ(overlay().getNameField().getText(), "Half a name");
    EXPECT_EQ(overlay().getNameField().getBounds(), juce::Rectangle<int>(27, 59, 327, 40));
}

TEST_F(SaveOverlayTest, NamesThatClimbOutStayInsideTheUserFolder)
{
    // Where "../x" would land if joined to the user folder unchanged: one level up, in the preset
    // root.
    const auto outside = presetRoot().getChildFile("x.cvp");
    open();
    typeAndReturn("../x");
    EXPECT_FALSE(outside.existsAsFile());
    EXPECT_FALSE(presetRoot().getParentDirectory().getChildFile("x.cvp").existsAsFile());
    juce::Array<juce::File> written;
    // Matches any preset with an x in its name, so a file saved under an altered name is found
    // too. If nothing was written, the loop has nothing to check.
    presetRoot().findChildFiles(written, juce::File::findFiles, true, "*x*.cvp");
    for (const auto& file : written)
        EXPECT_TRUE(file.isAChildOf(userFolder())) << file.getFullPathName();
}

TEST_F(SaveOverlayTest, FailedSaveKeepsTheOverlayOpenWithTheName)
{
    m_processor->getPreferences().setProperty("last_saved_name", "Before");
    // A plain file where the user folder should be: no write can succeed, even as root.
    const auto backup = userFolder().getSiblingFile("Saved Presets.bak");
    ASSERT_TRUE(userFolder().moveFileTo(backup));
    ASSERT_TRUE(userFolder().replaceWithText("in the way"));

    open();
    typeAndReturn("Blocked");
    // These checks are EXPECT, not ASSERT, so that a failure still reaches the lines that put the
    // folder back.
    EXPECT_TRUE(overlay().isVisible());
    EXPECT_TRUE(main().getSaveButton().getToggleState());
    EXPECT_EQ(overlay().getNameField().getText(), "Blocked");
    EXPECT_EQ(overlay().getTitle().getText(), "The preset could not be saved");
    EXPECT_EQ(lastSavedName(), "Before");

    ASSERT_TRUE(userFolder().deleteFile());
    ASSERT_TRUE(backup.moveFileTo(userFolder()));
}

// The overlays that open over the editor decode their shadow pictures when first painted, not with
// the editor: each must still draw its shadow, left of its panel where nothing else paints.
TEST_F(SaveOverlayTest, OverlaysDrawTheirShadowsWhenFirstShown)
{
    Verod::UI::Components::TooltipComponent::TooltipLnf tooltipLook;
    const juce::String tip = "Mix : Adjust the mix between the dry and wet signal.";
    const auto tipBounds = tooltipLook.getTooltipBounds(tip, { 100, 300 }, { 0, 0, 1224, 800 });
    struct Case
    {
        const char* name;
        // Runs in the loop, not when the array is built, so each overlay is shown and painted in
        // its own turn.
        std::function<juce::Image()> paint;
        // Left of this only the shadow paints (the tooltip's text starts here).
        int panelLeft;
    };
    const auto snapshot = [](juce::Component& component)
    {
        // The image starts transparent and the parent is not painted, so whatever shows in it came
        // from the component.
        juce::Image image(juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
        juce::Graphics g(image);
        component.paintEntireComponent(g, false);
        return image;
    };
    const Case cases[] = {
        { "save screen", [&] { open(); return snapshot(overlay()); }, 11 },
        { "key menu",
          [&]
          {
              auto& menu = main().getKeyChooserPopup();
              menu.setVisible(true);
              return snapshot(menu);
          },
          11 },
        { "tooltip",
          [&]
          {
              juce::Image image(juce::Image::ARGB, tipBounds.getWidth(), tipBounds.getHeight(), true);
              juce::Graphics g(image);
              tooltipLook.drawTooltip(g, tip, tipBounds.getWidth(), tipBounds.getHeight());
              return image;
          },
          45 },
    };
    for (const auto& c : cases)
    {
        const auto image = c.paint();
        ASSERT_TRUE(image.isValid()) << c.name;
        // For a panelLeft of 11 the strip covers x = 0 to 10 over the full height.
        EXPECT_FALSE(paintedArea(image.getClippedImage({ 0, 0, c.panelLeft, image.getHeight() })).isEmpty())
            << c.name << ": nothing left of the panel";
    }
}
} // namespace
} // namespace Verod::Tests
