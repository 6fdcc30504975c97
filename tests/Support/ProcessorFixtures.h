#pragma once

#include "Plugin/PluginProcessor.h"
#include "Support/FixtureBank.h"

#include <juce_core/juce_core.h>

#include <cstdlib>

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
} // namespace Verod::Test
