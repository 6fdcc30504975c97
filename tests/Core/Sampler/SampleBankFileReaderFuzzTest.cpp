/*
 * Damages banks at two depths and reads the results back. One test changes raw bytes of a finished
 * file, plain or enciphered, so the damage can fall anywhere in the container. The other changes
 * the YAML text and builds an archive around it, so the damage reaches the metadata code. Both
 * write each variant over the same temporary file and hand it to readEverything, and their fixed
 * random seeds let a failing iteration be run again.
 */
#include "Core/Exception.h"
#include "Core/Sampler/SampleBankFileReader.h"
#include "Support/FixtureBank.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

// Feeds mutated bank files to the reader. The only acceptable outcomes are a bank or a
// Verod::Core::Exception; anything else (another exception, a crash, a sanitizer report) fails.
namespace
{
using Verod::Core::Exception;
using Verod::Core::Sampler::SampleBankFileReader;
using namespace Verod::Test;

constexpr int k_iterationsPerSeed = 250;

// Opens the file and reads everything a bank load reads.
void readEverything(const juce::File& file)
{
    // The first Exception ends the reading, so samples after a bad one are not tried.
    try
    {
        SampleBankFileReader reader(file.getFullPathName().toStdString());
        for (const auto& sample : reader.getSampleBank().Samples)
            reader.getEntryData(sample.Audio);
    }
    catch (const Exception&)
    {
    }
}

// Works on a copy. `original` must not be empty, since pick(0) would wrap its upper bound to the
// largest size_t.
juce::MemoryBlock mutate(const juce::MemoryBlock& original, std::mt19937& random)
{
    auto bytes = original;
    auto* data = static_cast<std::uint8_t*>(bytes.getData());
    const auto pick = [&](std::size_t size) { return std::uniform_int_distribution<std::size_t>(0, size - 1)(random); };

    switch (random() % 4)
    {
        case 0: // flip a few bytes
            // The XOR mask is 1 to 255 and never 0, so each flip really changes its byte.
            for (auto flips = 1 + random() % 8; flips > 0; --flips)
                data[pick(bytes.getSize())] ^= static_cast<std::uint8_t>(1 + random() % 255);
            break;
        case 1: // set a run of bytes to an extreme value, as in a size field
            // Covers four bytes, or fewer at the end of the file, and draws 0xff or 0x00 for each
            // byte separately.
            for (auto position = pick(bytes.getSize()), end = std::min(position + 4, bytes.getSize()); position < end; ++position)
                data[position] = (random() % 2) != 0 ? 0xff : 0x00;
            break;
        case 2: // truncate
            // pick gives at most size - 1, so at least one byte is lost and the file may become
            // empty.
            bytes.setSize(pick(bytes.getSize()));
            break;
        default: // cut a piece out of the middle
        {
            const auto start = pick(bytes.getSize());
            // Removes 1 to 64 bytes, limited to what remains from `start` on.
            bytes.removeSection(start, std::min<std::size_t>(1 + random() % 64, bytes.getSize() - start));
            break;
        }
    }
    return bytes;
}

std::string mutateText(const std::string& original, std::mt19937& random)
{
    static const std::string pieces[] = {"[", "]", "{", "}", ":", "- ", "&a ", "*a", "~", ".nan", "1e999", "\n  ",
                                         "'", "\"", "\t", "!!binary ", "percussive: x\n", "0x7fffffff", "-"};
    auto text = original;
    for (auto edits = 1 + random() % 4; edits > 0; --edits)
    {
        // The upper bound is inclusive, so a piece can also go after the last character; the check
        // below keeps erase away from that position.
        const auto position = std::uniform_int_distribution<std::size_t>(0, text.size())(random);
        if (random() % 3 == 0 && position < text.size())
            text.erase(position, 1 + random() % 8);
        else
            text.insert(position, pieces[random() % std::size(pieces)]);
    }
    return text;
}

TEST(SampleBankFileReaderFuzz, MutatedFilesLoadOrFailCleanly)
{
    ScopedTempFolder folder;
    const auto file = folder.file("fuzz.sbe");
    auto bank = FixtureBank::fromDescription(makeBankDescription(), WavDescription{1, 16});
    bank.addText("notes.txt", std::string(300, 'x'), true);

    for (const auto enciphered : {false, true})
    {
        const auto original = bank.fileBytes(enciphered);
        std::mt19937 random(enciphered ? 7u : 3u);
        for (int iteration = 0; iteration < k_iterationsPerSeed; ++iteration)
        {
            // Each variant starts from the same original, so damage does not pile up over the
            // iterations.
            const auto bytes = mutate(original, random);
            file.replaceWithData(bytes.getData(), bytes.getSize());
            SCOPED_TRACE("iteration " + std::to_string(iteration));
            readEverything(file);
        }
    }
}

TEST(SampleBankFileReaderFuzz, MutatedMetadataLoadsOrFailsCleanly)
{
    ScopedTempFolder folder;
    const auto file = folder.file("fuzz.sbe");
    auto description = makeBankDescription();
    description.Samples[0].Extra = {{"bpm", "90"}, {"gain", "-2.5"}, {"key", "{root: C, scale: minor}"}, {"percussive", "no"}};
    const auto yaml = toYaml(description);
    auto bank = FixtureBank::fromDescription(description, WavDescription{1, 16});

    std::mt19937 random(11u);
    for (int iteration = 0; iteration < 2 * k_iterationsPerSeed; ++iteration)
    {
        bank.setEntry("SampleBank.yaml", [&] {
            const auto text = mutateText(yaml, random);
            return juce::MemoryBlock(text.data(), text.size());
        }());
        // Odd iterations write the enciphered form, even ones the plain form.
        bank.writeTo(file, iteration % 2 == 1);
        SCOPED_TRACE("iteration " + std::to_string(iteration));
        readEverything(file);
    }
}
} // namespace
