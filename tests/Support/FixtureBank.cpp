/*
 * Turns descriptions of a sample bank into the bytes or file of a bank, entirely in memory until a
 * caller asks for a file. A bank description becomes YAML text, a WAV description becomes an
 * encoded WAV, and FixtureBank collects both as named entries in insertion order. The archive is
 * zipped afresh from those entries on every request, so edits made between two requests show up in
 * the second. Enciphering is a last, optional step over the finished zip. ScopedTempFolder stands
 * apart and gives a test a place on disk for such files.
 */
#include "Support/FixtureBank.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <sstream>

namespace Verod::Test
{
// Pitch and level both rise with the channel index: channel 0 is 220 Hz peaking at 0.2, channel 1
// is 440 Hz at 0.4. Channel 4 already peaks at 1.0, full scale.
float defaultWavValue(int channel, int frame, double sampleRate)
{
    const auto frequency = 220.0 * (channel + 1);
    return static_cast<float>(0.2 * (channel + 1)
                              * std::sin(juce::MathConstants<double>::twoPi * frequency * frame / sampleRate));
}

WavDescription sineWav(double frequency, double sampleRate, int numFrames, int numChannels, float amplitude)
{
    WavDescription description;
    description.NumChannels = numChannels;
    description.NumFrames = numFrames;
    description.SampleRate = sampleRate;
    description.BitsPerSample = 24;
    // Captures by value, since the function is called after this one has returned. At 480 Hz and
    // 48000 Hz a period is 100 frames, so frame 25 gives the full amplitude.
    description.Value = [=](int, int frame)
    { return amplitude * static_cast<float>(std::sin(2.0 * M_PI * frequency * frame / sampleRate)); };
    return description;
}

juce::MemoryBlock makeWav(const WavDescription& description)
{
    juce::AudioBuffer<float> audio(description.NumChannels, description.NumFrames);
    for (int channel = 0; channel < description.NumChannels; ++channel)
        for (int frame = 0; frame < description.NumFrames; ++frame)
            audio.setSample(channel, frame,
                            description.Value ? description.Value(channel, frame)
                                       : defaultWavValue(channel, frame, description.SampleRate));

    // Declared outside the inner scope because it is complete only once the writer and its stream
    // are gone.
    juce::MemoryBlock bytes;
    {
        juce::WavAudioFormat wav;
        // The writer owns the stream it writes to and flushes it when destroyed.
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(new juce::MemoryOutputStream(bytes, false), description.SampleRate,
                                static_cast<unsigned int>(description.NumChannels), description.BitsPerSample, {}, 0));
        jassert(writer != nullptr);
        writer->writeFromAudioSampleBuffer(audio, 0, description.NumFrames);
    }
    return bytes;
}

BankDescription makeBankDescription(int numSamples)
{
    BankDescription description;
    for (int id = 1; id <= numSamples; ++id)
        description.Samples.push_back({id, "Sample " + std::to_string(id), "audio/" + std::to_string(id) + ".wav", {}});
    return description;
}

std::string toYaml(const BankDescription& description)
{
    std::ostringstream yaml;
    yaml << "uuid: " << description.Uuid << "\n"
         << "format: " << description.Format << "\n"
         << "name: " << description.Name << "\n";
    // The mapping is left out altogether when empty, as a bare "key:" would read as null.
    if (!description.Key.empty())
    {
        yaml << "key:\n";
        for (const auto& [member, value] : description.Key)
            yaml << "  " << member << ": " << value << "\n";
    }
    for (const auto& [member, value] : description.Extra)
        yaml << member << ": " << value << "\n";
    yaml << "samples:\n";
    for (const auto& sample : description.Samples)
    {
        // Name and Audio are quoted but not escaped, so a double quote or backslash in them
        // changes the YAML.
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
    // Written out here rather than taken from the reader's constants, so that a changed key or
    // marker in the reader makes every enciphered fixture unreadable.
    constexpr std::array<std::uint8_t, 8> preamble { 0xf6, 0xeb, 0x92, 0x64, 0xed, 0xae, 0xed, 0xde };
    constexpr std::array<std::uint8_t, 6> key { 0x3e, 0x77, 0xc2, 0x5a, 0x18, 0xd4 };

    juce::MemoryBlock file(std::data(preamble), std::size(preamble));
    file.append(archive.getData(), archive.getSize());
    // Taken after the append, which may move the block. Starting past the preamble leaves those
    // eight bytes plain.
    auto* bytes = static_cast<std::uint8_t*>(file.getData()) + std::size(preamble);
    // The key repeats from the archive's start, not the file's: archive bytes 0 and 6 (file bytes
    // 8 and 14) both use key[0].
    for (std::size_t position = 0; position < archive.getSize(); ++position)
        bytes[position] ^= static_cast<std::uint8_t>(key[position % std::size(key)]);
    return file;
}

FixtureBank FixtureBank::fromDescription(const BankDescription& description, const WavDescription& wav)
{
    FixtureBank bank;
    bank.addText("SampleBank.yaml", toYaml(description));
    const auto audio = makeWav(wav);
    // Going through setEntry means samples that share an audio path share one entry instead of
    // adding duplicates.
    for (const auto& sample : description.Samples)
        bank.setEntry(sample.Audio, audio);
    return bank;
}

FixtureBank& FixtureBank::addEntry(std::string name, juce::MemoryBlock data, bool deflate)
{
    // Names are not checked, so adding one twice yields an archive with two entries of that name.
    m_entries.push_back({std::move(name), std::move(data), deflate});
    return *this;
}

FixtureBank& FixtureBank::addText(std::string name, const std::string& text, bool deflate)
{
    return addEntry(std::move(name), juce::MemoryBlock(text.data(), text.size()), deflate);
}

FixtureBank& FixtureBank::setEntry(const std::string& name, juce::MemoryBlock data, bool deflate)
{
    // Replaces the first match only and keeps its place in the order; later duplicates stay as
    // they are.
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
    // Drops every entry of that name, and does nothing when there is none.
    std::erase_if(m_entries, [&](const Entry& entry) { return entry.Name == name; });
    return *this;
}

juce::MemoryBlock FixtureBank::archive() const
{
    // The builder takes ownership of the streams. Each entry gets the same fixed time (month 0 is
    // January), so the bytes don't depend on the clock.
    juce::ZipFile::Builder builder;
    for (const auto& entry : m_entries)
        // The entries outlive the builder, so the streams need no copies.
        builder.addEntry(new juce::MemoryInputStream(entry.Data.getData(), entry.Data.getSize(), false),
                         entry.Deflate ? 9 : 0,
                         juce::String::fromUTF8(entry.Name.c_str()), juce::Time(2024, 0, 1, 12, 0));

    juce::MemoryBlock bytes;
    juce::MemoryOutputStream out(bytes, false);
    builder.writeToStream(out, nullptr);
    // The stream is still alive at the return, and its block can be larger than what was written
    // until a flush trims it.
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

// Declare objects that use files in the folder after it, so they are destroyed before the files
// go.
ScopedTempFolder::~ScopedTempFolder()
{
    m_folder.deleteRecursively();
}
} // namespace Verod::Test
