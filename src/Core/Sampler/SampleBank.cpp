/*
 * Builds a bank from samples already made and turns its format text into an enum value through a
 * small table, so a bank with an unknown format cannot exist. The key is stored as a model record
 * and converted on request.
 */
#include "Core/Sampler/SampleBank.h"

#include "Core/Exception.h"

#include <array>
#include <string_view>
#include <utility>

namespace Verod::Core::Sampler
{
namespace
{
constexpr std::array<std::pair<std::string_view, SampleBankFormat>, 4> k_formats{{
    {"6a45fc85-302a-4016-86e5-faef19003a0d", SampleBankFormat::Format0},
    {"750fd217-520b-446e-a92c-5ecdf9d17f14", SampleBankFormat::Format1},
    {"57ffe978-5b51-4c1e-bf29-dd6a44e840cf", SampleBankFormat::Format2},
    {"43a96709-421e-4d30-9b00-ff6a6e9a2cec", SampleBankFormat::Format3},
}};

SampleBankFormat formatFromId(const std::string& format)
{
    for (const auto& [id, value] : k_formats)
        if (id == format)
            return value;
    throw Exception() << "Invalid sample bank format";
}
} // namespace

// Members initialise in declaration order, so an unknown format throws before the caller's samples
// are moved from.
SampleBank::SampleBank(std::string uuid, const std::string& format, std::string name,
                       std::unordered_map<int, std::shared_ptr<Sample::Sample>>&& samples,
                       std::optional<Model::Key> key)
    : m_uuid(std::move(uuid))
    , m_format(formatFromId(format))
    , m_name(std::move(name))
    , m_key(std::move(key))
    , m_samples(std::move(samples))
{
}

std::optional<Music::Key> SampleBank::getKey() const
{
    if (!m_key)
        return std::nullopt;
    return Music::Key(*m_key);
}
} // namespace Verod::Core::Sampler
