/*
 * Checks what the reader accepts, what it returns and the exact message it fails with. Each test
 * describes a bank, turns it into archive bytes, writes them to a temporary file and opens that
 * file with a reader. Failures come at three stages, and the tests keep them apart: the
 * constructor rejects broken containers and metadata that does not fit the schema, getSampleBank
 * rejects values that cannot be used, and getEntryData rejects single entries. Where a reader is
 * built outside messageOf, the test also requires that opening the file succeeds.
 */
#include "Core/Sampler/SampleBankFileReader.h"

#include "Core/Exception.h"
#include "Support/FixtureBank.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
using Verod::Core::Exception;
using Verod::Core::Sampler::SampleBankFileReader;
using namespace Verod::Test;

// Copies the block into the type that getEntryData results are compared with.
std::vector<std::uint8_t> bytesOf(const juce::MemoryBlock& block)
{
    const auto* data = static_cast<const std::uint8_t*>(block.getData());
    return {data, data + block.getSize()};
}

std::string quoted(const juce::File& file)
{
    return "\"" + file.getFullPathName().toStdString() + "\"";
}

// The message of the exception `action` throws, or "no exception".
template <typename Action>
std::string messageOf(Action&& action)
{
    // Only Exception is turned into text; another exception type passes through and fails the
    // test.
    try
    {
        action();
    }
    catch (const Exception& e)
    {
        return e.getMessage();
    }
    return "no exception";
}

// Sets the sizes that the central directory records for `entryName`, as a damaged or hostile
// archive might.
void patchEntrySize(juce::MemoryBlock& archive, const std::string& entryName, std::uint32_t size)
{
    // Scans for the four signature bytes of a central directory header, whose name field starts 46
    // bytes in. The loop bound keeps the header and the name inside the archive. The comparison
    // covers only the length of `entryName`, so a longer name with the same beginning would match
    // too; pick names that are not prefixes of others.
    auto* bytes = static_cast<std::uint8_t*>(archive.getData());
    for (std::size_t position = 0; position + 46 + entryName.size() <= archive.getSize(); ++position)
    {
        const auto isHeader = bytes[position] == 0x50 && bytes[position + 1] == 0x4b && bytes[position + 2] == 0x01
                              && bytes[position + 3] == 0x02;
        if (isHeader && std::memcmp(bytes + position + 46, entryName.data(), entryName.size()) == 0)
        {
            // Offsets 20 and 24 hold the compressed and the uncompressed size, lowest byte first:
            // 1 << 20 is stored as 00 00 10 00.
            for (const auto field : {20u, 24u})
                for (unsigned int i = 0; i < 4; ++i)
                    bytes[position + field + i] = static_cast<std::uint8_t>(size >> (8 * i));
            return;
        }
    }
    // This ends only the helper, not the test that called it; the failure is still recorded.
    FAIL() << "no central directory entry " << entryName;
}

class SampleBankFileReaderTest : public ::testing::Test
{
protected:
    // Calls that keep the default name overwrite the same file, so a test must finish with one
    // case before it writes the next.
    juce::File write(const juce::MemoryBlock& bytes, const std::string& name = "bank.sbe")
    {
        auto file = m_folder.file(name);
        file.replaceWithData(bytes.getData(), bytes.getSize());
        return file;
    }

    static std::string pathOf(const juce::File& file) { return file.getFullPathName().toStdString(); }

    // A bank whose metadata is `yaml`, with a WAV entry for every sample of the standard description.
    static FixtureBank bankWithYaml(const std::string& yaml)
    {
        // Only the metadata entry is replaced, so a rejection comes from `yaml` and not from
        // absent audio.
        auto bank = FixtureBank::fromDescription(makeBankDescription());
        bank.setEntry("SampleBank.yaml", juce::MemoryBlock(yaml.data(), yaml.size()));
        return bank;
    }

    ScopedTempFolder m_folder;
};

