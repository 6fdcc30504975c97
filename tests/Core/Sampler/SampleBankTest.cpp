/*
 * Checks how a sample bank takes its format id and key at construction, and how long its samples
 * live. The first two tests build banks directly from literal arguments, while the last goes
 * through a file written to a temporary folder, a reader and the manager's factory.
 */
#include "Core/Sampler/SampleBank.h"

#include "Core/Exception.h"
#include "Core/Sampler/SampleBankFileReader.h"
#include "Core/Sampler/SampleBankManager.h"
#include "Support/FixtureBank.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using Verod::Core::Exception;
using Verod::Core::Sampler::SampleBank;
using namespace Verod::Test;
namespace Model = Verod::Core::Model;
namespace Music = Verod::Core::Music;

// Turns the constructor's outcome into text, so accepted and refused formats compare alike; an
// exception of another type escapes and fails the test.
std::string formatMessage(const std::string& format)
{
    try
    {
        SampleBank bank(k_fixtureBankUuid, format, "Bank", {}, std::nullopt);
        return "accepted";
    }
    catch (const Exception& e)
    {
        return e.getMessage();
    }
}

TEST(SampleBank, AcceptsOnlyTheFourFormatIds)
{
    for (const auto& format : k_bankFormatIds)
        EXPECT_EQ(formatMessage(format), "accepted") << format;

    // The bank's own id is a well-formed UUID, yet is refused as a format.
    for (const auto& format : std::vector<std::string>{"43A96709-421E-4D30-9B00-FF6A6E9A2CEC", "", k_fixtureBankUuid})
        EXPECT_EQ(formatMessage(format), "Invalid sample bank format") << format;
}

TEST(SampleBank, KeyComesFromTheRecord)
{
    const SampleBank unkeyed(k_fixtureBankUuid, k_bankFormatIds[1], "Bank", {}, std::nullopt);
    EXPECT_FALSE(unkeyed.getKey().has_value());

    const SampleBank keyed(k_fixtureBankUuid, k_bankFormatIds[1], "Bank", {}, Model::Key("FSharp", "minor"));
    const auto key = keyed.getKey();
    // Stops here when empty, since the next lines dereference the optional.
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->getRoot().getName(), Music::NoteName::FSharp);
    EXPECT_FALSE(key->isMajor());
}

TEST(SampleBank, SampleHeldElsewhereOutlivesItsBank)
{
    ScopedTempFolder folder;
    const auto file = FixtureBank::fromDescription(makeBankDescription()).writeTo(folder.file("bank.sbe"));
    auto reader = std::make_shared<Verod::Core::Sampler::SampleBankFileReader>(file.getFullPathName().toStdString());

    auto bank = Verod::Core::Sampler::SampleBankManager::createSampleBank(reader->getSampleBank(), reader);
    // Reader and bank are both let go before any rendering, leaving the test holding just the
    // sample.
    reader.reset();
    auto held = bank->getSamples().at(2);
    bank.reset();

    // Either outcome will do: preprocessing starts now, or its data already exists.
    ASSERT_TRUE(held->preProcess(Verod::Core::Sample::SampleRenderContext::constructForPreview(2, 44100.0))
                || held->getPreProcessedData() != nullptr);
    held->getPreProcessedData()->waitUntilDone();
    EXPECT_GT(held->getPreProcessedData()->getBuffer()->getNumSamples(), 0);
}
} // namespace
