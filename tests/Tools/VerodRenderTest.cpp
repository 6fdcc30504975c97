// Runs the built verod-render program on banks with one unplayable sample: the render finishes,
// the key of that sample is silent and named, and every other key sounds at its own pitch.

#include "Core/Sample/TestSamples.h"
#include "Support/FixtureBank.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using namespace Verod::Test;

constexpr double k_rate = 48000.0;
constexpr int k_numKeys = 14;
// The key whose sample is broken, counted from 0, and the name of that sample.
constexpr int k_brokenKey = 2;
const std::string k_brokenAudio = "audio/3.wav";
constexpr double k_firstNote = 0.5;
constexpr double k_noteSpacing = 0.4;
constexpr double k_noteLength = 0.25;

// Each key's sample is a sine of its own frequency, so a key playing another's sample shows.
// Every frequency fits a whole number of cycles into the measuring window, so the tones of the
// other keys do not leak into a key's measurement.
constexpr double k_window = 0.16;
double keyFrequency(int key)
{
    return 150.0 + 50.0 * key;
}

// Amplitude of the sine of this frequency in the frames (a single DFT bin).
double toneAmplitude(const float* frames, int numFrames, double frequency)
{
    double re = 0.0;
    double im = 0.0;
    for (int i = 0; i < numFrames; ++i)
    {
        const double phase = juce::MathConstants<double>::twoPi * frequency * i / k_rate;
        re += static_cast<double>(frames[i]) * std::cos(phase);
        im += static_cast<double>(frames[i]) * std::sin(phase);
    }
    return 2.0 * std::sqrt(re * re + im * im) / numFrames;
}

juce::MemoryBlock keyWav(int key)
{
    return makeWav(sineWav(keyFrequency(key), k_rate, static_cast<int>(k_rate)));
}

juce::MemoryBlock dataOf(const std::string& text)
{
    return juce::MemoryBlock(text.data(), text.size());
}

std::uint32_t readLittleEndian(const juce::MemoryBlock& bytes, size_t at)
{
    const auto* data = static_cast<const std::uint8_t*>(bytes.getData()) + at;
    return data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<std::uint32_t>(data[3]) << 24);
}

void writeLittleEndian(juce::MemoryBlock& bytes, size_t at, std::uint32_t value, int numBytes = 4)
{
    for (int i = 0; i < numBytes; ++i)
        bytes[at + static_cast<size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xff);
}

// Offset of the first chunk with this id in a canonical WAV (chunks from byte 12 on).
size_t chunkOffset(const juce::MemoryBlock& wav, const char* id)
{
    for (size_t at = 12; at + 8 <= wav.getSize(); at += 8 + ((readLittleEndian(wav, at + 4) + 1) & ~1u))
        if (std::memcmp(static_cast<const char*>(wav.getData()) + at, id, 4) == 0)
            return at;
    return wav.getSize();
}

juce::MemoryBlock wavWithHugeDataLength()
{
    auto wav = keyWav(k_brokenKey);
    writeLittleEndian(wav, chunkOffset(wav, "data") + 4, 0x7ffffff0u);
    writeLittleEndian(wav, 4, 0x7ffffff8u);
    return wav;
}

juce::MemoryBlock wavWithHugeListChunk()
{
    const auto wav = keyWav(k_brokenKey);
    const auto data = chunkOffset(wav, "data");
    juce::MemoryBlock broken(wav.getData(), data);
    broken.append("LIST", 4);
    const std::uint32_t huge = 0x7ffffff0u;
    const char size[] = { static_cast<char>(huge & 0xff), static_cast<char>((huge >> 8) & 0xff),
                          static_cast<char>((huge >> 16) & 0xff), static_cast<char>(huge >> 24) };
    broken.append(size, 4);
    broken.append("INFO", 4);
    broken.append(static_cast<const char*>(wav.getData()) + data, wav.getSize() - data);
    return broken;
}