TEST_F(SampleBankFileReaderTest, PlainAndEncipheredFilesGiveTheSameEntries)
{
    std::string text;
    for (int line = 0; line < 400; ++line)
        text += "line " + std::to_string(line) + " of a deflated entry\n";

    // The entries cover a stored sample, a long repetitive text and an entry of no bytes; the last
    // must read as empty data, not as an error.
    auto bank = FixtureBank::fromDescription(makeBankDescription(), WavDescription{2, 1000});
    bank.addText("notes/readme.txt", text, true).addEntry("empty", {});

    for (const auto enciphered : {false, true})
    {
        SCOPED_TRACE(enciphered ? "enciphered" : "plain");
        const auto file = write(bank.fileBytes(enciphered), enciphered ? "cipher.sbe" : "plain.sbe");
        SampleBankFileReader reader(pathOf(file));

        EXPECT_EQ(reader.getEntryData("audio/3.wav"), bytesOf(makeWav(WavDescription{2, 1000})));
        const auto deflated = reader.getEntryData("notes/readme.txt");
        EXPECT_EQ(std::string(deflated.begin(), deflated.end()), text);
        EXPECT_TRUE(reader.getEntryData("empty").empty());
        const auto yaml = reader.getEntryData("SampleBank.yaml");
        EXPECT_EQ(std::string(yaml.begin(), yaml.end()), toYaml(makeBankDescription()));
        EXPECT_EQ(reader.getSampleBank().Samples.size(), 14u);
    }
}

TEST_F(SampleBankFileReaderTest, UnreadableFilesAreRejectedWithTheirPath)
{
    const auto valid = FixtureBank::fromDescription(makeBankDescription());
    // Enciphering nothing yields the preamble alone, so the archive appended to it is plain where
    // enciphered bytes are expected.
    auto preambleOverPlainArchive = encipher({});
    preambleOverPlainArchive.append(valid.archive().getData(), valid.archive().getSize());
    // In the next two banks the metadata exists but under another name, which shows that the
    // lookup wants the exact name, letter case included, at the root of the archive.
    auto nested = FixtureBank::fromDescription(makeBankDescription());
    nested.removeEntry("SampleBank.yaml").addText("meta/SampleBank.yaml", toYaml(makeBankDescription()));
    auto wrongCase = FixtureBank::fromDescription(makeBankDescription());
    wrongCase.removeEntry("SampleBank.yaml").addText("samplebank.yaml", toYaml(makeBankDescription()));

    struct Case
    {
        const char* label;
        juce::MemoryBlock bytes;
    };
    const std::vector<Case> cases{
        {"empty file", {}},
        {"not an archive", juce::MemoryBlock("hello", 5)},
        {"shorter than the preamble", juce::MemoryBlock("\xf6\xeb\x92", 3)},
        {"preamble and too little after it", encipher(juce::MemoryBlock("PK\x03", 3))},
        {"preamble over an archive that was not enciphered", preambleOverPlainArchive},
        {"metadata inside a folder", nested.archive()},
        {"metadata name in other letter case", wrongCase.archive()},
    };
    // Every kind of damage must give the same message, so the label is what tells a failing case
    // apart.
    for (const auto& c : cases)
    {
        const auto file = write(c.bytes);
        EXPECT_EQ(messageOf([&] { SampleBankFileReader reader(pathOf(file)); }), "Invalid " + quoted(file) + " file")
            << c.label;
    }

    // The reader does not treat a missing file specially; the wording about a file that does not
    // exist comes from SampleBankManager.
    const auto missing = m_folder.file("missing.sbe");
    EXPECT_EQ(messageOf([&] { SampleBankFileReader reader(pathOf(missing)); }), "Invalid " + quoted(missing) + " file");
}

TEST_F(SampleBankFileReaderTest, BadMetadataIsRejected)
{
    // Gives only the fixed start of the message. What follows describes the particular syntax
    // problem, so the check below compares the prefix alone.
    const auto parseFailure = [](const juce::File& file) { return "Failed to parse " + quoted(file) + " YAML file: "; };
    const std::string deep = "uuid: " + std::string(100, '[') + std::string(100, ']') + "\n";

    struct Case
    {
        const char* label;
        FixtureBank bank;
        bool expectParseFailure; // else "JSON is invalid"
    };
    // The YAML entry stays valid here, so the rejection shows that a SampleBank.json entry is not
    // ignored when both are present.
    auto withJsonEntry = FixtureBank::fromDescription(makeBankDescription());
    withJsonEntry.addText("SampleBank.json", "{}");
    std::vector<Case> cases;
    cases.push_back({"syntax error", bankWithYaml("uuid: [unclosed\nname: x\n"), true});
    cases.push_back({"nesting too deep", bankWithYaml(deep), true});
    cases.push_back({"sequence as a map key", bankWithYaml("[a, b]: 1\n"), true});
    cases.push_back({"empty metadata", bankWithYaml(""), false});
    cases.push_back({"13 samples", FixtureBank::fromDescription(makeBankDescription(13)), false});
    cases.push_back({"a JSON metadata entry", withJsonEntry, false});

    for (const auto& c : cases)
    {
        const auto file = write(c.bank.archive());
        // The constructor alone must throw; getSampleBank is not called.
        const auto message = messageOf([&] { SampleBankFileReader reader(pathOf(file)); });
        if (c.expectParseFailure)
            EXPECT_EQ(message.rfind(parseFailure(file), 0), 0u) << c.label << ": " << message;
        else
            EXPECT_EQ(message, "JSON is invalid") << c.label;
    }
}

