/*
 * Records which of the four schema versions accept a given piece of metadata. Descriptions are
 * turned into YAML and then JSON, so that values get their types the way YAML reads them, and are
 * validated against one version at a time or against all of them through the trial. The two paths
 * word a rejection differently: a single version adds details after the colon, while the trial
 * gives one bare message. The helpers turn exceptions into flags or text that the tests can
 * compare.
 */
#include "Core/Exception.h"
#include "Core/Sampler/SampleBankFileReader.h"
#include "Core/Util/Yaml2Json.h"
#include "Support/FixtureBank.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace Fixture = ::Verod::Test;

namespace Verod::Core::Sampler
{
// Checks the embedded schema documents one version at a time, through the reader's own
// validation.
class SampleBankSchemaTest : public ::testing::Test
{
protected:
    using Accepted = std::array<bool, 4>;

    // Index 0 of the result stands for the first version. A flag starts as false and is set only
    // once validate has returned without throwing.
    static Accepted acceptedVersions(const nlohmann::json& value)
    {
        // Must come before the schema array is indexed below.
        SampleBankFileReader::ensureSchemasExists();
        Accepted accepted{};
        for (std::size_t version = 0; version < accepted.size(); ++version)
        {
            try
            {
                SampleBankFileReader::validate(value, SampleBankFileReader::s_sampleBankSchemas[version]);
                accepted[version] = true;
            }
            catch (const Exception& e)
            {
                // A rejection has to blame the data. A broken embedded schema would give another
                // prefix and fail here, instead of passing for a normal refusal.
                EXPECT_EQ(e.getMessage().rfind("JSON is invalid: ", 0), 0u) << e.getMessage();
            }
        }
        return accepted;
    }

    // Returns the message of the trial over all versions, or "accepted" if one of them takes the
    // value.
    static std::string trialMessage(const nlohmann::json& value)
    {
        try
        {
            SampleBankFileReader::validateAgainstAnyVersion(value);
            return "accepted";
        }
        catch (const Exception& e)
        {
            return e.getMessage();
        }
    }

    // The data is just an empty object, because the schema itself is what is being tested.
    static std::string messageForSchema(const nlohmann::json& schema)
    {
        try
        {
            SampleBankFileReader::validate(nlohmann::json::object(), schema);
            return "accepted";
        }
        catch (const Exception& e)
        {
            return e.getMessage();
        }
    }

