/*
 * Opens a bank archive, converts its YAML metadata to JSON and accepts it only if one of four
 * schemas fits, all within the constructor. Later calls turn the stored JSON into model records or
 * copy out the bytes of a named entry. The schemas leave some types open, so the small read
 * functions check type and range again and name the property that failed. Entry reads share one
 * file stream and take turns under the mutex, while the metadata needs no lock because nothing
 * changes it after construction.
 */
#include "Core/Sampler/SampleBankFileReader.h"

#include "Core/Cipher/EncryptedFileInputStream.h"
#include "Core/Cipher/XORCipher.h"
#include "Core/Constants.h"
#include "Core/Exception.h"
#include "Core/Util/Yaml2Json.h"

#include <SampleBankSchemas.h>
#include <valijson/adapters/nlohmann_json_adapter.hpp>
#include <valijson/schema.hpp>
#include <valijson/schema_parser.hpp>
#include <valijson/validation_results.hpp>
#include <valijson/validator.hpp>
#include <yaml-cpp/yaml.h>

#include <cmath>
#include <limits>

namespace Verod::Core::Sampler
{
namespace
{
constexpr const char* k_metadataJsonEntry = "SampleBank.json";
constexpr const char* k_metadataYamlEntry = "SampleBank.yaml";

using Json = nlohmann::json;

[[noreturn]] void throwInvalidProperty(const char* property)
{
    throw Exception() << "Invalid property value `" << property << "`";
}

std::string readString(const Json& value, const char* property)
{
    if (!value.is_string())
        throwInvalidProperty(property);
    return value.get<std::string>();
}

// A number or a boolean as the JSON library converts it, truncated toward zero; a value that
// does not fit an int is refused rather than cast.
int readInt(const Json& value, const char* property)
{
    if (value.is_boolean())
        return value.get<bool>() ? 1 : 0;
    // Unsigned values are tested first because the library also counts them as integers: read as
    // int64, 18446744073709551615 would wrap to -1 and pass the range check below.
    if (value.is_number_unsigned())
    {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
            throwInvalidProperty(property);
        return static_cast<int>(number);
    }
    if (value.is_number_integer())
    {
        const auto number = value.get<std::int64_t>();
        if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
            throwInvalidProperty(property);
        return static_cast<int>(number);
    }
    if (value.is_number_float())
    {
        // Truncation comes before the range check: 2.9 gives 2 and 2147483647.5 still fits, while
        // 3e9 is refused. The negated test also refuses NaN, for which both comparisons are false.
        const auto number = std::trunc(value.get<double>());
        if (!(number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max()))
            throwInvalidProperty(property);
        return static_cast<int>(number);
    }
    throwInvalidProperty(property);
}

float readFloat(const Json& value, const char* property)
{
    if (value.is_boolean())
        return value.get<bool>() ? 1.0f : 0.0f;
    if (!value.is_number())
        throwInvalidProperty(property);
    return value.get<float>();
}

std::string validationMessage(valijson::ValidationResults& results)
{
    // Reports just the first recorded error, its context parts joined in order ahead of the
    // description; with none recorded the message is empty.
    valijson::ValidationResults::Error error;
    if (!results.popError(error))
        return {};
    std::string context;
    for (const auto& part : error.context)
        context += part;
    return context + ": " + error.description;
}

const std::array<std::pair<const char*, int>, 4>& schemaTexts()
{
    // The order sets the version: index 0 is version 1 and fills the schema slot of the same
    // index. The stored size bounds the text when it is parsed.
    static const std::array<std::pair<const char*, int>, 4> texts{{
        {Schema::SampleBank_v1_json, Schema::SampleBank_v1_jsonSize},
        {Schema::SampleBank_v2_json, Schema::SampleBank_v2_jsonSize},
        {Schema::SampleBank_v3_json, Schema::SampleBank_v3_jsonSize},
        {Schema::SampleBank_v4_json, Schema::SampleBank_v4_jsonSize},
    }};
    return texts;
}
} // namespace

std::array<nlohmann::json, 4> SampleBankFileReader::s_sampleBankSchemas;

SampleBankFileReader::SampleBankFileReader(const std::filesystem::path& path)
{
    std::lock_guard lock(m_mutex);

    // juce::File expects an absolute path, so a relative one is resolved against the current
    // directory first.
    const auto absolutePath = std::filesystem::absolute(path);
    const juce::File file(juce::String::fromUTF8(absolutePath.string().c_str()));

    const auto& preamble = Constants::k_cipherPreamble;
    const auto& key = Constants::k_cipherKey;
    m_inputStream = Cipher::EncryptedFileInputStream<Cipher::XORCipher>::tryMakeInputStream(
        file, juce::MemoryBlock(preamble.data(), preamble.size()),
        Cipher::XORCipher(key.data(), static_cast<int>(key.size())));
    if (m_inputStream == nullptr)
        m_inputStream = std::make_unique<juce::FileInputStream>(file);

    // ZipFile refers to the stream without owning it, so m_inputStream must outlive it.
    m_zipFile = std::make_unique<juce::ZipFile>(*m_inputStream);

    const auto jsonIndex = m_zipFile->getIndexOfFileName(k_metadataJsonEntry);
    const auto yamlIndex = m_zipFile->getIndexOfFileName(k_metadataYamlEntry);

    // A JSON metadata entry has no defined content: the metadata stays null and no schema
    // version accepts it.
    if (jsonIndex < 0)
    {
        if (yamlIndex < 0)
            throw Exception() << "Invalid " << path << " file";
        readMetadata(yamlIndex, path);
    }

    // If this throws, the destructor does not run; the members are then destroyed in reverse order
    // of declaration, which still drops the archive before its stream. Keep m_inputStream declared
    // ahead of m_zipFile.
    validateAgainstAnyVersion(m_json);
}

SampleBankFileReader::~SampleBankFileReader()
{
    // The archive reads through the stream, so it goes first.
    m_zipFile.reset();
    m_inputStream.reset();
}

void SampleBankFileReader::readMetadata(int entryIndex, const std::filesystem::path& path)
{
    const auto failure = [&path](const char* message) {
        return Exception() << "Failed to parse " << path << " YAML file: " << message;
    };

    // Metadata is small; a larger entry is refused before anything is read.
    if (m_zipFile->getEntry(entryIndex)->uncompressedSize > k_maxMetadataSize)
        throw failure("the metadata entry is too large");

    juce::MemoryBlock bytes;
    // The declared size may not match the data, so the read stops one byte past the limit: with
    // 4194304 allowed, receiving 4194305 bytes proves the entry too large without unpacking the
    // rest.
    if (std::unique_ptr<juce::InputStream> stream(m_zipFile->createStreamForEntry(entryIndex)); stream != nullptr)
        stream->readIntoMemoryBlock(bytes, static_cast<ssize_t>(k_maxMetadataSize + 1));
    if (static_cast<juce::int64>(bytes.getSize()) > k_maxMetadataSize)
        throw failure("the metadata entry is too large");

    // Decodes UTF-8 (with or without a byte-order mark) and UTF-16 with a byte-order mark.
    const auto text = juce::String::createStringFromData(bytes.getData(), static_cast<int>(bytes.getSize()));

    try
    {
        m_json = Util::yaml2json(YAML::Load(text.toStdString()));
    }
    catch (const YAML::Exception& e)
    {
        throw failure(e.what());
    }
}

Model::SampleBank SampleBankFileReader::getSampleBank() const
{
    // Required members are fetched with at(), which throws a JSON exception when one is missing;
    // the handler turns that into the reader's own type. Errors from throwInvalidProperty pass
    // through unchanged.
    try
    {
        return readSampleBank(m_json);
    }
    catch (const nlohmann::json::exception& e)
    {
        // The schemas leave some members loosely typed; whatever still cannot be read is bad
        // input, not a fault of the program.
        throw Exception() << "Invalid sample bank metadata: " << e.what();
    }
}

std::vector<std::uint8_t> SampleBankFileReader::getEntryData(const std::string& name)
{
    // The list of entries never changes after construction, so the lookup needs no lock.
    const auto index = m_zipFile->getIndexOfFileName(juce::String::fromUTF8(name.c_str()));
    if (index < 0)
        throw Exception() << "Entry " << name << " not found";

    std::lock_guard lock(m_mutex);

    std::unique_ptr<juce::InputStream> stream(m_zipFile->createStreamForEntry(index));
    const auto length = stream != nullptr ? stream->getTotalLength() : juce::int64{0};
    if (length > k_maxEntrySize)
        throw Exception() << "Entry " << name << " is too large";

    // A null stream or a negative length gives size 0, so the loop below does not run and never
    // touches the null stream.
    std::vector<std::uint8_t> data(static_cast<std::size_t>(juce::jmax<juce::int64>(0, length)));
    std::size_t numRead = 0;
    while (numRead < data.size())
    {
        // One read may return fewer bytes than asked, so each continues where the last stopped: of
        // 10 bytes, a first read of 6 leaves 4 for the next. The size limit, 268435456, keeps the
        // remainder within an int.
        const auto got = stream->read(data.data() + numRead, static_cast<int>(data.size() - numRead));
        if (got <= 0)
            break;
        numRead += static_cast<std::size_t>(got);
    }

    // A short read means a damaged archive: report it rather than hand out zero padding.
    if (numRead < data.size())
        throw Exception() << "Entry " << name << " could not be read";
    return data;
}

Model::SampleBank SampleBankFileReader::readSampleBank(const nlohmann::json& metadata) const
{
    auto uuid = readString(metadata.at("uuid"), "Uuid");
    auto format = readString(metadata.at("format"), "Format");
    auto name = readString(metadata.at("name"), "Name");

    // The bank key is read before the samples because each of them takes a copy as its default.
    std::optional<Model::Key> key;
    if (metadata.contains("key"))
        key = readKey(metadata.at("key"));

    std::vector<Model::Sample> samples;
    for (const auto& sample : metadata.at("samples"))
        samples.push_back(readSample(sample, key));

    return Model::SampleBank(std::move(uuid), std::move(format), std::move(name), std::move(key), std::move(samples));
}

Model::Sample SampleBankFileReader::readSample(const nlohmann::json& value, std::optional<Model::Key> bankKey) const
{
    const auto id = readInt(value.at("id"), "Id");
    auto name = readString(value.at("name"), "Name");
    auto audio = readString(value.at("audio"), "Audio");

    // A sample's own key replaces the bank's as a whole; with neither, the sample has no key.
    auto key = std::move(bankKey);
    if (value.contains("key"))
        key = readKey(value.at("key"));

    std::optional<int> bpm;
    if (value.contains("bpm"))
    {
        // A tempo of zero or less cannot be played against: refuse it here, not at play time.
        bpm = readInt(value.at("bpm"), "Bpm");
        // Truncation has already happened, so 0.5 became 0 and is refused, while 120.9 became 120.
        if (*bpm <= 0)
            throwInvalidProperty("Bpm");
    }

    std::optional<float> gain;
    if (value.contains("gain"))
    {
        // A non-finite gain would turn the whole mix into NaN.
        gain = readFloat(value.at("gain"), "Gain");
        if (!std::isfinite(*gain))
            throwInvalidProperty("Gain");
    }

    // An absent member stays empty instead of getting a default, so the record tells a missing
    // value from false. Any nonzero number counts as true, 0.5 included.
    std::optional<bool> percussive;
    if (value.contains("percussive"))
        percussive = readFloat(value.at("percussive"), "Percussive") != 0.0f;

    return Model::Sample(id, std::move(name), std::move(audio), bpm, std::move(key), gain, percussive);
}

Model::Key SampleBankFileReader::readKey(const nlohmann::json& value) const
{
    // Both members are required once a key is present. The two arguments have no fixed order of
    // evaluation, so with both bad either may be the one reported.
    return Model::Key(readString(value.at("root"), "Root"), readString(value.at("scale"), "Scale"));
}

void SampleBankFileReader::ensureSchemasExists()
{
    // Filled once; call_once keeps a reader made on another thread from racing the first one.
    static std::once_flag parsed;
    // If a parse throws, the flag stays unset and the next call tries again; the null check then
    // keeps the schemas already parsed.
    std::call_once(parsed, [] {
        for (std::size_t version = 0; version < s_sampleBankSchemas.size(); ++version)
        {
            const auto& [text, size] = schemaTexts()[version];
            if (s_sampleBankSchemas[version].is_null())
                s_sampleBankSchemas[version] = Json::parse(std::string(text, static_cast<std::size_t>(size)));
        }
    });
}

void SampleBankFileReader::validate(const nlohmann::json& value, const nlohmann::json& schema)
{
    ensureSchemasExists();

    // The schema is compiled on each call, in its own try block, so a bad schema gives a different
    // message from a bad document.
    valijson::Schema compiledSchema;
    try
    {
        valijson::SchemaParser parser;
        valijson::adapters::NlohmannJsonAdapter schemaAdapter(schema);
        parser.populateSchema(schemaAdapter, compiledSchema);
    }
    catch (const std::exception& e)
    {
        throw Exception() << "Schema is invalid:" << e.what();
    }

    std::string message;
    try
    {
        valijson::Validator validator;
        valijson::ValidationResults results;
        valijson::adapters::NlohmannJsonAdapter target(value);
        if (validator.validate(compiledSchema, target, &results))
            return;
        message = validationMessage(results);
    }
    catch (const std::exception& e)
    {
        message = e.what();
    }
    throw Exception() << "JSON is invalid: " << message;
}

void SampleBankFileReader::validateAgainstAnyVersion(const nlohmann::json& value)
{
    ensureSchemasExists();
    for (const auto& schema : s_sampleBankSchemas)
    {
        // A rejection moves on to the next version and its message is dropped. A document that
        // fits only version 3 throws twice here, then returns on the third pass.
        try
        {
            validate(value, schema);
            return;
        }
        catch (const Exception&)
        {
        }
    }
    throw Exception() << "JSON is invalid";
}
} // namespace Verod::Core::Sampler