TEST_F(SampleBankFileReaderTest, RecordsFollowTheMetadata)
{
    auto description = makeBankDescription();
    // A key at the root of the metadata passes the schema only together with this uuid, so both
    // are set.
    description.Uuid = k_keyedBankUuid;
    description.Key = {{"root", "FSharp"}, {"scale", "minor"}};
    // This sample has a key of its own, which must win over the key of the bank.
    description.Samples[1].Extra = {{"key", "{root: C, scale: major}"}, {"bpm", "90"}, {"gain", "-3.5"}};
    description.Samples[2].Extra = {{"percussive", "false"}, {"group", "2"}};
    // The quotes make 96 a YAML string, and it must still read as the number 96.
    description.Samples[3].Extra = {{"percussive", "true"}, {"bpm", "'96'"}};
    // Puts id 6 before id 5, to show that records are not sorted by id.
    std::swap(description.Samples[4], description.Samples[5]);

    const auto file = write(FixtureBank::fromDescription(description).archive());
    const SampleBankFileReader reader(pathOf(file));
    const auto bank = reader.getSampleBank();

    EXPECT_EQ(bank.Uuid, k_keyedBankUuid);
    EXPECT_EQ(bank.Format, k_bankFormatIds[0]);
    EXPECT_EQ(bank.Name, "Fixture Bank");
    ASSERT_TRUE(bank.Key.has_value());
    EXPECT_EQ(bank.Key->Root, "FSharp");

    ASSERT_EQ(bank.Samples.size(), 14u);
    // The first sample sets no key, so it takes FSharp minor from the bank.
    const auto& inherited = bank.Samples[0];
    EXPECT_EQ(inherited.Id, 1);
    EXPECT_EQ(inherited.Name, "Sample 1");
    EXPECT_EQ(inherited.Audio, "audio/1.wav");
    ASSERT_TRUE(inherited.Key.has_value());
    EXPECT_EQ(inherited.Key->Root, "FSharp");
    EXPECT_EQ(inherited.Key->Scale, "minor");
    // Members absent from the metadata stay unset instead of getting a default value.
    EXPECT_FALSE(inherited.Bpm || inherited.Gain || inherited.Percussive);

    const auto& own = bank.Samples[1];
    EXPECT_EQ(own.Key->Root, "C");
    EXPECT_EQ(own.Key->Scale, "major");
    EXPECT_EQ(own.Bpm, 90);
    EXPECT_EQ(own.Gain, -3.5f);

    // An unset optional does not equal false, so this also proves that the value was read.
    EXPECT_EQ(bank.Samples[2].Percussive, false);
    EXPECT_EQ(bank.Samples[3].Percussive, true);
    EXPECT_EQ(bank.Samples[3].Bpm, 96);
    EXPECT_EQ(bank.Samples[4].Id, 6) << "samples keep the order of the file";
    EXPECT_EQ(bank.Samples[5].Id, 5);

    // A second call must give the same records, so reading them does not use up the metadata.
    const auto again = reader.getSampleBank();
    EXPECT_EQ(again.Samples[1].Name, own.Name);
    EXPECT_EQ(again.Samples[1].Gain, own.Gain);
}

TEST_F(SampleBankFileReaderTest, MetadataMayBeUtf8OrUtf16WithAByteOrderMark)
{
    const auto yaml = toYaml(makeBankDescription());
    // Widens each character to two bytes by adding a zero byte, which is right only while the YAML
    // is ASCII. An 'n' becomes 00 6e in big-endian order and 6e 00 in little-endian order. Lengths
    // are passed explicitly because the data contains zero bytes.
    const auto utf16 = [&yaml](bool bigEndian) {
        juce::MemoryBlock bytes;
        bytes.append(bigEndian ? "\xfe\xff" : "\xff\xfe", 2);
        for (const auto character : yaml)
        {
            const char unit[2]{bigEndian ? '\0' : character, bigEndian ? character : '\0'};
            bytes.append(unit, 2);
        }
        return bytes;
    };
    juce::MemoryBlock utf8("\xef\xbb\xbf", 3);
    utf8.append(yaml.data(), yaml.size());

    struct Case
    {
        const char* label;
        juce::MemoryBlock metadata;
    };
    for (const auto& c : {Case{"UTF-8 with mark", utf8}, Case{"UTF-16 LE", utf16(false)}, Case{"UTF-16 BE", utf16(true)}})
    {
        auto bank = FixtureBank::fromDescription(makeBankDescription());
        bank.setEntry("SampleBank.yaml", c.metadata);
        const auto file = write(bank.archive());
        EXPECT_EQ(SampleBankFileReader(pathOf(file)).getSampleBank().Name, "Fixture Bank") << c.label;
    }
}