    // Conversion decides the type of a plain value: `yes` becomes a boolean and 2.5 a number,
    // while `maybe` stays text.
    static nlohmann::json metadata(const Fixture::BankDescription& description)
    {
        return Util::yaml2json(YAML::Load(Fixture::toYaml(description)));
    }
};

namespace
{
using Fixture::BankDescription;
using Fixture::makeBankDescription;

// Each case changes one standard bank and lists the versions expected to take it. The first
// version stops at 14 samples and id 14, the next two allow more, and the fourth is tied to the
// keyed uuid and is the only one that allows a key at the root.
TEST_F(SampleBankSchemaTest, VersionsAcceptWhatTheyShould)
{
    struct Case
    {
        const char* label;
        std::function<void(BankDescription&)> change;
        Accepted expected;
    };
    const std::vector<Case> cases{
        {"14 samples, ids 1 to 14", [](BankDescription&) {}, {true, true, true, false}},
        {"one id above 14", [](BankDescription& s) { s.Samples[13].Id = 15; }, {false, true, true, false}},
        {"15 samples", [](BankDescription& s) { s.Samples.push_back({15, "x", "x.wav", {}}); }, {false, true, true, false}},
        {"13 samples", [](BankDescription& s) { s.Samples.pop_back(); }, {false, false, false, false}},
        {"root key, other uuid", [](BankDescription& s) { s.Key = {{"root", "C"}, {"scale", "major"}}; },
         {false, false, false, false}},
        {"root key, keyed uuid",
         [](BankDescription& s) {
             // The same key as in the case before, now with the uuid that the fourth version asks
             // for. The older versions still refuse it, since they do not know the member.
             s.Uuid = Fixture::k_keyedBankUuid;
             s.Key = {{"root", "C"}, {"scale", "major"}};
         },
         {false, false, false, true}},
        {"keyed uuid, no key", [](BankDescription& s) { s.Uuid = Fixture::k_keyedBankUuid; }, {true, true, true, true}},
        {"root key with an unknown root",
         [](BankDescription& s) {
             // The uuid is right here, so the refusal can come only from the root name.
             s.Uuid = Fixture::k_keyedBankUuid;
             s.Key = {{"root", "ESharp"}, {"scale", "major"}};
         },
         {false, false, false, false}},
        {"unlisted root member", [](BankDescription& s) { s.Extra = {{"author", "someone"}}; }, {false, false, false, false}},
        {"unlisted sample member", [](BankDescription& s) { s.Samples[0].Extra = {{"comment", "x"}}; },
         {true, true, true, false}},
        {"percussive as text", [](BankDescription& s) { s.Samples[0].Extra = {{"percussive", "maybe"}}; },
         {true, true, true, false}},
        {"percussive as text, keyed uuid",
         [](BankDescription& s) {
             // Uses the keyed uuid so that the fourth version refuses the text itself and not the
             // uuid. The other three let it through, which is why the reader has to check the
             // value again when it builds records.
             s.Uuid = Fixture::k_keyedBankUuid;
             s.Samples[0].Extra = {{"percussive", "maybe"}};
         },
         {true, true, true, false}},
        {"percussive as boolean, keyed uuid",
         [](BankDescription& s) {
             // The counterpart of the case above: `yes` reads as a boolean, so the fourth version
             // accepts it.
             s.Uuid = Fixture::k_keyedBankUuid;
             s.Samples[0].Extra = {{"percussive", "yes"}};
         },
         {true, true, true, true}},
        {"gain as text", [](BankDescription& s) { s.Samples[0].Extra = {{"gain", "loud"}}; }, {false, false, false, false}},
        {"group as text", [](BankDescription& s) { s.Samples[0].Extra = {{"group", "drums"}}; }, {false, false, true, false}},
        {"audio that reads as a number", [](BankDescription& s) { s.Samples[0].Audio = "2.5"; }, {false, false, false, false}},
        {"id 0", [](BankDescription& s) { s.Samples[0].Id = 0; }, {false, false, false, false}},
        {"name that reads as a boolean", [](BankDescription& s) { s.Samples[0].Name = "on"; }, {false, false, false, false}},
        {"uuid not in UUID form", [](BankDescription& s) { s.Uuid = "bank-one"; }, {true, true, true, false}},
    };
    for (const auto& c : cases)
    {
        // A fresh description for every case keeps changes from adding up.
        auto description = makeBankDescription();
        c.change(description);
        EXPECT_EQ(acceptedVersions(metadata(description)), c.expected) << c.label;
    }
}

TEST_F(SampleBankSchemaTest, TrialReportsOneMessageWhenNoVersionAccepts)
{
    // Null fails each version by itself, and then the trial as a whole.
    EXPECT_EQ(acceptedVersions(nullptr), (Accepted{false, false, false, false}));
    EXPECT_EQ(trialMessage(nullptr), "JSON is invalid");
    EXPECT_EQ(trialMessage(metadata(makeBankDescription())), "accepted");

    auto missingAudio = metadata(makeBankDescription());
    // Removes one required member from one sample of an otherwise valid bank, to show that the
    // trial gives the same short message for a small defect.
    missingAudio["samples"][0].erase("audio");
    EXPECT_EQ(trialMessage(missingAudio), "JSON is invalid");
}

TEST_F(SampleBankSchemaTest, RejectedSchemaIsReportedAsSuch)
{
    // A JSON Schema `type` must be a name or a list of names, so 5 makes the schema itself
    // invalid. The message must say so and not blame the data.
    const auto message = messageForSchema({{"type", 5}});
    EXPECT_EQ(message.rfind("Schema is invalid:", 0), 0u) << message;
}
} // namespace
} // namespace Verod::Core::Sampler
