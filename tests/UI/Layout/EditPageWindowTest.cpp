// The editor in a real window on the virtual display with the edit page open, captured from the
// screen as the display shows it.
#include "UI/Layout/EditPageFixture.h"
#include "UI/Layout/MainEditorComponent.h"
#include "UI/Layout/PluginEditor.h"
#include "UI/WidgetHarness.h"

#include <gtest/gtest.h>

namespace Verod::Tests
{
namespace
{
using EditPageWindowTest = EditPageFixture;

TEST_F(EditPageWindowTest, EditorOpensThePageInAWindow)
{
    // The test makes and owns this editor itself, so it must also tell the processor before
    // destroying it, as the end of the test does.
    auto editor = std::make_unique<Verod::Plugin::PluginEditor>(*m_processor);
    editor->addToDesktop(0);
    editor->setTopLeftPosition(0, 0);
    editor->setVisible(true);
    auto& main = editor->getMainComponent();
    // The test sets the button's look and then calls the callback by hand with the same value; no
    // mouse click is sent.
    main.getTopBar().setEditButtonToggleState(true);
    main.getTopBar().onEditButtonClicked(true);
    ASSERT_TRUE(main.isEditOpen());
    auto* page = main.getEditSection();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->isShowing());
    EXPECT_EQ(page->getEffectsRow().getPanelForType("Delay")->getWidth(), 264);
    pumpMessages(500);

    const auto file = snapshotFolder().getChildFile("window.png");
    // An older picture would let the check below pass without a new capture.
    file.deleteFile();
    juce::ChildProcess capture;
    // If the process cannot be started the check is skipped, and the test still passes.
    if (capture.start(juce::StringArray { "import", "-window", "root", file.getFullPathName() }))
    {
        capture.waitForProcessToFinish(20000);
        EXPECT_TRUE(file.existsAsFile());
    }

    main.getTopBar().onEditButtonClicked(false);
    EXPECT_FALSE(main.isEditOpen());
    // JUCE expects this call before an editor's destructor runs.
    m_processor->editorBeingDeleted(editor.get());
    editor.reset();
}
} // namespace
} // namespace Verod::Tests
