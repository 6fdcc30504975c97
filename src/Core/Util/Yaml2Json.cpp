/*
 * Turns a YAML tree into JSON by recursion, one call per node. Scalars are typed by trial decoding
 * and map keys are reduced to text. One Converter serves a whole document, so its counter bounds
 * the total while the depth argument bounds the nesting.
 */
#include "Core/Util/Yaml2Json.h"

#include <string>

namespace Verod::Core::Util
{
namespace
{
nlohmann::json convertScalar(const YAML::Node& node)
{
    // Int goes first because a double would accept it too: 3 stays an int, while 3000000000
    // overflows a 32-bit int and becomes a double.
    if (int asInt = 0; YAML::convert<int>::decode(node, asInt))
        return asInt;
    if (double asDouble = 0.0; YAML::convert<double>::decode(node, asDouble))
        return asDouble;
    if (bool asBool = false; YAML::convert<bool>::decode(node, asBool))
        return asBool;
    return node.Scalar();
}

std::string keyText(const YAML::Node& key)
{
    if (key.IsNull())
        return "null";
    if (!key.IsScalar())
        throw YAML::TypedBadConversion<std::string>(key.Mark());
    return key.Scalar();
}

class Converter
{
public:
    nlohmann::json convert(const YAML::Node& node, int depth)
    {
        // Type() raises YAML::InvalidNode, with the missing key, for an invalid node.
        const auto type = node.Type();

        if (depth > k_maxYamlDepth)
            throw YAML::Exception(node.Mark(), "nesting deeper than " + std::to_string(k_maxYamlDepth) + " levels");
        // Counts a node each time it is reached, so an alias pays for every repeat.
        if (++m_numValues > k_maxYamlValues)
            throw YAML::Exception(node.Mark(), "document expands past " + std::to_string(k_maxYamlValues) + " values");

        // Starts as null and turns into an array or object on the first insertion, so an empty
        // sequence or map yields null.
        nlohmann::json result;
        switch (type)
        {
            case YAML::NodeType::Undefined:
            case YAML::NodeType::Null:
                break;
            case YAML::NodeType::Scalar:
                result = convertScalar(node);
                break;
            case YAML::NodeType::Sequence:
                for (const auto& element : node)
                    result.push_back(convert(element, depth + 1));
                break;
            case YAML::NodeType::Map:
                for (const auto& pair : node)
                {
                    auto value = convert(pair.second, depth + 1);
                    // A repeated key text overwrites the earlier value.
                    result[keyText(pair.first)] = std::move(value);
                }
                break;
        }
        return result;
    }

private:
    int m_numValues = 0;
};
} // namespace

nlohmann::json yaml2json(const YAML::Node& node)
{
    return Converter().convert(node, 0);
}
} // namespace Verod::Core::Util