juce::MemoryBlock wavWithRateZero()
{
    auto wav = keyWav(k_brokenKey);
    const auto format = chunkOffset(wav, "fmt ");
    writeLittleEndian(wav, format + 12, 0);
    writeLittleEndian(wav, format + 16, 0);
    return wav;
}

// Offsets of the broken entry's local header and central directory record in an archive.
std::pair<size_t, size_t> entryRecords(const juce::MemoryBlock& archive)
{
    const auto* data = static_cast<const char*>(archive.getData());
    size_t local = 0;
    size_t central = 0;
    for (size_t at = 0; at + 46 + k_brokenAudio.size() <= archive.getSize(); ++at)
    {
        if (std::memcmp(data + at, "PK\x03\x04", 4) == 0 && local == 0
            && std::memcmp(data + at + 30, k_brokenAudio.data(), k_brokenAudio.size()) == 0)
            local = at;
        if (std::memcmp(data + at, "PK\x01\x02", 4) == 0
            && std::memcmp(data + at + 46, k_brokenAudio.data(), k_brokenAudio.size()) == 0)
            central = at;
    }
    return { local, central };
}

struct BrokenBank
{
    const char* Label;
    // Changes the bank of fourteen good samples so that the broken key's sample cannot play.
    std::function<void(BankDescription&, FixtureBank&)> Break;
    // Changes the finished archive, for damage below the entries.
    std::function<void(juce::MemoryBlock&)> Damage;
    // No voice can be built; a single frame can, and plays as a click too short to hear.
    bool Fails = true;
};

class VerodRenderTool : public ::testing::TestWithParam<BrokenBank>
{
protected:
    struct Outcome
    {
        int ExitCode = -1;
        std::string Err;
    };

    juce::File writeBank(const BrokenBank& broken) const
    {
        auto description = makeBankDescription(k_numKeys);
        FixtureBank bank;
        for (int key = 0; key < k_numKeys; ++key)
            bank.setEntry(description.Samples[static_cast<size_t>(key)].Audio, keyWav(key));
        if (broken.Break)
            broken.Break(description, bank);
        bank.setEntry("SampleBank.yaml", dataOf(toYaml(description)));
        auto archive = bank.archive();
        if (broken.Damage)
            broken.Damage(archive);
        const auto file = m_folder.file("Broken.sbe");
        file.replaceWithData(archive.getData(), archive.getSize());
        return file;
    }

    struct Note
    {
        int number;
        double start, end;
    };

    // Every key once, one after the other, with room between them for the effects to fade.
    juce::File writeMidi() const
    {
        const int notes[k_numKeys] = { 48, 50, 52, 53, 55, 57, 59, 60, 62, 64, 65, 67, 69, 71 };
        std::vector<Note> keys;
        for (int key = 0; key < k_numKeys; ++key)
        {
            const double start = k_firstNote + key * k_noteSpacing;
            keys.push_back({ notes[key], start, start + k_noteLength });
        }
        return writeMidi(keys);
    }

    juce::File writeMidi(const std::vector<Note>& notes) const
    {
        constexpr int ticksPerQuarter = 960;
        // Without a tempo event the file plays at 120 BPM: two quarters a second.
        const auto ticks = [](double seconds) { return seconds * 2.0 * ticksPerQuarter; };
        juce::MidiMessageSequence track;
        for (const auto& note : notes)
        {
            track.addEvent(juce::MidiMessage::noteOn(1, note.number, 1.0f), ticks(note.start));
            track.addEvent(juce::MidiMessage::noteOff(1, note.number), ticks(note.end));
        }
        track.updateMatchedPairs();
        juce::MidiFile midi;
        midi.setTicksPerQuarterNote(ticksPerQuarter);
        midi.addTrack(track);
        const auto file = m_folder.file("keys.mid");
        juce::FileOutputStream stream(file);
        midi.writeTo(stream);
        return file;
    }

