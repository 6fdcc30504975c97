// A whole ".sbe" file as a bank load sees it: the reader (archive, XOR layer, metadata), the
// runtime bank, and the decode and resample of every sample. A bank either loads or fails with
// the bank's own exception; every sample ends decoded and resampled, or silent.

#include "Core/Exception.h"
#include "Core/Sample/Sample.h"
#include "Core/Sample/SampleRenderContext.h"
#include "Core/Sampler/SampleBankFileReader.h"
#include "FuzzScratch.h"

#include <juce_core/juce_core.h>

#include <chrono>
#include <memory>
#include <thread>

namespace
{
using namespace Verod::Core;

// A per-process scratch file: the reader takes a path.
const juce::File& scratchFile()
{
    static const juce::File file = Fuzz::scratchFolder().getChildFile("fuzz.sbe");
    return file;
}

void decodeAndResample(Sample::Sample& sample)
{
    const auto context = Sample::SampleRenderContext::constructForPreview(2, 48000.0);
    for (int attempt = 0; attempt < 100000; ++attempt)
    {
        if (sample.preProcess(context))
            return;
        const auto* original = sample.getOriginalData();
        if (original == nullptr)
            return;
        original->waitUntilLoaded();
        if (!original->isSuccessfullyLoaded())
            return;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!scratchFile().replaceWithData(data, size))
        return 0;
    try
    {
        auto reader = std::make_shared<Sampler::SampleBankFileReader>(scratchFile().getFullPathName().toStdString());
        const auto bank = reader->getSampleBank();
        for (const auto& record : bank.Samples)
        {
            Sample::Sample sample(record, reader);
            decodeAndResample(sample);
        }
    }
    catch (const Exception&)
    {
    }
    return 0;
}
