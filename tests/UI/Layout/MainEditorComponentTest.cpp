#include "UI/Layout/EditorFixture.h"
#include "UI/Layout/EditSection.h"
#include "UI/WidgetHarness.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace Verod::Tests
{
namespace
{
using Rect = juce::Rectangle<int>;

class MainEditorTest : public EditorFixture
{
protected:
    enum class Action
    {
        Edit,
        Effects,
        Banks,
        KeyChooser
    };

    void run(Action action)
    {
        auto& m = main();
        switch (action)
        {
            case Action::Edit: click(m.getTopBar().getEditButton()); break;
            case Action::Effects: click(m.getEffectsButton()); break;
            case Action::Banks: click(m.getBanksButton()); break;
            case Action::KeyChooser: click(m.getKeyChooserBox()); break;
        }
    }

    bool pageShown()
    {
        auto* page = main().getEditSection();
        return page != nullptr && page->getParentComponent() == &main().getContent() && page->isVisible();
    }
};

TEST_F(MainEditorTest, EveryViewHasItsFixedRectangle)
{
    auto& m = main();
    const std::vector<std::pair<juce::Component*, Rect>> table {
        { &m.getBackground(), { 0, 0, 1224, 800 } },
        { &m.getTopBar(), { 0, 0, 1224, 60 } },
        { &m.getKeyboardSection(), { 0, 710, 1224, 90 } },
        { &m.getFxPerformSection(), { 330, 599, 564, 151 } },
        { m.getEditSection(), { 0, 68, 1224, 693 } },
        { &m.getKeyChooserBox(), { 40, 745, 83, 29 } },
        { &m.getKeyChooserPopup(), { 19, 204, 175, 550 } },
        { &m.getOutputMeter(), { 929, 23, 106, 53 } },
        { &m.getEffectsButton(), { 1141, 745, 28, 28 } },
        { &m.getBanksButton(), { 142, 750, 20, 19 } },
        { &m.getRandomiseButton(), { 1073, 750, 20, 20 } },
        { &m.getMacroKnob(0), { 78, 322, 106, 130 } },
        { &m.getMacroKnob(1), { 228, 322, 106, 130 } },
        { &m.getMacroKnob(2), { 890, 322, 106, 130 } },
        { &m.getMacroKnob(3), { 1040, 322, 106, 130 } },
        { &m.getPreviousPresetButton(), { 347, 18, 32, 32 } },
        { &m.getNextPresetButton(), { 387, 18, 32, 32 } },
        { &m.getPresetCombo(), { 427, 18, 359, 32 } },
        { &m.getPresetWindow(), { 336, 64, 555, 548 } },
        { &m.getWindowCloser(), { 0, 0, 1224, 800 } },
        { &m.getSaveButton(), { 726, 22, 25, 25 } },
        { &m.getInfoButton(), { 751, 21, 27, 27 } },
        { &m.getSaveScreen(), { 416, 64, 385, 217 } },
        // Inside the top bar and the effects pop-up.
        { m.getTopBar().getChildComponent(0), { 24, 22, 176, 27 } },
        { m.getTopBar().getChildComponent(1), { 1101, 22, 99, 23 } },
        { &m.getTopBar().getEditButton(), { 795, 18, 82, 32 } },
        { &m.getPresetCombo().getFavoriteButton(), { 9, 4, 24, 24 } },
        { &m.getSaveScreen().getTitle(), { 11, 3, 359, 40 } },
        { &m.getSaveScreen().getNameField(), { 27, 59, 327, 40 } },
        { &m.getSaveScreen().getCancelButton(), { 146, 123, 100, 32 } },
        { &m.getSaveScreen().getSaveButton(), { 254, 123, 100, 32 } },
    };
    for (size_t i = 0; i < table.size(); ++i)
    {
        SCOPED_TRACE(i);
        ASSERT_NE(table[i].first, nullptr);
        EXPECT_EQ(table[i].first->getBounds(), table[i].second);
    }
    for (int k = 0; k < UI::Layout::FXPerformSection::NumKnobs; ++k)
        EXPECT_EQ(m.getFxPerformSection().getKnob(static_cast<UI::Layout::FXPerformSection::Knob>(k)).getBounds(),
                  Rect(51 + 96 * k, 15, 75, 80));
}

TEST_F(MainEditorTest, StartsInThePerformView)
{
    auto& m = main();
    EXPECT_FALSE(m.getFxPerformSection().isVisible());
    EXPECT_FALSE(pageShown());
    EXPECT_FALSE(m.getKeyboardSection().areBanksShown());
    EXPECT_FALSE(m.getKeyChooserPopup().isVisible());
    EXPECT_FALSE(m.getPresetWindow().isVisible());
    EXPECT_FALSE(m.getWindowCloser().isVisible());
    EXPECT_FALSE(m.getSaveScreen().isVisible());
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(m.getMacroKnob(i).isVisible());
}

TEST_F(MainEditorTest, SwitchingRules)
{
    using A = Action;
    struct Expect
    {
        bool page, banks, effects, keyPopup, editFlag, bankFlag, editButton, banksButton;
    };
    struct Case
    {
        const char* name;
        std::vector<Action> actions;
        Expect expect;
    };
    const std::vector<Case> cases {
        { "edit on", { A::Edit }, { true, false, false, false, true, false, true, false } },
        { "edit on, banks on", { A::Edit, A::Banks }, { false, true, false, false, true, true, false, true } },
        { "edit on, banks on, banks off", { A::Edit, A::Banks, A::Banks }, { true, false, false, false, true, false, true, false } },
        { "banks on, edit on, edit off", { A::Banks, A::Edit, A::Edit }, { false, true, false, false, false, true, false, true } },
        { "edit on, effects", { A::Edit, A::Effects }, { false, false, true, false, true, false, false, false } },
        { "edit on, effects, banks on, banks off",
          { A::Edit, A::Effects, A::Banks, A::Banks },
          { true, false, false, false, true, false, true, false } },
        { "edit on, key chooser", { A::Edit, A::KeyChooser }, { false, false, false, true, true, false, false, false } },
        { "edit on, key chooser, key chooser", { A::Edit, A::KeyChooser, A::KeyChooser }, { false, false, false, false, true, false, false, false } },
        { "banks on, key chooser", { A::Banks, A::KeyChooser }, { false, false, false, true, false, true, false, false } },
        { "banks on, key chooser, edit on, edit off",
          { A::Banks, A::KeyChooser, A::Edit, A::Edit },
          { false, true, false, false, false, true, false, true } },
        { "effects, edit on", { A::Effects, A::Edit }, { true, false, true, false, true, false, true, false } },
        { "effects, edit on, edit off", { A::Effects, A::Edit, A::Edit }, { false, false, true, false, false, false, false, false } },
        { "effects twice", { A::Effects, A::Effects }, { false, false, false, false, false, false, false, false } },
        { "banks twice", { A::Banks, A::Banks }, { false, false, false, false, false, false, false, false } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        closeEditor();
        openEditor();
        for (auto action : c.actions)
            run(action);
        auto& m = main();
        const auto& e = c.expect;
        EXPECT_EQ(pageShown(), e.page);
        EXPECT_EQ(m.getKeyboardSection().areBanksShown(), e.banks);
        EXPECT_EQ(m.getFxPerformSection().isVisible(), e.effects);
        EXPECT_EQ(m.getEffectsButton().getToggleState(), e.effects);
        EXPECT_EQ(m.getKeyChooserPopup().isVisible(), e.keyPopup);
        EXPECT_EQ(m.isEditOpen(), e.editFlag);
        EXPECT_EQ(m.isBankViewOpen(), e.bankFlag);
        EXPECT_EQ(m.getTopBar().getEditButton().getToggleState(), e.editButton);
        EXPECT_EQ(m.getBanksButton().getToggleState(), e.banksButton);
        // Whichever way the page was left, the keyboard is back in its perform state.
        EXPECT_EQ(m.getKeyboardSection().isEditMode(), e.page);
        EXPECT_EQ(m.getKeyboardSection().isIndicatorShown(), e.page);
        // Outside the bank view the perform layout holds.
        EXPECT_EQ(m.getKeyboardSection().getBounds(), e.banks ? Rect(0, 60, 1224, 740) : Rect(0, 710, 1224, 90));
        // The switches reach the keyboard itself: it fills the section in the bank view, where its
        // indicators collapse, and shows them while the edit page is showing.
        auto& keyboard = m.getKeyboardSection().getKeyboard();
        EXPECT_EQ(keyboard.getBounds(), e.banks ? m.getKeyboardSection().getLocalBounds() : Rect(190, 0, 844, 90));
        EXPECT_EQ(keyboard.getEditIndicator().getBounds().isEmpty(), e.banks);
        EXPECT_EQ(keyboard.getEditIndicator().isVisible(), e.page);
        EXPECT_EQ(m.isVisualiserAllowed(), ! e.banks);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(m.getMacroKnob(i).isVisible(), ! e.banks);
    }
}

TEST_F(MainEditorTest, EveryOpeningBuildsANewEditPage)
{
    run(Action::Edit);
    const auto* first = main().getEditSection();
    run(Action::Banks);
    run(Action::Banks);
    ASSERT_TRUE(pageShown());
    EXPECT_NE(main().getEditSection(), first);
}

TEST_F(MainEditorTest, TheEditPageAndTheKeyboardShowTheSameKeyAfterTheStateIsReplaced)
{
    run(Action::Edit);
    auto& section = main().getEditSection()->getSampleSection();
    const auto& dot = main().getKeyboardSection().getKeyboard().getEditIndicator();
    auto& state = m_processor->getParameterManager().getAPVTS().state;

    // A host state that edits key 9.
    state.setProperty("edit_ui_note_selected_val", 9, nullptr);
    juce::MemoryBlock editingKey9;
    m_processor->getStateInformation(editingKey9);

    struct Case
    {
        const char* name;
        std::function<void()> replaceState;
        int editedKey;
    };
    const std::vector<Case> cases {
        // The library's presets were saved before any key was chosen: they edit key 0.
        { "next preset", [&] { click(main().getNextPresetButton()); }, 0 },
        { "host state", [&] { m_processor->setStateInformation(editingKey9.getData(), static_cast<int>(editingKey9.getSize())); }, 9 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        section.getSampleSelector().setSelectedItemIndex(5, juce::sendNotificationSync);
        ASSERT_EQ(section.getEditedKey(), 5);
        ASSERT_EQ(dot.m_index, 5);

        c.replaceState();
        pumpUntil([&] { return section.getEditedKey() != 5; }, 1000);
        EXPECT_EQ(section.getEditedKey(), c.editedKey);
        EXPECT_EQ(dot.m_index, c.editedKey);
    }
}

TEST_F(MainEditorTest, RandomiseNeverStaysOn)
{
    click(main().getRandomiseButton());
    EXPECT_FALSE(main().getRandomiseButton().getToggleState());
}

TEST_F(MainEditorTest, PresetWindowCloserAndSaveOverlay)
{
    auto& m = main();
    click(m.getPresetCombo(), { 200, 16 });
    EXPECT_TRUE(m.getPresetWindow().isVisible());
    EXPECT_TRUE(m.getWindowCloser().isVisible());
    EXPECT_TRUE(m.getPresetCombo().isWindowOpen());

    // Save while the window is open: the layer goes, the overlay comes, both stay open.
    click(m.getSaveButton());
    EXPECT_TRUE(m.getPresetWindow().isVisible());
    EXPECT_TRUE(m.getSaveScreen().isVisible());
    EXPECT_FALSE(m.getWindowCloser().isVisible());

    click(m.getSaveButton());
    EXPECT_FALSE(m.getSaveScreen().isVisible());
    EXPECT_TRUE(m.getWindowCloser().isVisible());

    // A press outside the window only closes it; the preset box under the layer sees nothing.
    click(m.getPresetCombo(), { 200, 16 });
    EXPECT_FALSE(m.getPresetWindow().isVisible());
    EXPECT_FALSE(m.getWindowCloser().isVisible());
    EXPECT_FALSE(m.getPresetCombo().isWindowOpen());
}

TEST_F(MainEditorTest, TooltipsOnlyAfterInfo)
{
    auto& m = main();
    auto& tips = m.getTooltipWindow();
    EXPECT_EQ(tips.getTipFor(m.getMacroKnob(0)), "");
    click(m.getInfoButton());
    EXPECT_EQ(tips.getTipFor(m.getMacroKnob(0)), "Warmer : Add smooth, warm saturation to the audio.");
    // A tip on screen as tips go off goes with them: nothing polls the mouse any more to take
    // it down.
    tips.displayTip(m.localPointToGlobal(juce::Point<int>(130, 380)), m.getMacroKnob(0).getTooltip());
    ASSERT_TRUE(tips.isVisible());
    click(m.getInfoButton());
    EXPECT_EQ(tips.getTipFor(m.getMacroKnob(0)), "");
    EXPECT_FALSE(tips.isVisible());
}

TEST_F(MainEditorTest, AudioDecisionsReachTheParametersWithAndWithoutTheEditor)
{
    // The editor on screen delivers on its display refresh and holds the processor's own
    // timers off; once it goes they must run again, or a decision would never be written. The
    // first case makes a new editor before the old one goes, as a host may.
    auto& parameters = m_processor->getParameterManager();
    const auto& id = m_processor->getOutputParam().id;
    auto* parameter = parameters.getParam(id);
    ASSERT_NE(parameter, nullptr);
    const struct
    {
        bool editorOpen;
        float position;
    } cases[] { { true, 0.25f }, { false, 0.75f }, { true, 0.5f } };
    for (const auto& c : cases)
    {
        if (c.editorOpen)
            openEditor();
        else
            closeEditor();
        EXPECT_EQ(m_processor->isPollingAudioDecisions(), ! c.editorOpen) << "editor open: " << c.editorOpen;
        // A block begins with the update, which dates its decisions after the fixture's load.
        parameters.update();
        parameters.setNormValueFromAudioThread(id, c.position, false);
        // The parameter's steps move the value by less than this.
        EXPECT_TRUE(pumpUntil([&] { return std::abs(parameter->getValue() - c.position) < 0.01f; }, 2000))
            << "editor open: " << c.editorOpen << ", value " << parameter->getValue();
    }
}

TEST_F(MainEditorTest, VisualiserMenuAreaAndSwitchStoredInPreferences)
{
    auto& m = main();
    EXPECT_TRUE(m.isInVisualiserMenuArea({ 400, 500 }));
    EXPECT_TRUE(m.isInVisualiserMenuArea({ 144, 500 }));
    EXPECT_FALSE(m.isInVisualiserMenuArea({ 143, 500 }));
    EXPECT_FALSE(m.isInVisualiserMenuArea({ 699, 500 }));
    // Nothing lies at (400, 500) in the perform view, so the press reaches the editor itself.
    EXPECT_EQ(m.getComponentAt(400, 500), &m);
    EXPECT_NE(m.getComponentAt(143 - 40, 380), &m);

    // A right click opens the menu inside the area only; a left click never does.
    struct Press
    {
        juce::Point<int> at;
        bool right;
        bool opens;
    };
    for (const auto& press : { Press { { 400, 500 }, true, true }, Press { { 143, 500 }, true, false },
                               Press { { 400, 500 }, false, false } })
    {
        SCOPED_TRACE(press.at.toString());
        click(m, press.at, press.right);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
        EXPECT_EQ(juce::PopupMenu::dismissAllActiveMenus(), press.opens);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    }

    ASSERT_EQ(m.getVisualiserMenuText(), "Stop Audio Visualizer");
    m.toggleVisualiser();
    EXPECT_TRUE(m.getBackground().isShowingStaticBackground());
    const auto settings = Verod::Plugin::PluginAudioProcessor::getDataDirectory().getChildFile("settings.pref");
    juce::FileInputStream in(settings);
    const auto stored = juce::ValueTree::readFromStream(in);
    ASSERT_TRUE(stored.isValid());
    EXPECT_FALSE(static_cast<bool>(stored.getProperty("render_gl", true)));

    closeEditor();
    openEditor();
    EXPECT_EQ(main().getVisualiserMenuText(), "Start Audio Visualizer");
    EXPECT_TRUE(main().getBackground().isShowingStaticBackground());
    main().toggleVisualiser();
    EXPECT_FALSE(main().getBackground().isShowingStaticBackground());
}

TEST_F(MainEditorTest, RandomiserGivesEveryKeyADistinctSampleAndResetsOnlyChangedTrims)
{
    auto& state = m_processor->getParameterManager().getAPVTS().state;
    auto& manager = m_processor->getParameterManager();
    auto idOf = [&state](int key) { return static_cast<int>(state.getProperty("sample_id_for_key_index_" + juce::String(key), key + 1)); };
    std::vector<int> before;
    for (int key = 0; key < 14; ++key)
    {
        before.push_back(idOf(key));
        const auto& set = m_processor->getSampleParameterSet(static_cast<size_t>(key));
        manager.setValue(set.getParam(SampleParamSet::SampleStart).id, 0.25f, true);
        manager.setValue(set.getParam(SampleParamSet::SampleEnd).id, 0.75f, true);
    }

    main().randomizeLoadedSamples();
    std::set<int> ids;
    for (int key = 0; key < 14; ++key)
        ids.insert(idOf(key));
    EXPECT_EQ(ids.size(), 14u);

    auto trimOf = [&](int key)
    {
        const auto& set = m_processor->getSampleParameterSet(static_cast<size_t>(key));
        return std::make_pair(manager.getValue(set.getParam(SampleParamSet::SampleStart).id),
                              manager.getValue(set.getParam(SampleParamSet::SampleEnd).id));
    };
    auto settled = [&]
    {
        for (int key = 0; key < 14; ++key)
            if (idOf(key) != before[static_cast<size_t>(key)] && trimOf(key) != std::make_pair(0.0f, 1.0f))
                return false;
        return true;
    };
    ASSERT_TRUE(pumpUntil(settled, 10000));
    for (int key = 0; key < 14; ++key)
    {
        SCOPED_TRACE(key);
        const auto changed = idOf(key) != before[static_cast<size_t>(key)];
        EXPECT_EQ(trimOf(key), changed ? std::make_pair(0.0f, 1.0f) : std::make_pair(0.25f, 0.75f));
    }

    // A request that leaves a key's id as it is drops its completion: kept, it would reset a
    // trim the user sets afterwards.
    bool called = false;
    m_processor->assignSample(m_processor->getMidiNoteFromSampleKeyIndex(3), idOf(3), [&called](bool) { called = true; });
    const auto& set3 = m_processor->getSampleParameterSet(3);
    manager.setValue(set3.getParam(SampleParamSet::SampleStart).id, 0.4f, true);
    EXPECT_FALSE(pumpUntil([&called] { return called; }, 500));
    EXPECT_FLOAT_EQ(trimOf(3).first, 0.4f);
}

TEST_F(MainEditorTest, EveryMenuOpensInsideTheEditorWithItsLook)
{
    // Nested as the stand-alone app nests it: the window holds a content component that holds
    // the editor, so the main component is not a direct child of the top-level window.
    closeEditor();
    juce::Component window, content;
    window.setSize(1224, 800);
    content.setSize(1224, 800);
    window.addAndMakeVisible(content);
    m_editor = std::make_unique<Verod::Plugin::PluginEditor>(*m_processor);
    content.addAndMakeVisible(*m_editor);
    window.addToDesktop(0);
    window.setVisible(true);

    const auto openMenus = [&window]
    {
        std::vector<juce::Component*> menus;
        std::function<void(juce::Component&)> walk = [&](juce::Component& c)
        {
            if (juce::String(typeid(c).name()).contains("MenuWindow"))
                menus.push_back(&c);
            for (auto* child : c.getChildren())
                walk(*child);
        };
        walk(window);
        return menus;
    };

    auto& m = main();
    const auto page = [&m] { return m.getEditSection(); };
    struct Case
    {
        const char* name;
        bool onEditPage;
        std::function<void()> open;
    };
    const auto speedCombo = [&page]() -> juce::Component&
    {
        for (auto* control : page()->getSampleSection().getBoundControls())
            if (control->getName() == "Speed")
                return *control;
        return page()->getSampleSection();
    };
    const std::vector<Case> cases {
        { "visualiser", false, [&] { click(m, { 400, 500 }, true); } },
        { "sample key", false, [&] { click(m.getKeyboardSection().getKeyboard().getSampleKey(2), { 30, 30 }, true); } },
        { "sample section", true, [&] { click(page()->getSampleSection(), { 600, 5 }, true); } },
        { "step", true, [&] { click(page()->getPhraseSection().getStepEditor(), { 15, 45 }); } },
        { "lfo", true, [&] { page()->getPhraseSection().setSelectedButton(1);
                             click(page()->getPhraseSection().getLfoEditor(), { 300, 80 }, true); } },
        { "combo", true, [&] { click(speedCombo()); } },
    };
    // The heights of a menu's rows, and where its texts' dark pixels lie.
    const auto menuRows = [](juce::Component& menu)
    {
        std::vector<int> heights;
        for (auto* child : menu.getChildren())
            if (juce::String(typeid(*child).name()).contains("ItemComponent"))
                heights.push_back(child->getHeight());
        return heights;
    };
    const auto textInk = [](juce::Component& menu)
    {
        const auto image = menu.createComponentSnapshot(menu.getLocalBounds(), true, 1.0f);
        juce::Rectangle<int> ink;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (const auto pixel = image.getPixelAt(x, y); pixel.getAlpha() > 128 && pixel.getPerceivedBrightness() < 0.6f)
                    ink = ink.isEmpty() ? juce::Rectangle<int>(x, y, 1, 1) : ink.getUnion({ x, y, 1, 1 });
        return ink;
    };
    struct Measured
    {
        std::vector<int> rowHeights;
        juce::Rectangle<int> ink;
        int width = 0;
    };
    std::map<juce::String, Measured> measured;

    const auto folder = snapshotFolder("editor");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (pageShown() != c.onEditPage)
            run(Action::Edit);
        ASSERT_EQ(pageShown(), c.onEditPage);
        const int desktopWindows = juce::Desktop::getInstance().getNumComponents();
        c.open();
        pumpUntil([&] { return ! openMenus().empty(); }, 60000);
        EXPECT_EQ(juce::Desktop::getInstance().getNumComponents(), desktopWindows) << "the menu opened as a window of its own";
        const auto menus = openMenus();
        ASSERT_EQ(menus.size(), 1u);
        EXPECT_TRUE(m.isParentOf(menus[0])) << "the menu opened outside the editor";
        // The step menu has a look of its own; every other menu draws with the editor's.
        auto& look = menus[0]->getLookAndFeel();
        if (juce::String(c.name) == "step")
            EXPECT_NE(dynamic_cast<UI::Components::PhraseDisplayComponent::ClickPopupLnf*>(&look), nullptr);
        else
            EXPECT_NE(dynamic_cast<UI::Style::VerodLnF*>(&look), nullptr);
        measured[c.name] = { menuRows(*menus[0]), textInk(*menus[0]), menus[0]->getWidth() };
        writeSnapshot(menus[0]->createComponentSnapshot(menus[0]->getLocalBounds(), true, 2.0f),
                      folder.getChildFile("menu-" + juce::String(c.name).replaceCharacter(' ', '-') + ".png"));
        juce::PopupMenu::dismissAllActiveMenus();
        // A dismissed menu goes in messages it posts; the next case must find it gone.
        ASSERT_TRUE(pumpUntil([&] { return openMenus().empty(); }, 60000));
    }
    closeEditor();

    // Every menu has the combo box menu's rows; those drawn with the editor's look also its
    // text margin on the left, and at least as much on the right.
    const auto& combo = measured["combo"];
    ASSERT_FALSE(combo.rowHeights.empty());
    for (const auto& [name, menu] : measured)
    {
        SCOPED_TRACE(name);
        EXPECT_EQ(menu.rowHeights, std::vector<int>(menu.rowHeights.size(), combo.rowHeights[0])) << "rows unlike the combo box's";
        if (name == "step")
            continue;
        EXPECT_NEAR(menu.ink.getX(), combo.ink.getX(), 1) << "a left margin unlike the combo box's";
        EXPECT_GE(menu.width - menu.ink.getRight(), combo.ink.getX() - 1) << "a right margin narrower than the left";
    }
}
} // namespace
} // namespace Verod::Tests

namespace Verod::Tests
{
namespace
{
class EditorFramesTest : public EditorFixture
{
protected:
    // Frames drawn while the message loop runs for the given time, the processor called as a
    // sound card would call it (on silence, so the visualiser's idle swing moves the sprites)
    // when audio is asked for.
    int framesOver(int milliseconds, bool audio, const std::function<void()>& eachTurn = {})
    {
        auto& m = main();
        const int before = m.getFramesDrawn();
        const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
        juce::AudioBuffer<float> buffer(2, 512);
        juce::MidiBuffer midi;
        while (juce::Time::getMillisecondCounterHiRes() < end)
        {
            if (audio)
                m_processor->processBlock(buffer, midi);
            if (eachTurn)
                eachTurn();
            juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
        }
        return m.getFramesDrawn() - before;
    }

    // Runs until the frames have caught up with what the editor shows: whatever asked for a
    // frame has had it drawn, and the sprites' history holds the level in every slot. A pause
    // between frames proves nothing: on a loaded machine one frame of a new context can take
    // seconds while the history is still filling.
    bool settles() { return pumpUntil([this] { return main().haveFramesCaughtUp(); }, 30000); }

    // The window's buffer as the last frame left it, rows top to bottom: read on the OpenGL
    // thread before the frame that reading asks for, not from the screen, where the windows of
    // tests running beside this one may lie over it.
    juce::Image grabFrame()
    {
        int width = 0, height = 0;
        std::vector<std::uint8_t> rgba;
        main().getOpenGLContext().executeOnGLThread([&](juce::OpenGLContext&)
        {
            using namespace juce::gl;
            GLint viewport[4] {};
            glGetIntegerv(GL_VIEWPORT, viewport);
            width = viewport[2];
            height = viewport[3];
            rgba.resize(static_cast<std::size_t>(width * height) * 4);
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        }, true);
        juce::Image image(juce::Image::RGB, std::max(width, 1), std::max(height, 1), true);
        juce::Image::BitmapData pixels(image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                const auto* pixel = &rgba[static_cast<std::size_t>((height - 1 - y) * width + x) * 4];
                pixels.setPixelColour(x, y, juce::Colour(pixel[0], pixel[1], pixel[2]));
            }
        return image;
    }

    // The pixels where two pictures of one size differ by more than tolerance in a channel.
    static std::vector<juce::Point<int>> differences(const juce::Image& a, const juce::Image& b, int tolerance = 0)
    {
        const juce::Image::BitmapData first(a, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData second(b, juce::Image::BitmapData::readOnly);
        std::vector<juce::Point<int>> points;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
            {
                const auto one = first.getPixelColour(x, y), other = second.getPixelColour(x, y);
                const int most = std::max({ std::abs(one.getRed() - other.getRed()), std::abs(one.getGreen() - other.getGreen()),
                                            std::abs(one.getBlue() - other.getBlue()) });
                if (most > tolerance)
                    points.emplace_back(x, y);
            }
        return points;
    }
};

TEST_F(EditorFramesTest, TheContextDrawsOnlyWhatChangedAtMostSixtyTimesASecond)
{
    auto& m = main();
    m_processor->prepareToPlay(48000.0, 512);
    ASSERT_TRUE(pumpUntil([&] { return m.getFramesDrawn() > 0; }, 10000)) << "the OpenGL context never drew";

    // No audio: the level stands still, the history fills with it and the frames stop; nothing
    // else in the editor asks for drawing.
    ASSERT_TRUE(settles()) << "the editor keeps drawing with nothing changing";
    EXPECT_EQ(framesOver(1000, false), 0);

    // The idle swing moves the sprites: frames come, at most 60 a second.
    const int moving = framesOver(2000, true);
    EXPECT_GT(moving, 0);
    EXPECT_LE(moving, 2 * 60 + 2);

    // A view repainting every 10 ms beside the idle swing: its repaints join the sprites'
    // frames, together still at most 60 a second.
    const int busy = framesOver(2000, true, [&] { m.getOutputMeter().repaint(); });
    EXPECT_GT(busy, 0);
    EXPECT_LE(busy, 2 * 60 + 2);

    // A change of the component tree draws, with nothing else asking for frames. How soon is up
    // to a loaded machine's software renderer.
    ASSERT_TRUE(settles());
    const int beforeChange = m.getFramesDrawn();
    click(m.getEffectsButton());
    EXPECT_TRUE(pumpUntil([&] { return m.getFramesDrawn() > beforeChange; }, 10000)) << "the change drew no frame";
    click(m.getEffectsButton());

    // Stopped: the context goes and the editor paints in software, so neither the moving level
    // nor a change of the component tree draws a frame.
    m.toggleVisualiser();
    EXPECT_FALSE(m.getOpenGLContext().isAttached());
    EXPECT_EQ(framesOver(1000, true), 0);
    click(m.getEffectsButton());
    EXPECT_EQ(framesOver(200, false), 0);
    click(m.getEffectsButton());

    // Started again: a new context draws the visualiser.
    m.toggleVisualiser();
    EXPECT_TRUE(m.getOpenGLContext().isAttached());
    EXPECT_GT(framesOver(2000, true), 0);
}

// Frames drawn in part over the buffer that holds the last frame: whatever they left on screen
// is what a frame drawn whole shows. A menu opens over the views and closes, a key lights, the
// sprites shrink and grow again, each drawn only where it changed.
TEST_F(EditorFramesTest, FramesDrawnInPartShowWhatAWholeFrameShows)
{
    auto& m = main();
    m_processor->prepareToPlay(48000.0, 512);
    ASSERT_TRUE(pumpUntil([&] { return m.getFramesDrawn() > 0; }, 10000)) << "the OpenGL context never drew";
    ASSERT_TRUE(settles());
    const int inPartBefore = m.getFramesDrawnInPart();

    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
    // Calls the processor as a sound card would until the condition holds or the time is up.
    const auto playUntil = [&](const std::function<bool()>& condition, int milliseconds)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
        while (! condition() && juce::Time::getMillisecondCounterHiRes() < end)
            framesOver(10, false, [&] {
                m_processor->processBlock(buffer, midi);
                midi.clear();
            });
    };
    click(m, { 400, 500 }, true);
    framesOver(300, false);
    juce::PopupMenu::dismissAllActiveMenus();
    // The idle swing fills the sprites' history, up to its largest level.
    playUntil([] { return false; }, 2500);
    const int note = m_processor->getMidiNoteFromSampleKeyIndex(0);
    midi.addEvent(juce::MidiMessage::noteOn(1, note, 1.0f), 0);
    playUntil([] { return false; }, 300);
    // The note ends, whether its key was ready in time to sound or not, and the level falls to
    // the idle swing's trough, below its middle, and fills the history: the sprites shrink,
    // within the background hole's smallest step, so the layer is not repainted for a new hole.
    midi.addEvent(juce::MidiMessage::noteOff(1, note), 0);
    playUntil([&] { return m_processor->getLatestVolume() < 0.12f; }, 15000);
    ASSERT_LT(m_processor->getLatestVolume(), 0.12f);
    ASSERT_TRUE(settles()) << "the editor keeps drawing with nothing changing";
    // The swing rises towards its crest and stays there: after the first step the largest
    // sprite keeps its bounds while the others grow to it, one push at a time.
    playUntil([&] { return m_processor->getLatestVolume() > 0.17f; }, 3000);
    ASSERT_GT(m_processor->getLatestVolume(), 0.17f);
    ASSERT_TRUE(settles()) << "the editor keeps drawing with nothing changing";
    ASSERT_GT(m.getFramesDrawnInPart(), inPartBefore) << "no frame was drawn in part";

    const auto drawnInPart = grabFrame();
    const int framesBefore = m.getFramesDrawn(), inPart = m.getFramesDrawnInPart();
    m.drawNextFrameWhole();
    ASSERT_TRUE(pumpUntil([&] { return m.getFramesDrawn() > framesBefore; }));
    ASSERT_TRUE(settles());
    // The read itself asks for a frame, drawn in part, which may come after either count.
    EXPECT_GT(m.getFramesDrawn() - framesBefore, m.getFramesDrawnInPart() - inPart) << "no frame was drawn whole";
    const auto drawnWhole = grabFrame();
    ASSERT_EQ(drawnWhole.getBounds(), drawnInPart.getBounds());

    const auto differing = differences(drawnInPart, drawnWhole);
    juce::Rectangle<int> where;
    for (const auto point : differing)
        where = where.isEmpty() ? juce::Rectangle<int>(point.x, point.y, 1, 1) : where.getUnion({ point.x, point.y, 1, 1 });
    const auto folder = snapshotFolder("editor");
    writeSnapshot(drawnInPart, folder.getChildFile("frame-drawn-in-part.png"));
    writeSnapshot(drawnWhole, folder.getChildFile("frame-drawn-whole.png"));
    EXPECT_EQ(differing.size(), 0u) << "pixels differ within " << where.toString();
}

// A frame asked for while the message thread is busy is drawn all the same: the frame never
// waits for the message thread, which paints the views when they change and not for each frame.
TEST_F(EditorFramesTest, AFrameIsDrawnWhileTheMessageThreadIsBusy)
{
    auto& m = main();
    m_processor->prepareToPlay(48000.0, 512);
    ASSERT_TRUE(pumpUntil([&] { return m.getFramesDrawn() > 0; }, 10000)) << "the OpenGL context never drew";
    ASSERT_TRUE(settles());
    const int before = m.getFramesDrawn();
    m.getOpenGLContext().triggerRepaint();
    // This thread is the message thread, and it does not run its loop meanwhile. A loaded
    // machine's software renderer may take seconds for the frame.
    const auto end = juce::Time::getMillisecondCounter() + 30000;
    while (m.getFramesDrawn() == before && juce::Time::getMillisecondCounter() < end)
        juce::Thread::sleep(5);
    EXPECT_GT(m.getFramesDrawn(), before) << "the frame waited for the message thread";
}

// Menus open inside the views' component, so the frame draws them with the views, and nothing of
// them stays once they close. A menu closes when another window takes the focus: the test runs
// alone.
TEST_F(EditorFramesTest, AnOpenMenuIsDrawnByTheFrame)
{
    auto& m = main();
    m_processor->prepareToPlay(48000.0, 512);
    ASSERT_TRUE(pumpUntil([&] { return m.getFramesDrawn() > 0; }, 10000)) << "the OpenGL context never drew";
    ASSERT_TRUE(settles());
    const auto closed = grabFrame();

    click(m, { 400, 500 }, true);
    ASSERT_TRUE(settles());
    juce::Component* menu = nullptr;
    for (auto* child : m.getContent().getChildren())
        if (juce::String(typeid(*child).name()).contains("MenuWindow"))
            menu = child;
    ASSERT_NE(menu, nullptr) << "the menu did not open inside the views";
    const auto open = grabFrame();
    const auto menuArea = m.getLocalArea(menu->getParentComponent(), menu->getBounds()) * m.getScale();
    int inside = 0, outside = 0;
    for (const auto point : differences(closed, open, 8))
        (menuArea.expanded(12).contains(point) ? inside : outside) += 1;
    writeSnapshot(open, snapshotFolder("editor").getChildFile("frame-with-menu.png"));
    EXPECT_GT(inside, menuArea.getWidth() * menuArea.getHeight() / 4) << "the menu is not drawn in " << menuArea.toString();
    EXPECT_EQ(outside, 0) << "the frame changed outside the menu";

    juce::PopupMenu::dismissAllActiveMenus();
    ASSERT_TRUE(settles());
    EXPECT_EQ(differences(closed, grabFrame(), 8).size(), 0u) << "the closed menu left pixels behind";
}

// Outside the sprites' hole the components' layer carries the background; in the hole it is clear
// but for the views, so the sprites show over the background there. No view lies where they do.
TEST_F(EditorFramesTest, TheSpritesShowThroughTheComponentsLayer)
{
    auto& m = main();
    m_processor->prepareToPlay(48000.0, 512);
    ASSERT_TRUE(pumpUntil([&] { return m.getFramesDrawn() > 0; }, 10000)) << "the OpenGL context never drew";
    // The idle swing fills the sprites' history.
    framesOver(1500, true);
    ASSERT_TRUE(settles());
    const auto frame = grabFrame();
    ASSERT_EQ(frame.getBounds(), juce::Rectangle<int>(1224, 800));

    juce::Image background(juce::Image::RGB, 1224, 800, true);
    {
        juce::Graphics g(background);
        g.fillAll(juce::Colour::fromString("ff83c6b9"));
        m.getBackground().paintEntireComponent(g, false);
    }
    const juce::Rectangle<int> sprites { 469, 264, 311, 223 };
    const auto differing = differences(frame.getClippedImage(sprites), background.getClippedImage(sprites), 8);
    EXPECT_GT(differing.size(), 2000u) << "the sprites are hidden";
}

// The editor's resize grip lies over the main component, where the OpenGL frame covers the
// window: the frame draws it, over the views, wherever it is, and leaves nothing where it was.
TEST_F(EditorFramesTest, TheResizeGripShowsOverTheRunningFrame)
{
    auto& m = main();
    auto& grip = m_editor->getCornerResizer();
    ASSERT_TRUE(m.getOpenGLContext().isAttached());
    ASSERT_TRUE(pumpUntil([&] { return m.getFramesDrawn() > 0; }, 10000)) << "the OpenGL context never drew";
    // The design's size, the smallest the window allows, and a host's smaller one, where the
    // scale stays at its least and only the grip moves.
    for (const int width : { 1224, 612, 600 })
    {
        SCOPED_TRACE(width);
        m_editor->setBounds(0, 0, width, juce::roundToInt(width / 1.53));
        ASSERT_TRUE(settles());
        const auto shown = grabFrame();
        grip.setVisible(false);
        ASSERT_TRUE(settles());
        const auto hidden = grabFrame();
        // The layer painted anew, whole: nothing of the grip may stay behind where it was.
        m.getContent().repaint();
        ASSERT_TRUE(settles());
        const auto repainted = grabFrame();
        grip.setVisible(true);
        writeSnapshot(shown, snapshotFolder("editor").getChildFile("grip-over-frame-" + juce::String(width) + ".png"));

        ASSERT_EQ(shown.getBounds(), hidden.getBounds());
        const auto gripArea = grip.getBounds() * static_cast<float>(m.getOpenGLContext().getRenderingScale());
        ASSERT_TRUE(shown.getBounds().contains(gripArea));
        // A part of the layer painted alone may differ from the whole by a step of the
        // background's scaling at its edge; the grip's greys stand far further off.
        constexpr int tolerance = 8;
        int inside = 0, outside = 0;
        for (const auto point : differences(shown, hidden, tolerance))
            (gripArea.contains(point) ? inside : outside) += 1;
        // Its lines cover about a third of its 144 pixels.
        EXPECT_GT(inside, 30) << "the grip is not drawn over the frame";
        EXPECT_EQ(outside, 0) << "the grip changed the frame outside its corner " << gripArea.toString();
        EXPECT_EQ(differences(hidden, repainted, tolerance).size(), 0u) << "the hidden grip left pixels behind";
    }
}
} // namespace
} // namespace Verod::Tests
