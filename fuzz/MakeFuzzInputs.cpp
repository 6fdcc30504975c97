// make-fuzz-inputs OUT_DIR
// Writes, with the project's own fixture code, the seed corpus of every fuzz target to
// OUT_DIR/seeds/<target> and the inputs of the faults found so far to OUT_DIR/reproducers/<target>.
// The build runs it, so nothing a generator can make is kept as a binary file.

#include "FuzzSupport.h"
#include "Plugin/PluginProcessor.h"
#include "Plugin/Preferences.h"
#include "Support/FixtureBank.h"
#include "Support/HostileTrees.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <string>

namespace
{
using namespace Verod::Test;

juce::File s_out;

void write(const std::string& kind, const std::string& target, const std::string& name, const void* data, std::size_t size)
{
    const auto folder = s_out.getChildFile(kind).getChildFile(target);
    folder.createDirectory();
    if (!folder.getChildFile(name).replaceWithData(data, size))
    {
        std::cerr << "make-fuzz-inputs: cannot write " << folder.getChildFile(name).getFullPathName() << std::endl;
        std::exit(1);
    }
}

void write(const std::string& kind, const std::string& target, const std::string& name, const juce::MemoryBlock& bytes)
{
    write(kind, target, name, bytes.getData(), bytes.getSize());
}

void write(const std::string& kind, const std::string& target, const std::string& name, const std::vector<std::uint8_t>& bytes)
{
    write(kind, target, name, bytes.data(), bytes.size());
}

BankDescription smallBank(int samples)
{
    auto description = makeBankDescription(samples);
    for (auto& sample : description.Samples)
        sample.Extra = {{"key", "{root: C, scale: major}"}, {"percussive", "false"}};
    return description;
}

void bankInputs()
{
    WavDescription wav;
    wav.NumFrames = 64;
    const auto bank = FixtureBank::fromDescription(smallBank(14), wav);
    write("seeds", "fuzz_bank_file", "plain.sbe", bank.fileBytes(false));
    write("seeds", "fuzz_bank_file", "enciphered.sbe", bank.fileBytes(true));
    WavDescription stereoFloat{2, 48, 44100.0, 32, {}};
    write("seeds", "fuzz_bank_file", "stereo-float.sbe", FixtureBank::fromDescription(smallBank(14), stereoFloat).fileBytes(false));

    // Fourteen samples at 1 Hz: resampled to 48 kHz each would grow 48000 times.
    write("reproducers", "fuzz_bank_file", "rate-1hz.sbe",
          FixtureBank::fromDescription(makeBankDescription(14), WavDescription{1, 1000, 1.0, 16, {}}).fileBytes(false));
    // Four frames near the float limit in sample 1.
    WavDescription poisoned{1, 256, 48000.0, 32, [](int, int frame) { return frame < 4 ? 1e37f : 0.25f; }};
    auto poisonedBank = FixtureBank::fromDescription(makeBankDescription(14), WavDescription{1, 256, 48000.0, 16, {}});
    poisonedBank.setEntry("audio/1.wav", makeWav(poisoned));
    write("reproducers", "fuzz_bank_file", "poisoned-sample-1.sbe", poisonedBank.fileBytes(false));

    for (const auto& [name, description] : {std::pair{"fourteen-samples.yaml", smallBank(14)}, std::pair{"three-samples-no-key.yaml", makeBankDescription(3)}})
    {
        const auto text = toYaml(description);
        write("seeds", "fuzz_bank_metadata", name, text.data(), text.size());
    }
}

void stateInputs()
{
    using namespace HostileTrees;
    write("reproducers", "fuzz_state", "array-declaring-2^31-1.bin", arrayDeclaring("verod_state", "processor_order", 0x7fffffff));
    write("reproducers", "fuzz_state", "children-2^30.bin", childrenDeclaring("verod_state", 1 << 30));
    write("reproducers", "fuzz_state", "children-0x60000000.bin", childrenDeclaring("verod_state", 0x60000000));
    write("reproducers", "fuzz_preferences", "array-declaring-2^31-1.pref", arrayDeclaring("preferences", "last_bank", 0x7fffffff));
    write("reproducers", "fuzz_preferences", "children-2^30.pref", childrenDeclaring("preferences", 1 << 30));
    {
        // A NaN read back as text was undefined behaviour inside the framework.
        juce::MemoryOutputStream stream;
        juce::ValueTree("preferences").setProperty("last_bank", std::nan(""), nullptr).writeToStream(stream);
        write("reproducers", "fuzz_preferences", "nan-value.pref", stream.getData(), stream.getDataSize());
    }

    // A real state of the processor, defaults and a few values moved.
    juce::MessageManager::getInstance();
    {
        Verod::Plugin::PluginAudioProcessor processor;
        juce::MemoryBlock state;
        processor.getStateInformation(state);
        write("seeds", "fuzz_state", "default.state", state);
        for (const auto& [id, value] : {std::pair{"dry", 20.0f}, std::pair{"wet", 80.0f}, std::pair{"output_vol", -6.0f}})
            processor.getParameterManager().setValue(id, value, true);
        processor.getStateInformation(state);
        write("seeds", "fuzz_state", "moved.state", state);
    }

    const auto preferencesFile = s_out.getChildFile("settings.pref");
    preferencesFile.deleteFile();
    {
        Verod::Preferences preferences(preferencesFile.getFullPathName(), nullptr);
        preferences.setProperty("last_bank", "Fixture Bank");
        preferences.setProperty("window_scale", 1.25);
        preferences.setProperty("recent", juce::Array<juce::var>{"a", 2, true});
    }
    juce::MemoryBlock preferencesBytes;
    preferencesFile.loadFileAsData(preferencesBytes);
    write("seeds", "fuzz_preferences", "settings.pref", preferencesBytes);
    preferencesFile.deleteFile();
}

void engineInputs()
{
    using namespace Fuzz::Engine;
    const auto play = [](Fuzz::ByteWriter writer, int blocks) {
        writer.byte(PreProcess).byte(1);
        for (int i = 0; i < blocks; ++i)
            writer.byte(PlayBlock).byte(0);
        return writer.byte(Flush).bytes();
    };
    const auto factors = [](float stretch, float pitch) {
        return header(0, 2, 3, 0.05f).byte(SetStretchPitchQ).rawFloat(stretch).rawFloat(pitch).byte(1);
    };
    write("seeds", "fuzz_engine", "unity.bin", play(factors(1.0f, 1.0f), 4));
    write("seeds", "fuzz_engine", "stretch-pitch.bin", play(factors(1.5f, 1.2f).byte(SetEnvelope).rawFloat(0.8f), 6));
    write("seeds", "fuzz_engine", "mobile-mode-2.bin",
          header(2, 1, 2, 0.05f).byte(SetStretchQPitch).rawFloat(0.7f).rawFloat(0.9f).byte(0).byte(PreProcess).byte(2)
              .byte(PlayBlock).byte(0).byte(PlayBlock).byte(3).byte(Reset).bytes());

    // -64 semitones at a stretch of 4 overran the pre-processing buffer; 2^33 overflowed the
    // time bookkeeping; an envelope factor of 1e20 overflowed a bin index; a minimum combined
    // factor of 1e7 overflowed the hop check; 0.5 made the start ask for more than promised.
    write("reproducers", "fuzz_engine", "pitch-minus-64-stretch-4.bin", play(factors(4.0f, std::exp2(-64.0f / 12.0f)), 4));
    write("reproducers", "fuzz_engine", "pitch-2^33.bin", play(factors(1.0f, 8589934592.0f), 4));
    write("reproducers", "fuzz_engine", "envelope-1e20.bin", play(factors(1.0f, 1.0f).byte(SetEnvelope).rawFloat(1e20f), 4));
    write("reproducers", "fuzz_engine", "minimum-factor-1e7.bin", play(header(0, 1, 3, 1e7f), 2));
    write("reproducers", "fuzz_engine", "minimum-factor-0.5-mode-2.bin",
          header(0, 2, 3, 0.5f).byte(PreProcess).byte(2).byte(PlayBlock).byte(0).byte(PlayBlock).byte(0).bytes());
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: make-fuzz-inputs OUT_DIR" << std::endl;
        return 1;
    }
    s_out = juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]);
    // The processor keeps its folders under HOME: a fresh one, so nothing of a real user is touched.
    const auto home = juce::File::createTempFile("verod-fuzz-inputs-home");
    home.createDirectory();
    setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    unsetenv("XDG_CONFIG_HOME");

    // Every target's folder exists, also while it has no reproducer yet.
    for (const char* target : {"fuzz_bank_file", "fuzz_bank_metadata", "fuzz_state", "fuzz_preferences", "fuzz_engine"})
        s_out.getChildFile("reproducers").getChildFile(target).createDirectory();
    bankInputs();
    stateInputs();
    engineInputs();

    juce::DeletedAtShutdown::deleteAll();
    juce::MessageManager::deleteInstance();
    home.deleteRecursively();
    return 0;
}
