/*
 * Builds what the editor tests run on: a data folder with one generated bank and a few presets,
 * and a processor whose editor has a desktop window. The editor refers to the processor, so it is
 * made after it and destroyed before it. Clicks enter through that window's peer, so they need an
 * open editor, and pumpUntil runs the message loop for work that finishes later.
 */
#include "UI/Layout/EditorFixture.h"

#include "Support/FixtureBank.h"

namespace Verod::Tests
{
juce::File presetRoot()
{
    return Verod::Plugin::PluginAudioProcessor::getPresetRootDirectory();
}

void prepareEditorFolders()
{
    const auto kits = Verod::Plugin::PluginAudioProcessor::getDataDirectory().getChildFile("Content").getChildFile("Kits");
    kits.createDirectory();
    Verod::Test::FixtureBank::fromDescription(Verod::Test::makeBankDescription(14)).writeTo(kits.getChildFile("Fixture.sbe"));

    // Preset files hold a processor's state bytes.
    juce::MemoryBlock state;
    {
        // Scoped so that this processor is gone before any preset is written; every preset below
        // gets the same bytes.
        Verod::Plugin::PluginAudioProcessor processor;
        processor.getStateInformation(state);
    }
    const auto write = [&state](const juce::String& path)
    {
        const auto file = presetRoot().getChildFile(path);
        file.getParentDirectory().createDirectory();
        file.replaceWithData(state.getData(), state.getSize());
    };
    write("Basic/-INIT-.cvlp");
    write("Basic/Bright.cvlp");
    write("Pads/Soft Pad.cvlp");
    write("Pads/Shared.cvlp");
    write("ambient/Drift.cvlp");
    write("ambient/Shared.cvlp");
    write("Saved Presets/Mine.cvp");
}

bool pumpUntil(const std::function<bool()>& condition, int timeoutMs)
{
    // The condition is tested before the clock, so one that already holds succeeds without
    // dispatching anything, even with a timeout of 0.
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(timeoutMs);
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    }
    return true;
}

void EditorFixture::SetUp()
{
    m_processor = std::make_unique<Verod::Plugin::PluginAudioProcessor>();
    openEditor();
}

void EditorFixture::TearDown()
{
    closeEditor();
    m_processor.reset();
}

void EditorFixture::openEditor()
{
    m_editor = std::make_unique<Verod::Plugin::PluginEditor>(*m_processor);
    m_editor->addToDesktop(0);
    m_editor->setVisible(true);
}

void EditorFixture::closeEditor()
{
    // Lets TearDown follow a test that has closed the editor itself.
    if (m_editor == nullptr)
        return;
    m_processor->editorBeingDeleted(m_editor.get());
    m_editor.reset();
}

void EditorFixture::click(juce::Component& target, juce::Point<int> local, bool right)
{
    // Only x is checked: (-1, 20) on a 100 by 40 target also becomes its centre, (50, 20).
    if (local.x < 0)
        local = target.getLocalBounds().getCentre();
    auto* peer = m_editor->getPeer();
    ASSERT_NE(peer, nullptr);
    const auto position = m_editor->getLocalPoint(&target, local).toFloat();
    const auto buttons = right ? juce::ModifierKeys::rightButtonModifier : juce::ModifierKeys::leftButtonModifier;
    // Shared by all clicks and advanced 50 ms per event, so timestamps keep rising however fast
    // the clicks follow: one click takes 150 ms of this clock.
    static juce::int64 time = juce::Time::currentTimeMillis();
    // A move without buttons comes first, so the pointer is over the target before the press.
    peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, position, juce::ModifierKeys(),
                           juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time += 50);
    peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, position, buttons,
                           juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time += 50);
    peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, position, juce::ModifierKeys(),
                           juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time += 50);
}
} // namespace Verod::Tests
