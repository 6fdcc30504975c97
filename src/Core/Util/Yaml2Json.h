#pragma once

#include <nlohmann/json.hpp>
#include <yaml-cpp/yaml.h>

namespace Verod::Core::Util
{
// Bank metadata is small: deeper nesting or a larger expanded document (aliases can repeat a
// node many times over) is refused rather than converted.
inline constexpr int k_maxYamlDepth = 64;
inline constexpr int k_maxYamlValues = 100000;

// Converts a YAML tree into one JSON value. Tags and quoting are ignored: a scalar becomes an
// int, a double, a bool or a string, whichever its text reads as first. Raises only YAML
// exceptions: YAML::InvalidNode for an invalid node, YAML::TypedBadConversion for a map key
// that is a sequence or a map, and YAML::Exception past the depth or size bound.
nlohmann::json yaml2json(const YAML::Node& node);
} // namespace Verod::Core::Util
