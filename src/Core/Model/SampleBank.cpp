/*
 * Moves the bank's metadata into the members, then tests both identifiers against one pattern and
 * throws on the first that fails, so construction never completes with a malformed one.
 */
#include "Core/Model/SampleBank.h"

#include "Core/Exception.h"

#include <regex>
#include <utility>

namespace Verod::Core::Model
{

SampleBank::SampleBank(std::string uuid,
                       std::string format,
                       std::string name,
                       std::optional<Model::Key> key,
                       std::vector<Model::Sample> samples)
    : Uuid(std::move(uuid))
    , Format(std::move(format))
    , Name(std::move(name))
    , Key(std::move(key))
    , Samples(std::move(samples))
{
    // Built per bank: banks are read rarely and never on the audio thread.
    const std::regex uuidPattern("[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}",
                                 std::regex::ECMAScript);
    // regex_match must cover the whole string, so braces or surrounding spaces are refused
    // although the pattern has no anchors.
    if (!std::regex_match(Uuid, uuidPattern))
        throw Exception() << "Invalid property value `Uuid`";
    if (!std::regex_match(Format, uuidPattern))
        throw Exception() << "Invalid property value `Format`";
}

} // namespace Verod::Core::Model
