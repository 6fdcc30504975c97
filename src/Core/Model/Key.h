#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Verod::Core::Model
{

// A bank's key as written in its metadata. The constructor refuses a root or scale text the
// system cannot read, by throwing Verod::Core::Exception.
struct Key
{
    Key(std::string root, std::string scale);

    std::string Root;
    std::string Scale;
};

// The pitch class (C = 0 to B = 11) of one of the seventeen root names a bank may use
// ("C", "CSharp", "DFlat", ...), compared exactly; empty for any other text.
std::optional<int> pitchClassOfRootName(std::string_view root) noexcept;

} // namespace Verod::Core::Model
