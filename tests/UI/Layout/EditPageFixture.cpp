/*
 * Gives the edit page tests a real processor, a generated bank on disk, and ways to play phrases,
 * wait for the interface and save pictures. Tests play audio by calling runBlock() themselves, so
 * the processor advances only block by block, while interface updates need the message loop that
 * pumpUntil() runs. Each test gets its own processor; the bank file is shared through the data
 * folder.
 */
#include "UI/Layout/EditPageFixture.h"

#include "Support/FixtureBank.h"
#include "UI/Style/VerodLookAndFeel.h"

namespace Verod::Tests
{
namespace
{
// Indexed by phrase, without a range check: phrase 0 is note 61 and phrase 4 is note 70.
constexpr int k_phraseNotes[] { 61, 63, 66, 68, 70 };
}

void prepareEditPageFolders()
{
    const auto kits = Verod::Plugin::PluginAudioProcessor::getDataDirectory().getChildFile("Content").getChildFile("Kits");
    kits.createDirectory();
    const auto description = Verod::Test::makeBankDescription(14);
    auto bank = Verod::Test::FixtureBank::fromDescription(description);
    // Each sample as long as its key's own, so a key's waveform can be told from another's.
    for (int key = 0; key < static_cast<int>(description.Samples.size()); ++key)
    {
        Verod::Test::WavDescription wav;
        wav.NumFrames = editPageSampleFrames(key);
        // Replaces the audio that the description gave this sample, under the same entry name, so
        // the bank still finds it.
        bank.setEntry(description.Samples[static_cast<size_t>(key)].Audio, Verod::Test::makeWav(wav));
    }
    bank.writeTo(kits.getChildFile("Fixture.sbe"));
}

int editPageSampleFrames(int key)
{
    // Key 0 gets 480 frames and key 13 gets 6720, so a length identifies its key.
    return 480 * (key + 1);
}

bool pumpUntil(const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(timeoutMs);
    // The condition is tested before the clock, so one that already holds returns true without
    // running any messages.
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    }
    return true;
}

juce::File snapshotFolder()
{
    auto folder = juce::File(VEROD_SNAPSHOT_DIR).getChildFile("edit-page");
    folder.createDirectory();
    return folder;
}

void writeSnapshot(juce::Component& component, const juce::String& name)
{
    // The editor window installs the application look on everything inside it; so does this.
    Verod::UI::Style::VerodLnF lookAndFeel;
    component.setLookAndFeel(&lookAndFeel);
    for (const float scale : { 1.0f, 2.0f })
    {
        const auto image = component.createComponentSnapshot(component.getLocalBounds(), true, scale);
        const auto file = snapshotFolder().getChildFile(name + (scale > 1.0f ? "@2x" : "") + ".png");
        // A JUCE FileOutputStream appends to an existing file, so a picture from an earlier run
        // has to go first.
        file.deleteFile();
        juce::FileOutputStream stream(file);
        juce::PNGImageFormat().writeImageToStream(image, stream);
    }
    // The component keeps only a pointer to the look, which is destroyed when this function
    // returns.
    component.setLookAndFeel(nullptr);
}

void EditPageFixture::SetUp()
{
    m_processor = std::make_unique<Verod::Plugin::PluginAudioProcessor>();
    m_processor->prepareToPlay(48000.0, BLOCK_SIZE);
}

void EditPageFixture::TearDown()
{
    // Anything a derived test built on the processor has to be destroyed before this runs.
    m_processor.reset();
}

void EditPageFixture::runBlock(const juce::MidiBuffer& midi)
{
    juce::AudioBuffer<float> buffer(2, BLOCK_SIZE);
    buffer.clear();
    // processBlock() takes a buffer it may change, so it gets a copy of the caller's events.
    juce::MidiBuffer events(midi);
    m_processor->processBlock(buffer, events);
}

void EditPageFixture::startPhrase(int phraseIndex)
{
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, k_phraseNotes[phraseIndex], 0.8f), 0);
    runBlock(midi);
    // A second, empty block lets the processor run on for 512 samples after the block with the
    // trigger.
    runBlock();
}

void EditPageFixture::endPhrase(int phraseIndex)
{
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOff(1, k_phraseNotes[phraseIndex]), 0);
    runBlock(midi);
    runBlock();
}

void EditPageFixture::setValue(const juce::String& id, float value)
{
    m_processor->getParameterManager().setValue(id, value, true);
}

juce::StringArray EditPageFixture::names(const juce::Array<juce::var>& order)
{
    juce::StringArray result;
    for (const auto& entry : order)
        result.add(entry.toString());
    return result;
}
} // namespace Verod::Tests