TEST_F(SampleBankFileReaderTest, PercussiveReadsAsANumber)
{
    struct Case
    {
        std::string text;
        bool expected;
    };
    // Zero is false and other numbers are true. The 0.5 case would fail if the value were first
    // cut to an integer, and `yes` and `false` show that YAML booleans work as well.
    const std::vector<Case> cases{{"false", false}, {"0", false}, {"0.5", true}, {"yes", true}, {"2", true}};
    for (const auto& c : cases)
    {
        auto description = makeBankDescription();
        description.Samples[0].Extra = {{"percussive", c.text}};
        const auto file = write(FixtureBank::fromDescription(description).archive());
        EXPECT_EQ(SampleBankFileReader(pathOf(file)).getSampleBank().Samples[0].Percussive, c.expected) << c.text;
    }
}

TEST_F(SampleBankFileReaderTest, ValuesThatCannotBePlayedAreRefusedAsBadInput)
{
    struct Case
    {
        const char* member;
        const char* text;
        std::string expected;
    };
    // The values here pass the schema check and fail only when records are built. 1e300 is finite
    // as a double but lies beyond the largest float, about 3.4e38, so it is refused like an
    // infinity.
    const std::vector<Case> cases{
        {"percussive", "maybe", "Invalid property value `Percussive`"},
        {"percussive", "[1, 2]", "Invalid property value `Percussive`"},
        {"percussive", "{a: 1}", "Invalid property value `Percussive`"},
        {"bpm", "0", "Invalid property value `Bpm`"},
        {"bpm", "-120", "Invalid property value `Bpm`"},
        {"gain", ".nan", "Invalid property value `Gain`"},
        {"gain", "-.inf", "Invalid property value `Gain`"},
        {"gain", "1e300", "Invalid property value `Gain`"},
    };
    for (const auto& c : cases)
    {
        auto description = makeBankDescription();
        description.Samples[4].Extra = {{c.member, c.text}};
        const auto file = write(FixtureBank::fromDescription(description).archive());
        // Built outside messageOf on purpose: an exception from the constructor would fail the
        // test instead of being taken for the expected one.
        const SampleBankFileReader reader(pathOf(file));
        EXPECT_EQ(messageOf([&] { reader.getSampleBank(); }), c.expected) << c.member << ": " << c.text;
    }

    // Some schema versions take any text as uuid, so this bank opens too and is refused only by
    // getSampleBank.
    auto badUuid = makeBankDescription();
    badUuid.Uuid = "not-a-uuid";
    const auto file = write(FixtureBank::fromDescription(badUuid).archive());
    const SampleBankFileReader reader(pathOf(file));
    EXPECT_EQ(messageOf([&] { reader.getSampleBank(); }), "Invalid property value `Uuid`");
}

TEST_F(SampleBankFileReaderTest, EntryDataIsExactOrAnError)
{
    auto bank = FixtureBank::fromDescription(makeBankDescription());
    // Both entries are small and intact; only the sizes recorded for them are falsified below. One
    // then claims 1048576 bytes, more than the file has, and the other one byte more than the
    // reader allows.
    bank.addEntry("short", juce::MemoryBlock(100, true)).addEntry("huge", juce::MemoryBlock(10, true));
    auto archive = bank.archive();
    patchEntrySize(archive, "short", 1 << 20);                                        // past the end of the file
    patchEntrySize(archive, "huge", static_cast<std::uint32_t>(SampleBankFileReader::k_maxEntrySize + 1));
    const auto file = write(archive);
    // Opening must still succeed, since wrong sizes matter only when the entry itself is read.
    SampleBankFileReader reader(pathOf(file));

    // Entry names are case-sensitive: the bank has audio/1.wav.
    EXPECT_EQ(messageOf([&] { reader.getEntryData("Audio/1.wav"); }), "Entry Audio/1.wav not found");
    EXPECT_EQ(messageOf([&] { reader.getEntryData("short"); }), "Entry short could not be read");
    EXPECT_EQ(messageOf([&] { reader.getEntryData("huge"); }), "Entry huge is too large");
    // The failed reads before this must not spoil the reader for good entries.
    EXPECT_EQ(reader.getEntryData("audio/1.wav"), bytesOf(makeWav({})));
}
} // namespace
