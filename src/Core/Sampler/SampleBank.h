#pragma once

#include "Core/Model/Key.h"
#include "Core/Music/Key.h"
#include "Core/Sample/Sample.h"

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace Verod::Core::Sampler
{
// The bank-format identifiers a bank may name, in the order of their values.
enum class SampleBankFormat
{
    Format0 = 0,
    Format1 = 1,
    Format2 = 2,
    Format3 = 3,
};

// One loaded bank: its samples keyed by id and its optional key. Immutable once made, so any
// thread may read it without a lock.
class SampleBank
{
public:
    // Throws Verod::Core::Exception "Invalid sample bank format" for an unknown format id.
    SampleBank(std::string uuid, const std::string& format, std::string name,
               std::unordered_map<int, std::shared_ptr<Sample::Sample>>&& samples, std::optional<Model::Key> key);

    const std::unordered_map<int, std::shared_ptr<Sample::Sample>>& getSamples() const { return m_samples; }

    // Made anew on every call.
    std::optional<Music::Key> getKey() const;

private:
    std::string m_uuid;
    SampleBankFormat m_format;
    std::string m_name;
    std::optional<Model::Key> m_key;
    std::unordered_map<int, std::shared_ptr<Sample::Sample>> m_samples;
};
} // namespace Verod::Core::Sampler
