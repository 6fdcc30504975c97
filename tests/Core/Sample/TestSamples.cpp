/*
 * Supplies tests with samples backed by a real bank file and with two measurements of rendered
 * audio. The constructor writes the bank to a temporary folder and opens one reader, which the
 * samples made afterwards share.
 */
#include "Core/Sample/TestSamples.h"

#include <cmath>

namespace Verod::Test
{
TestSampleFiles::TestSampleFiles(const std::vector<std::pair<std::string, juce::MemoryBlock>>& extraEntries,
                                 const BankDescription& description, const WavDescription& bankWav)
{
    auto bank = FixtureBank::fromDescription(description, bankWav);
    for (const auto& [name, data] : extraEntries)
        bank.setEntry(name, data);
    const auto file = bank.writeTo(m_folder.file("test.sbe"));
    m_path = file.getFullPathName().toStdString();
    m_reader = std::make_shared<Core::Sampler::SampleBankFileReader>(m_path);
}

std::shared_ptr<Core::Sample::Sample> TestSampleFiles::makeSample(const std::string& entry, std::optional<int> bpm,
                                                                  std::optional<Core::Model::Key> key,
                                                                  std::optional<bool> percussive)
{
    // The id advances with each call, so samples from one instance have different ids.
    Core::Model::Sample record(m_nextId++, "Test", entry, bpm, std::move(key), std::nullopt, percussive);
    return std::make_shared<Core::Sample::Sample>(std::move(record), m_reader);
}

double measureFrequency(const float* samples, int numSamples, double sampleRate)
{
    double first = -1.0;
    double last = -1.0;
    int crossings = 0;
    for (int i = 1; i < numSamples; ++i)
    {
        if (samples[i - 1] < 0.0f && samples[i] >= 0.0f)
        {
            // Places the crossing between two samples on a straight line: from -1 to 3 it lies
            // 0.25 of the way.
            const double fraction = static_cast<double>(samples[i - 1]) / static_cast<double>(samples[i - 1] - samples[i]);
            const double at = i - 1 + fraction;
            if (first < 0.0)
                first = at;
            last = at;
            ++crossings;
        }
    }
    if (crossings < 2)
        return 0.0;
    // Crossings enclose one period fewer than their number: 11 of them over 1000 samples at 48000
    // Hz give 480 Hz.
    return (crossings - 1) * sampleRate / (last - first);
}

int soundingLength(const std::vector<float>& samples, float threshold)
{
    int first = -1;
    int last = -1;
    for (int i = 0; i < static_cast<int>(samples.size()); ++i)
    {
        if (std::abs(samples[static_cast<size_t>(i)]) >= threshold)
        {
            if (first < 0)
                first = i;
            last = i;
        }
    }
    // Both ends count, and quiet stretches between them too: first 3 and last 7 give 5.
    return first < 0 ? 0 : last - first + 1;
}
} // namespace Verod::Test