    // addressSpaceKb: the tool's address-space limit, none when 0.
    Outcome render(const juce::File& bank, const juce::File& midi, const std::string& extra = {},
                   const char* out = "out.wav", long long addressSpaceKb = 0) const
    {
        const auto err = m_folder.file("stderr.txt");
        std::ostringstream command;
        if (addressSpaceKb > 0)
            command << "ulimit -v " << addressSpaceKb << " && ";
        command << '"' << VEROD_RENDER_TOOL << "\" --bank \"" << bank.getFullPathName() << "\" --midi \""
                << midi.getFullPathName() << "\" --out \"" << m_folder.file(out).getFullPathName()
                << "\" --rate 48000 " << extra << " >/dev/null 2>\"" << err.getFullPathName() << '"';
        const int status = std::system(command.str().c_str());
        Outcome outcome;
        outcome.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        outcome.Err = err.loadFileAsString().toStdString();
        return outcome;
    }

    juce::AudioBuffer<float> readOutput() const
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader(
            wav.createReaderFor(m_folder.file("out.wav").createInputStream().release(), true));
        juce::AudioBuffer<float> audio;
        if (reader == nullptr)
            return audio;
        audio.setSize(static_cast<int>(reader->numChannels), static_cast<int>(reader->lengthInSamples));
        reader->read(&audio, 0, audio.getNumSamples(), 0, true, true);
        return audio;
    }

    ScopedTempFolder m_folder;
};

TEST_P(VerodRenderTool, RendersWithTheBrokenKeySilent)
{
    const auto outcome = render(writeBank(GetParam()), writeMidi());
    ASSERT_EQ(outcome.ExitCode, 0) << outcome.Err;
    if (GetParam().Fails)
    {
        EXPECT_NE(outcome.Err.find("\"Sample 3\""), std::string::npos) << "the unplayable sample is named:\n"
                                                                        << outcome.Err;
    }
    const auto audio = readOutput();
    const double lastNoteEnd = k_firstNote + (k_numKeys - 1) * k_noteSpacing + k_noteLength;
    ASSERT_GE(audio.getNumSamples(), static_cast<int>(lastNoteEnd * k_rate)) << "rendered to the end";

    // Each key's steady middle, past its attack and before its release; the effects' echoes of
    // the key before may sound there, at that key's frequency.
    for (int key = 0; key < k_numKeys; ++key)
    {
        const double start = k_firstNote + key * k_noteSpacing;
        const int from = static_cast<int>((start + 0.08) * k_rate);
        const int length = static_cast<int>(k_window * k_rate);
        const double amplitude = toneAmplitude(audio.getReadPointer(0, from), length, keyFrequency(key));
        if (key == k_brokenKey)
        {
            EXPECT_LT(amplitude, 0.01) << "the broken key is silent";
            continue;
        }
        EXPECT_GT(amplitude, 0.1) << "key " << key + 1 << " sounds";
        EXPECT_NEAR(measureFrequency(audio.getReadPointer(0, from), length, k_rate), keyFrequency(key),
                    keyFrequency(key) * 0.01)
            << "key " << key + 1 << " plays its own sample";
    }
}

void setBrokenAudio(FixtureBank& bank, juce::MemoryBlock audio)
{
    bank.setEntry(k_brokenAudio, std::move(audio));
}

