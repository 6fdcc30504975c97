#include "Support/FixtureBank.h"

#include "Core/Constants.h"

#include <cmath>
#include <iterator>
#include <sstream>

namespace Verod::Test
{
float defaultWavValue(int channel, int frame, double sampleRate)
{
    const auto frequency = 220.0 * (channel + 1);
    return static_cast<float>(0.2 * (channel + 1)
                              * std::sin(juce::MathConstants<double>::twoPi * frequency * frame / sampleRate));
}

juce::MemoryBlock makeWav(const WavSpec& spec)
{
    juce::AudioBuffer<float> audio(spec.NumChannels, spec.NumFrames);
    for (int channel = 0; channel < spec.NumChannels; ++channel)
        for (int frame = 0; frame < spec.NumFrames; ++frame)
            audio.setSample(channel, frame,
                            spec.Value ? spec.Value(channel, frame)
                                       : defaultWavValue(channel, frame, spec.SampleRate));

    juce::MemoryBlock bytes;
    {
        juce::WavAudioFormat wav;
        // The writer owns the stream it writes to and flushes it when destroyed.
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(new juce::MemoryOutputStream(bytes, false), spec.SampleRate,
                                static_cast<unsigned int>(spec.NumChannels), spec.BitsPerSample, {}, 0));
        jassert(writer != nullptr);
        writer->writeFromAudioSampleBuffer(audio, 0, spec.NumFrames);
    }
    return bytes;
}

BankSpec makeBankSpec(int numSamples)
{
    BankSpec spec;
    for (int id = 1; id <= numSamples; ++id)
        spec.Samples.push_back({id, "Sample " + std::to_string(id), "audio/" + std::to_string(id) + ".wav", {}});
    return spec;
}

std::string toYaml(const BankSpec& spec)
{
    std::ostringstream yaml;
    yaml << "uuid: " << spec.Uuid << "\n"
         << "format: " << spec.Format << "\n"
         << "name: " << spec.Name << "\n";
    if (!spec.Key.empty())
    {
        yaml << "key:\n";
        for (const auto& [member, value] : spec.Key)
            yaml << "  " << member << ": " << value << "\n";
    }
    for (const auto& [member, value] : spec.Extra)
        yaml << member << ": " << value << "\n";
    yaml << "samples:\n";
    for (const auto& sample : spec.Samples)
    {
        yaml << "  - id: " << sample.Id << "\n"
             << "    name: \"" << sample.Name << "\"\n"
             << "    audio: \"" << sample.Audio << "\"\n";
        for (const auto& [member, value] : sample.Extra)
            yaml << "    " << member << ": " << value << "\n";
    }
    return yaml.str();
}

juce::MemoryBlock encipher(const juce::MemoryBlock& archive)
{
    const auto& preamble = Core::Constants::k_cipherPreamble;
    const auto& key = Core::Constants::k_cipherKey;

    juce::MemoryBlock file(std::data(preamble), std::size(preamble));
    file.append(archive.getData(), archive.getSize());
    auto* bytes = static_cast<std::uint8_t*>(file.getData()) + std::size(preamble);
    for (std::size_t position = 0; position < archive.getSize(); ++position)
        bytes[position] ^= static_cast<std::uint8_t>(key[position % std::size(key)]);
    return file;
}

FixtureBank FixtureBank::fromSpec(const BankSpec& spec, const WavSpec& wav)
{
    FixtureBank bank;
    bank.addText("SampleBank.yaml", toYaml(spec));
    const auto audio = makeWav(wav);
    for (const auto& sample : spec.Samples)
        bank.setEntry(sample.Audio, audio);
    return bank;
}

FixtureBank& FixtureBank::addEntry(std::string name, juce::MemoryBlock data, bool deflate)
{
    m_entries.push_back({std::move(name), std::move(data), deflate});
    return *this;
}

FixtureBank& FixtureBank::addText(std::string name, const std::string& text, bool deflate)
{
    return addEntry(std::move(name), juce::MemoryBlock(text.data(), text.size()), deflate);
}

FixtureBank& FixtureBank::setEntry(const std::string& name, juce::MemoryBlock data, bool deflate)
{
    for (auto& entry : m_entries)
    {
        if (entry.Name == name)
        {
            entry.Data = std::move(data);
            entry.Deflate = deflate;
            return *this;
        }
    }
    return addEntry(name, std::move(data), deflate);
}

FixtureBank& FixtureBank::removeEntry(const std::string& name)
{
    std::erase_if(m_entries, [&](const Entry& entry) { return entry.Name == name; });
    return *this;
}

juce::MemoryBlock FixtureBank::archive() const
{
    juce::ZipFile::Builder builder;
    for (const auto& entry : m_entries)
        // The entries outlive the builder, so the streams need no copies.
        builder.addEntry(new juce::MemoryInputStream(entry.Data.getData(), entry.Data.getSize(), false),
                         entry.Deflate ? 9 : 0,
                         juce::String::fromUTF8(entry.Name.c_str()), juce::Time(2024, 0, 1, 12, 0));

    juce::MemoryBlock bytes;
    juce::MemoryOutputStream out(bytes, false);
    builder.writeToStream(out, nullptr);
    out.flush();
    return bytes;
}

juce::MemoryBlock FixtureBank::fileBytes(bool enciphered) const
{
    return enciphered ? encipher(archive()) : archive();
}

juce::File FixtureBank::writeTo(const juce::File& file, bool enciphered) const
{
    const auto bytes = fileBytes(enciphered);
    file.replaceWithData(bytes.getData(), bytes.getSize());
    return file;
}

ScopedTempFolder::ScopedTempFolder()
    // A unique name: tests run in parallel processes, each with folders of its own.
    : m_folder(juce::File::getSpecialLocation(juce::File::tempDirectory)
                   .getChildFile("verod-test-" + juce::Uuid().toString()))
{
    m_folder.createDirectory();
}

ScopedTempFolder::~ScopedTempFolder()
{
    m_folder.deleteRecursively();
}
} // namespace Verod::Test
