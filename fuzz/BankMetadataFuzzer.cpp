// A bank's metadata alone: the input is the text of "SampleBank.yaml" in an otherwise valid
// archive, so text decoding, YAML, the conversion to JSON, schema validation and the records all
// see it. The only acceptable failure is the bank's own exception.

#include "Core/Exception.h"
#include "Core/Sampler/SampleBankFileReader.h"
#include "Support/FixtureBank.h"
#include "FuzzScratch.h"

#include <juce_core/juce_core.h>

#include <string>

namespace
{
const juce::File& scratchFile()
{
    static const juce::File file = Fuzz::scratchFolder().getChildFile("fuzz-metadata.sbe");
    return file;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Verod::Test::FixtureBank bank;
    bank.addEntry("SampleBank.yaml", juce::MemoryBlock(data, size));
    bank.writeTo(scratchFile(), (size & 1) != 0);
    try
    {
        Verod::Core::Sampler::SampleBankFileReader reader(scratchFile().getFullPathName().toStdString());
        const auto records = reader.getSampleBank();
        for (const auto& sample : records.Samples)
            (void) sample.Audio.size();
    }
    catch (const Verod::Core::Exception&)
    {
    }
    return 0;
}
