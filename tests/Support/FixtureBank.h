#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Builds ".sbe" bank files in code for tests, benchmarks and tools: a zip archive of a YAML
// metadata entry and WAV entries, written plain or behind the XOR layer.
namespace Verod::Test
{
// The four bank-format identifiers, in format order, and the one bank uuid that the newest
// metadata version accepts.
inline const std::vector<std::string> k_bankFormatIds{"6a45fc85-302a-4016-86e5-faef19003a0d",
                                                      "750fd217-520b-446e-a92c-5ecdf9d17f14",
                                                      "57ffe978-5b51-4c1e-bf29-dd6a44e840cf",
                                                      "43a96709-421e-4d30-9b00-ff6a6e9a2cec"};
inline const std::string k_keyedBankUuid = "e6cc4871-35c2-457d-b030-da50d22c1985";
inline const std::string k_fixtureBankUuid = "0c1d2e3f-4a5b-4c6d-8e9f-a0b1c2d3e4f5";

// How long a test waits for a processor to prepare the voices of a fixture bank: seconds alone,
// far longer under the sanitizers while other suites run beside it.
inline constexpr double k_prepareTimeoutMs = 300000.0;

struct WavDescription
{
    int NumChannels = 1;
    int NumFrames = 480;
    double SampleRate = 48000.0;
    int BitsPerSample = 16;
    // Value of a frame; the default gives each channel its own tone so channels can be told apart.
    std::function<float(int channel, int frame)> Value;
};

// A complete WAV file in memory.
juce::MemoryBlock makeWav(const WavDescription& description);
float defaultWavValue(int channel, int frame, double sampleRate);

// A sine (every channel alike) at a constant amplitude, in 24-bit frames.
WavDescription sineWav(double frequency, double sampleRate, int numFrames, int numChannels = 2, float amplitude = 0.5f);

struct SampleDescription
{
    int Id = 1;
    std::string Name;
    std::string Audio;
    // Further members of the sample mapping, written as they stand, e.g. {"bpm", "90"}.
    std::vector<std::pair<std::string, std::string>> Extra;
};

struct BankDescription
{
    std::string Uuid = k_fixtureBankUuid;
    std::string Format = k_bankFormatIds[0];
    std::string Name = "Fixture Bank";
    // Root key members written as they stand, e.g. {"root", "C"}; none when empty.
    std::vector<std::pair<std::string, std::string>> Key;
    // Further root members written as they stand.
    std::vector<std::pair<std::string, std::string>> Extra;
    std::vector<SampleDescription> Samples;
};

// A bank with samples of ids 1..numSamples, named "Sample <id>", audio in "audio/<id>.wav".
BankDescription makeBankDescription(int numSamples = 14);
std::string toYaml(const BankDescription& description);

// XORs bytes with the bank key from logical position 0 (its own inverse) and prefixes the
// preamble: the bank file's enciphered form of a plain archive.
juce::MemoryBlock encipher(const juce::MemoryBlock& archive);

class FixtureBank
{
public:
    FixtureBank() = default;

    // The metadata of `description` as "SampleBank.yaml" and one WAV of `wav` for every sample.
    static FixtureBank fromDescription(const BankDescription& description, const WavDescription& wav = {});

    FixtureBank& addEntry(std::string name, juce::MemoryBlock data, bool deflate = false);
    FixtureBank& addText(std::string name, const std::string& text, bool deflate = false);
    // Replaces the data of an existing entry (or adds it).
    FixtureBank& setEntry(const std::string& name, juce::MemoryBlock data, bool deflate = false);
    FixtureBank& removeEntry(const std::string& name);

    juce::MemoryBlock archive() const;
    juce::MemoryBlock fileBytes(bool enciphered) const;
    juce::File writeTo(const juce::File& file, bool enciphered = false) const;

private:
    struct Entry
    {
        std::string Name;
        juce::MemoryBlock Data;
        bool Deflate = false;
    };
    std::vector<Entry> m_entries;
};

// A fresh folder under the system's temporary folder, deleted with everything in it.
class ScopedTempFolder
{
public:
    ScopedTempFolder();
    ~ScopedTempFolder();
    ScopedTempFolder(const ScopedTempFolder&) = delete;
    ScopedTempFolder& operator=(const ScopedTempFolder&) = delete;

    const juce::File& folder() const { return m_folder; }
    juce::File file(const std::string& name) const { return m_folder.getChildFile(name); }

private:
    juce::File m_folder;
};
} // namespace Verod::Test
