#pragma once

#include "Core/Model/Key.h"
#include "Core/Model/Sample.h"

#include <optional>
#include <string>
#include <vector>

namespace Verod::Core::Model
{

// A bank as its metadata describes it. The constructor refuses an identifier that is not a
// textual UUID by throwing Verod::Core::Exception; the name and the samples are not checked.
struct SampleBank
{
    SampleBank(std::string uuid,
               std::string format,
               std::string name,
               std::optional<Model::Key> key,
               std::vector<Model::Sample> samples);

    std::string Uuid;
    std::string Format;                    // identifier of the metadata format, a UUID too
    std::string Name;
    std::optional<Model::Key> Key;         // the bank's default key
    std::vector<Model::Sample> Samples;    // in file order
};

} // namespace Verod::Core::Model
