/*
 * Checks what the sample bank record validates and what it stores as given. Pairs of identifiers
 * go through a helper that turns the constructor's outcome into a string, so accepted and refused
 * cases fit one table. A second test builds a bank with an empty name and two samples sharing an
 * id, then reads the fields back.
 */
#include "Core/Model/SampleBank.h"

#include "Core/Exception.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

using Verod::Core::Exception;
using Verod::Core::Model::Key;
using Verod::Core::Model::Sample;
using Verod::Core::Model::SampleBank;

// Fills the identifier that is not under test, so a refusal can only come from the other one.
constexpr const char* k_validUuid = "0f8fad5b-d9cb-469f-a165-70867728950e";

// Empty when the record is accepted, otherwise the exception's message.
std::string messageFor(const std::string& uuid, const std::string& format)
{
    try
    {
        SampleBank(uuid, format, "Choir", std::nullopt, {});
        return {};
    }
    catch (const Exception& e)
    {
        return e.getMessage();
    }
}

TEST(SampleBankTest, IdentifiersMustBeWholeTextualUuids)
{
    struct Case
    {
        const char* uuid;
        const char* format;
        const char* message;
    };
    // Hex digits may be upper, lower or mixed case, but braces, a trailing space, missing hyphens
    // or a leading extra character are refused. When both identifiers are bad, Uuid is reported
    // before Format.
    const Case cases[] = {
        { "0f8fad5b-d9cb-469f-a165-70867728950e", k_validUuid, "" },
        { "0F8FAD5B-D9CB-469F-A165-70867728950E", k_validUuid, "" },
        { "0f8FAD5b-D9cb-469F-a165-70867728950E", k_validUuid, "" },
        { "{0f8fad5b-d9cb-469f-a165-70867728950e}", k_validUuid, "Invalid property value `Uuid`" },
        { "0f8fad5b-d9cb-469f-a165-70867728950e ", k_validUuid, "Invalid property value `Uuid`" },
        { "0f8fad5bd9cb469fa16570867728950e", k_validUuid, "Invalid property value `Uuid`" },
        { "0f8fad5b-d9cb-469f-a165-70867728950g", k_validUuid, "Invalid property value `Uuid`" },
        { "", k_validUuid, "Invalid property value `Uuid`" },
        { k_validUuid, "", "Invalid property value `Format`" },
        { k_validUuid, "x0f8fad5b-d9cb-469f-a165-70867728950e", "Invalid property value `Format`" },
        { "", "", "Invalid property value `Uuid`" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(messageFor(c.uuid, c.format), c.message) << "uuid '" << c.uuid << "' format '" << c.format << "'";
}

TEST(SampleBankTest, KeepsNameAndSamplesUnchecked)
{
    // Both samples carry id 3 on purpose, and this one leaves its optional fields unset.
    const Sample bare(3, "Ooh", "ooh.wav", std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    const Sample full(3, "Aah", "aah.flac", 92, Key("EFlat", "minor"), -2.5f, true);

    const SampleBank bank(k_validUuid, k_validUuid, "", Key("C", "major"), { full, bare });

    EXPECT_EQ(bank.Name, "");
    ASSERT_EQ(bank.Samples.size(), 2u);
    EXPECT_EQ(bank.Samples[0].Name, "Aah");
    EXPECT_EQ(bank.Samples[0].Bpm, 92);
    EXPECT_EQ(bank.Samples[0].Key->Root, "EFlat");
    EXPECT_EQ(bank.Samples[0].Gain, -2.5f);
    EXPECT_EQ(bank.Samples[0].Percussive, true);
    EXPECT_EQ(bank.Samples[1].Id, 3); // duplicate ids are the runtime bank's business
    // Tests that the optionals are empty, not that their values are zero or false: a Percussive
    // holding false would fail here.
    EXPECT_FALSE(bank.Samples[1].Bpm || bank.Samples[1].Key || bank.Samples[1].Gain || bank.Samples[1].Percussive);
}

} // namespace
