#pragma once

#include "Core/Model/Key.h"

#include <optional>
#include <string>

namespace Verod::Core::Model
{

// A sample as its bank's metadata describes it; the values are kept unchecked.
struct Sample
{
    Sample(int id,
           std::string name,
           std::string audio,
           std::optional<int> bpm,
           std::optional<Model::Key> key,
           std::optional<float> gain,
           std::optional<bool> percussive);

    int Id;
    std::string Name;
    std::string Audio;                     // archive entry holding the sample's audio
    std::optional<int> Bpm;                // absent for samples without a tempo
    std::optional<Model::Key> Key;
    std::optional<float> Gain;             // decibels
    std::optional<bool> Percussive;
};

} // namespace Verod::Core::Model