INSTANTIATE_TEST_SUITE_P(
    UnplayableSamples, VerodRenderTool,
    ::testing::Values(
        BrokenBank { "MissingEntry",
                     [](BankDescription& description, FixtureBank&)
                     { description.Samples[k_brokenKey].Audio = "samples/missing.wav"; } },
        BrokenBank { "GarbageAudio",
                     [](BankDescription&, FixtureBank& bank)
                     { setBrokenAudio(bank, dataOf("RIFF0000WAVEnot really audio at all")); } },
        BrokenBank { "NoFrames",
                     [](BankDescription&, FixtureBank& bank)
                     { setBrokenAudio(bank, makeWav(sineWav(400.0, k_rate, 0))); } },
        BrokenBank { "OneFrame",
                     [](BankDescription&, FixtureBank& bank)
                     { setBrokenAudio(bank, makeWav(sineWav(400.0, k_rate, 1))); },
                     {},
                     false },
        BrokenBank { "SampleRateZero",
                     [](BankDescription&, FixtureBank& bank) { setBrokenAudio(bank, wavWithRateZero()); } },
        BrokenBank { "HugeDataLength",
                     [](BankDescription&, FixtureBank& bank) { setBrokenAudio(bank, wavWithHugeDataLength()); } },
        BrokenBank { "HugeListChunk",
                     [](BankDescription&, FixtureBank& bank) { setBrokenAudio(bank, wavWithHugeListChunk()); } },
        // A deflate block of the reserved type 3 ends the stream at its first byte.
        BrokenBank { "CorruptDeflate",
                     [](BankDescription&, FixtureBank& bank) { bank.setEntry(k_brokenAudio, keyWav(k_brokenKey), true); },
                     [](juce::MemoryBlock& archive)
                     {
                         const auto local = entryRecords(archive).first;
                         const auto dataStart = local + 30 + readLittleEndian(archive, local + 26) % 0x10000
                                                + readLittleEndian(archive, local + 28) % 0x10000;
                         archive[dataStart] = static_cast<char>(archive[dataStart] | 0x06);
                     } },
        // Method 99 (AES) in both the local header and the central directory.
        BrokenBank { "UnsupportedZipMethod", {},
                     [](juce::MemoryBlock& archive)
                     {
                         const auto [local, central] = entryRecords(archive);
                         writeLittleEndian(archive, local + 8, 99, 2);
                         writeLittleEndian(archive, central + 10, 99, 2);
                     } }),
    [](const ::testing::TestParamInfo<BrokenBank>& param) { return std::string(param.param.Label); });

// A key's tone in the steady middle of its note of writeMidi().
double keyAmplitude(const juce::AudioBuffer<float>& audio, int key)
{
    const double start = k_firstNote + key * k_noteSpacing;
    const int from = static_cast<int>((start + 0.08) * k_rate);
    return toneAmplitude(audio.getReadPointer(0, from), static_cast<int>(k_window * k_rate), keyFrequency(key));
}

// The same MIDI with a factory preset whose phrase moves the high cut renders to the same file
// twice: what the message thread does while it renders never reaches the sound.
class VerodRenderRepeat : public VerodRenderTool
{
};

TEST_F(VerodRenderRepeat, SameInputGivesTheSameFile)
{
    const char* build = std::getenv("VEROD_BUILD_DIR");
    ASSERT_NE(build, nullptr);
    const auto preset = juce::File(build).getChildFile("presets/Phrases/Gated Chop.cvlp");
    ASSERT_TRUE(preset.existsAsFile());
    const auto bank = writeBank(BrokenBank { "None", {}, {}, false });
    const auto midi = writeMidi({ { 61, 0.5, 2.0 }, { 52, 2.1, 2.6 }, { 61, 2.7, 3.4 } });
    const std::string presetArgument = "--preset \"" + preset.getFullPathName().toStdString() + '"';
    for (const char* out : { "first.wav", "second.wav" })
    {
        const auto outcome = render(bank, midi, presetArgument, out);
        ASSERT_EQ(outcome.ExitCode, 0) << outcome.Err;
    }
    juce::MemoryBlock first, second;
    ASSERT_TRUE(m_folder.file("first.wav").loadFileAsData(first));
    ASSERT_TRUE(m_folder.file("second.wav").loadFileAsData(second));
    EXPECT_GT(first.getSize(), 48000u * 3u * 2u * 3u) << "three seconds of 24-bit stereo at least";
    EXPECT_TRUE(first == second);
}

