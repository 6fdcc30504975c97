#pragma once

#include "Plugin/PluginProcessor.h"
#include "Support/FixtureBank.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdlib>
#include <limits>

namespace Verod::Test
{
// The bank folder inside the instrument's data folder (made if missing); the tests run with a
// home of their own, so this is theirs alone.
inline juce::File bankFolder()
{
    const auto kits = Verod::Plugin::PluginAudioProcessor::getDataDirectory().getChildFile("Content").getChildFile("Kits");
    kits.createDirectory();
    return kits;
}

// The processor tests' tone: a mono 16-bit sine at half of full scale.
inline WavDescription monoSine16(double frequency, double sampleRate, int numFrames)
{
    auto wav = sineWav(frequency, sampleRate, numFrames, 1);
    wav.BitsPerSample = 16;
    return wav;
}

// Writes the bank into the bank folder, where a processor made afterwards finds it.
inline juce::File installBank(const FixtureBank& bank, const juce::String& fileName)
{
    return bank.writeTo(bankFolder().getChildFile(fileName));
}

// The factory presets the build wrote, found through VEROD_BUILD_DIR or beside the working folder.
inline juce::File factoryPresetFolder()
{
    const char* build = std::getenv("VEROD_BUILD_DIR");
    return (build != nullptr ? juce::File(build) : juce::File::getCurrentWorkingDirectory()).getChildFile("presets");
}
// A phrase's LFO held at one position from its first step to its last.
inline void setFlatLfo(Verod::Plugin::PluginAudioProcessor& processor, int phrase, const juce::Identifier& lfo,
                       float position)
{
    using Verod::Core::Phrase::Phrase;
    std::array<Phrase::LfoPosInfo, Phrase::k_numLfoNodes> flat {};
    flat[0] = { true, 0.0f, position, 0.5f };
    flat[1] = { true, 1.0f, position, 0.5f };
    processor.getPhrasePlayer().getPhrase(phrase).setLfoNodeInfo(lfo, flat);
}

// The value a parameter stores in a saved state, or NaN when the state does not hold it.
inline float savedValue(const juce::MemoryBlock& state, const juce::String& id)
{
    const auto tree = juce::ValueTree::readFromData(state.getData(), state.getSize());
    const auto child = tree.getChildWithProperty("id", id);
    return child.isValid() ? static_cast<float>(child.getProperty("value")) : std::numeric_limits<float>::quiet_NaN();
}
} // namespace Verod::Test
