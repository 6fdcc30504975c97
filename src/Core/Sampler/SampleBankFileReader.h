#pragma once

#include "Core/Model/Key.h"
#include "Core/Model/Sample.h"
#include "Core/Model/SampleBank.h"

#include <juce_core/juce_core.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Verod::Core::Sampler
{
// Opens one ".sbe" bank file (a zip archive, plain or behind the XOR layer), checks its YAML
// metadata against the bank schemas and hands out the metadata as records and the bytes of
// any archive entry. The file stays open for the reader's life; the samples of the bank share
// the reader and fetch their audio through it on their decode threads.
//
// Every failure of the reader's own is a Verod::Core::Exception.
class SampleBankFileReader
{
public:
    // Sizes in an archive are not trusted: entries larger than these are refused.
    static constexpr juce::int64 k_maxEntrySize = juce::int64{256} * 1024 * 1024;
    static constexpr juce::int64 k_maxMetadataSize = juce::int64{4} * 1024 * 1024;

    explicit SampleBankFileReader(const std::filesystem::path& path);
    ~SampleBankFileReader();

    SampleBankFileReader(const SampleBankFileReader&) = delete;
    SampleBankFileReader& operator=(const SampleBankFileReader&) = delete;
    SampleBankFileReader(SampleBankFileReader&&) = delete;
    SampleBankFileReader& operator=(SampleBankFileReader&&) = delete;

    // Builds the bank record anew on every call; takes no lock (the metadata never changes).
    Model::SampleBank getSampleBank() const;

    // All bytes of the named entry (exact name). Serialised with every other entry read of
    // this file, since all entries read through the one file stream.
    std::vector<std::uint8_t> getEntryData(const std::string& name);

private:
    friend class SampleBankSchemaTest;

    Model::SampleBank readSampleBank(const nlohmann::json& metadata) const;
    Model::Sample readSample(const nlohmann::json& value, std::optional<Model::Key> bankKey) const;
    Model::Key readKey(const nlohmann::json& value) const;

    void readMetadata(int entryIndex, const std::filesystem::path& path);

    static void ensureSchemasExists();
    static void validate(const nlohmann::json& value, const nlohmann::json& schema);
    // Tries the schema versions in order; throws "JSON is invalid" when none accepts.
    static void validateAgainstAnyVersion(const nlohmann::json& value);

    // The parsed schema documents, version 1 first; parsed once per run.
    static std::array<nlohmann::json, 4> s_sampleBankSchemas;

    std::unique_ptr<juce::InputStream> m_inputStream;
    std::mutex m_mutex;
    std::unique_ptr<juce::ZipFile> m_zipFile;
    nlohmann::json m_json;
};
} // namespace Verod::Core::Sampler