// With too little memory for every voice, the keys that get none are silent and named, each after
// its reason, the others play, and the render ends well. The limit is found by bisection between
// one too small for the program to start and one that holds every voice, as what a voice needs
// changes with the engine and a fixed limit would soon test nothing.
class VerodRenderMemory : public VerodRenderTool
{
protected:
    enum class Verdict
    {
        TooLittle,
        SomeKeysSilent,
        EveryKey
    };

    static std::vector<int> silentKeys(const std::string& err)
    {
        std::vector<int> keys;
        const std::string prefix = "verod-render: key ";
        for (auto at = err.find(prefix); at != std::string::npos; at = err.find(prefix, at + 1))
            if (err.find(" is silent: ", at) != std::string::npos)
                keys.push_back(std::atoi(err.c_str() + at + prefix.size()) - 1);
        return keys;
    }

    static Verdict judge(const Outcome& outcome)
    {
        if (outcome.ExitCode != 0)
            return Verdict::TooLittle;
        return silentKeys(outcome.Err).empty() ? Verdict::EveryKey : Verdict::SomeKeysSilent;
    }

    // Too little memory to start ends the tool with one line and exit 1, never by a signal or
    // a broken check.
    static bool endedWell(const Outcome& outcome)
    {
        return (outcome.ExitCode == 0 || outcome.ExitCode == 1) && outcome.Err.find("Assertion") == std::string::npos
               && outcome.Err.find("Fatal error") == std::string::npos
               && outcome.Err.find("terminate called") == std::string::npos;
    }
};

TEST_F(VerodRenderMemory, KeysWithoutMemoryAreSilentAndNamed)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than any limit leaves the tool";
#endif
    const auto bank = writeBank(BrokenBank { "None", {}, {}, false });
    const auto midi = writeMidi();
    long long tooLittle = 0;
    long long enough = 4LL << 20; // 4 GB, in kB
    std::ostringstream tried;
    Outcome outcome;
    bool found = false;
    while (!found && enough - tooLittle > 1024)
    {
        const long long limit = (tooLittle + enough) / 2;
        outcome = render(bank, midi, {}, "out.wav", limit);
        ASSERT_TRUE(endedWell(outcome)) << "under " << limit << " kB: exit " << outcome.ExitCode << "\n" << outcome.Err;
        const auto verdict = judge(outcome);
        tried << limit << " kB: exit " << outcome.ExitCode << ", " << silentKeys(outcome.Err).size()
              << " keys named silent\n" << outcome.Err.substr(0, 400) << '\n';
        if (verdict == Verdict::TooLittle)
            tooLittle = limit;
        else if (verdict == Verdict::EveryKey)
            enough = limit;
        found = verdict == Verdict::SomeKeysSilent;
    }
    ASSERT_TRUE(found) << "no limit left some keys silent and the render whole; tried:\n" << tried.str();
    SCOPED_TRACE(outcome.Err);

    // Each silent key comes with the reason its voice could not be built.
    std::istringstream lines(outcome.Err);
    int reasons = 0;
    for (std::string line; std::getline(lines, line);)
        reasons += line.rfind("verod-render: ", 0) != 0 ? 1 : 0;
    const auto silent = silentKeys(outcome.Err);
    EXPECT_GE(reasons, static_cast<int>(silent.size()));

    const auto audio = readOutput();
    const double lastNoteEnd = k_firstNote + (k_numKeys - 1) * k_noteSpacing + k_noteLength;
    ASSERT_GE(audio.getNumSamples(), static_cast<int>(lastNoteEnd * k_rate)) << "rendered to the end";
    for (int key = 0; key < k_numKeys; ++key)
    {
        if (std::find(silent.begin(), silent.end(), key) != silent.end())
            EXPECT_LT(keyAmplitude(audio, key), 0.01) << "key " << key + 1 << " is named silent";
        else
            EXPECT_GT(keyAmplitude(audio, key), 0.1) << "key " << key + 1 << " got its voice and sounds";
    }
}
} // namespace
