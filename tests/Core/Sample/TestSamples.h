#pragma once

#include "Core/Model/Key.h"
#include "Core/Sample/Sample.h"
#include "Core/Sampler/SampleBankFileReader.h"
#include "Support/FixtureBank.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Verod::Test
{
// A bank file on disk: the bank of `description` with `bankWav` for its samples, plus named extra
// entries that tests turn into samples of any tempo, key or percussive flag.
class TestSampleFiles
{
public:
    TestSampleFiles(const std::vector<std::pair<std::string, juce::MemoryBlock>>& extraEntries,
                    const BankDescription& description = makeBankDescription(14), const WavDescription& bankWav = {});

    std::shared_ptr<Core::Sample::Sample> makeSample(const std::string& entry, std::optional<int> bpm = std::nullopt,
                                                     std::optional<Core::Model::Key> key = std::nullopt,
                                                     std::optional<bool> percussive = std::nullopt);

    const std::filesystem::path& path() const { return m_path; }

private:
    ScopedTempFolder m_folder;
    std::filesystem::path m_path;
    std::shared_ptr<Core::Sampler::SampleBankFileReader> m_reader;
    int m_nextId = 1000;
};

// Frequency of a steady tone from its rising zero crossings, interpolated between samples.
double measureFrequency(const float* samples, int numSamples, double sampleRate);

// Frames from the first to the last one whose magnitude reaches `threshold`; 0 when none does.
int soundingLength(const std::vector<float>& samples, float threshold);
} // namespace Verod::Test
